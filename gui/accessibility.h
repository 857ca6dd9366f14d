// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Tells Qt how a screen reader is to see the window's own widgets, which Qt would take for
// plain widgets: the frame window as a window, the dialog as its panel, the gauge as a
// progress bar with its value, a template's decorative frames and lines as separators.
// Called once before the window is made; further calls do nothing.
void InstallAccessibility();

} // namespace ravelin
