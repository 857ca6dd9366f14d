// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

class QWidget;

namespace ravelin::test {

// Runs `program` while the window thread's loop goes on, so that the window answers what the
// program asks of it (the X server's events, the accessibility bus's calls). Fails unless it
// ends with status 0 within the wait limit; its output goes to `output` when given.
::testing::AssertionResult RunWhileSpinning(const QString& program, const QStringList& arguments,
                                            QByteArray* output = nullptr);
// The same, for a program whose exit status tells something: returns it, or -1 when the
// program did not start, did not end within the limit (the test fails) or crashed.
int StatusWhileSpinning(const QString& program, const QStringList& arguments, QByteArray* output);

// Moves the X server's pointer to `point` of `widget` and clicks the left button there, as a
// user's mouse does: the click goes wherever the server and the window put it.
::testing::AssertionResult ClickAt(QWidget* widget, QPoint point);

// Types `text` on the X server's keyboard, into whatever has the focus.
::testing::AssertionResult TypeText(const QString& text);

} // namespace ravelin::test
