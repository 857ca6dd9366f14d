// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message_style.h"
#include "gui/dialog_builder.h"

#include <QDialog>

#include <string>

class QLabel;

namespace ravelin {

// The template of the message dialog of our own that a style needs, where its buttons are ones a
// system message box lacks (Repair); 0 where a system message box has them all.
int AnswerDialogResource(BoxStyle style);

// A job's message shown in a dialog of our own, built from its template: the icon of the style,
// the text as given (blanks, tabs and line breaks included), and the template's buttons, each
// giving its id as the answer. Escape and closing give the style's give-up answer.
class AnswerDialog : public QDialog {
  public:
    // `style` must be one AnswerDialogResource gives a template for: else std::invalid_argument.
    AnswerDialog(QWidget* owner, const std::string& text, const std::string& caption,
                 BoxStyle style);

    Answer Chosen() const { return answer_; }
    BoxStyle Style() const { return style_; }
    QLabel* TextLabel() const;
    const BuiltControls& Controls() const { return controls_; }

  protected:
    void reject() override;

  private:
    // Grows the text to what it needs and moves what lies below it down as far.
    void FitText(const DialogTemplate& resource);

    BoxStyle style_;
    Answer answer_;
    BuiltControls controls_;
};

} // namespace ravelin
