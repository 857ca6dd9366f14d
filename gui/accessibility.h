// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QString;
class QLabel;

namespace ravelin {

// Tells Qt how a screen reader is to see the window's own widgets, which Qt would take for
// plain widgets: the frame window as a window, the dialog as its panel, the gauge as a
// progress bar with its value, a template's decorative frames and lines as separators.
// Called once before the window is made; further calls do nothing.
void InstallAccessibility();

// What a screen reader is to say for a text laid out with blanks and tabs, as the jobs' messages
// are: each line without its leading blanks and its trailing blanks and tabs, and no empty
// line. The drawn text keeps them.
QString SpokenText(const QString& shown);

// Shows `text` in `label` and gives the label the spoken form as its accessible name where the
// two differ, so that a reader neither reads the layout nor keeps an old name.
void SetLabelText(QLabel* label, const QString& text);

} // namespace ravelin
