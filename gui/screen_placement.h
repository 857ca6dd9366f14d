// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QScreen;
class QWidget;

namespace ravelin {

// The screen that holds the mouse pointer, or the primary one when none does.
QScreen* PointerScreen();

// A rectangle of the given size centred in the area, moved back inside it where it would run
// past an edge (an area too small for it keeps its top-left corner).
QRect CentredWithin(const QRect& area, const QSize& size);

// Moves a top-level window (the main window, a dialog) to the middle of the screen that holds
// the pointer, wholly inside the part of it that panels leave free.
void PlaceOnPointerScreen(QWidget* window);

} // namespace ravelin
