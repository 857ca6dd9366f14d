// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/screen_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace ravelin {

QScreen* PointerScreen() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    return QGuiApplication::primaryScreen();
}

QRect CentredWithin(const QRect& area, const QSize& size) {
    QRect place(QPoint(0, 0), size);
    place.moveCenter(area.center());
    place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - size.width())));
    place.moveTop(std::max(area.top(), std::min(place.top(), area.bottom() + 1 - size.height())));
    return place;
}

void PlaceOnPointerScreen(QWidget* window) {
    QScreen* screen = PointerScreen();
    if (!screen) return;
    window->ensurePolished();
    window->adjustSize();
    // Before it is first shown a window has no frame yet; the title bar's height is not known,
    // so the frame's own size is the best measure there is.
    const QSize size = window->isVisible() ? window->frameGeometry().size() : window->size();
    window->move(CentredWithin(screen->availableGeometry(), size).topLeft());
}

} // namespace ravelin
