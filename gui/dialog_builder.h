// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/dialog_template.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace ravelin {

// Dialog units of a font: a quarter of its average character width across, an eighth of its
// height down, so that a layout keeps its proportions whatever font the desktop gives us.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int charWidth, int charHeight) : cw_(charWidth), ch_(charHeight) {}

    int X(int units) const { return units * cw_ / 4; }
    int Y(int units) const { return units * ch_ / 8; }
    QRect Rect(int x, int y, int width, int height) const;
    QSize Size(int width, int height) const { return {X(width), Y(height)}; }
    int CharWidth() const { return cw_; }
    int CharHeight() const { return ch_; }

  private:
    int cw_;
    int ch_;
};

// The font a template's dialog is shown in: the desktop's own, family and size, whatever the
// template names, so that every window of the program reads like the message boxes beside it;
// the dialog units scale with it and keep the arrangement.
QFont TemplateFont(const DialogTemplate& dialog);

// The widgets made from one template, reachable by control id and in tab order.
struct BuiltControls {
    std::map<int, QWidget*> byId;
    std::vector<QWidget*> inOrder; // every control, in template (tab) order
    DialogUnits units{4, 8};

    QWidget* operator[](int id) const;
    template <class W> W* As(int id) const { return static_cast<W*>((*this)[id]); }
};

// Makes a template's controls as children of host, offset by origin (a host with a border
// starts its client area inside it). Labels with a mnemonic get the next control that takes
// the focus as their buddy; focusable controls are chained in template order. `custom` may
// supply the widget of a control (the About box's bitmap strip); it returns null to leave the
// control to the builder.
using CustomControl = std::function<QWidget*(const ControlTemplate&, QWidget* host)>;
BuiltControls BuildControls(QWidget* host, const DialogTemplate& dialog,
                            QPoint origin = QPoint(0, 0), const CustomControl& custom = {});

// Lists the host's controls, for a screen reader, in the order they are shown: top to bottom,
// then left to right, where a template lists its buttons first. A decorative frame stays
// beneath the controls.
void ListControlsAsShown(QWidget* host);

} // namespace ravelin
