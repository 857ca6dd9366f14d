// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message_style.h"

#include <QMessageBox>

#include <functional>
#include <memory>
#include <string>

namespace ravelin {

// A message box built from a style (BoxStyle::…): its buttons left to right, its default
// button and its icon. The text is shown as given, blanks, tabs and line breaks included.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const std::string& text,
                                            const std::string& caption, BoxStyle style);

// The answer id (Answer::Ok…) of the button that closed the box; the give-up button of the style
// when it was closed some other way.
Answer AnswerOf(const QMessageBox& box, BoxStyle style);

// Window thread: a modal box, answered before it returns. A style whose buttons a system
// message box lacks is shown in a dialog of our own (AnswerDialog), here and below.
Answer RunMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                     BoxStyle style);

// Window thread: opens the box without a nested event loop and calls `answered` with the
// answer id when it closes; the box deletes itself afterwards.
void OpenMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                    BoxStyle style, std::function<void(Answer)> answered);

} // namespace ravelin
