// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>
#include <QString>
#include <QWidget>

class QPainter;

namespace ravelin {

// The percentage gauge. It paints itself in full, border included, and never erases first:
// a repaint at every percentage step must not flicker. Its colours are palette roles, looked
// up at each paint, so that they follow the desktop's colour scheme.
class ProgressGauge : public QWidget {
  public:
    // A height of 0 takes the height of a scroll bar. The margin is in border widths; the bar
    // area starts margin + 1 pixels inside the edges.
    ProgressGauge(QWidget* parent, const QString& format, int id, int x, int y, int width,
                  int height, bool horizontal, int margin);

    // A maximum not above the minimum becomes minimum + 1. No repaint.
    void SetRange(int minimum, int maximum);
    // Clamps into the range; repaints only when the value changes.
    void SetValue(int value);
    void SetColor(QPalette::ColorRole bar) { barRole_ = bar; }
    void SetBkgndColor(QPalette::ColorRole background) { backgroundRole_ = background; }

    int Value() const { return value_; }
    int Minimum() const { return minimum_; }
    int Maximum() const { return maximum_; }
    int Margin() const { return margin_; }
    QPalette::ColorRole BarRole() const { return barRole_; }
    QPalette::ColorRole BackgroundRole() const { return backgroundRole_; }
    // The bar area in the widget's coordinates, and how much of it the value fills.
    QRect BarArea() const;
    QRect FilledPart() const;
    QString Text() const;
    // The colour of the text over the empty part: the bar colour, or where that hardly shows
    // on the background (a dark theme's highlight on its dark face), the palette's button text.
    QColor EmptyPartTextColour() const;
    // Over the bar: the background colour, or the palette's highlighted text where that would
    // not read.
    QColor FilledPartTextColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    // The sunken border, two pixels wide, and a frame of button face inside it.
    virtual void PaintBorder(QPainter& painter);

  private:
    QString format_;
    int minimum_ = 0;
    int maximum_ = 100;
    int value_ = 0;
    int margin_;
    bool horizontal_;
    QPalette::ColorRole barRole_ = QPalette::Highlight;
    QPalette::ColorRole backgroundRole_ = QPalette::Button;
};

} // namespace ravelin
