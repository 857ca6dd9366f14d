// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/progress_gauge.h"

#include <QAccessible>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ravelin {

namespace {
// A desktop has no separate border width to ask for; a line is one pixel.
constexpr int BorderWidth = 1;

// The relative luminance and contrast ratio of the web's accessibility guidelines; 3 to 1 is
// their least for text as large and bold as a gauge's figure.
double Luminance(const QColor& colour) {
    // Turns a gamma-encoded channel from 0 to 1 into linear light: a straight line near black, a
    // power curve above it. The weights below add up to 1, so white comes out as 1 and black as 0.
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The order of the colours does not matter. Equal colours give 1, black against white gives 1.05 /
// 0.05 = 21; the 0.05 also keeps the divisor above zero.
double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

constexpr double LeastContrast = 3.0;

} // namespace

ProgressGauge::ProgressGauge(QWidget* parent, const QString& format, int id, int x, int y,
                             int width, int height, bool horizontal, int margin)
    : QWidget(parent), format_(format), margin_(margin * BorderWidth), horizontal_(horizontal) {
    // A height of 0 asks for the style's scroll bar thickness.
    if (height == 0) height = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setGeometry(x, y, width, height);
    setObjectName(QStringLiteral("control%1").arg(id));
    setProperty("controlId", id);
    setFocusPolicy(Qt::NoFocus);
    // Every pixel is painted by paintEvent, so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

// A maximum at or below the minimum becomes minimum + 1, so FilledPart never divides by a zero
// span. The value is pulled into the new range as well.
void ProgressGauge::SetRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum > minimum ? maximum : minimum + 1;
    value_ = std::clamp(value_, minimum_, maximum_);
}

// Clamping comes before the comparison, so a value beyond the range that lands on the one already
// shown causes neither a repaint nor an accessibility event.
void ProgressGauge::SetValue(int value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_) return;
    value_ = value;
    update();
    QAccessibleValueChangeEvent changed(this, value_);
    QAccessible::updateAccessibility(&changed);
}

// Both corners are inclusive. At 350 by 22 with a margin of 2 the area runs from (3, 3) to (346,
// 18), 344 by 16 pixels, just inside the three pixels PaintBorder takes on each side.
QRect ProgressGauge::BarArea() const {
    return QRect(QPoint(margin_ + 1, margin_ + 1),
                 QPoint(width() - margin_ - 2, height() - margin_ - 2));
}

QRect ProgressGauge::FilledPart() const {
    const QRect area = BarArea();
    const long long span = maximum_ - minimum_;
    if (horizontal_) {
        // 1LL makes the product 64-bit before the division, which rounds down: with a range of 0
        // to 100 and 344 pixels, 50 fills 172 and 99 fills 340, so the bar is full only at the
        // maximum.
        const int length = static_cast<int>((value_ - minimum_) * 1LL * area.width() / span);
        return QRect(area.left(), area.top(), length, area.height());
    }
    const int length = static_cast<int>((value_ - minimum_) * 1LL * area.height() / span);
    // A vertical bar grows upwards from the bottom edge. QRect's bottom() is the last row inside,
    // hence the + 1: with rows 3 to 18 and a length of 8 it covers rows 11 to 18.
    return QRect(area.left(), area.bottom() + 1 - length, area.width(), length);
}

QString ProgressGauge::Text() const {
    if (format_.isEmpty()) return {};
    char text[32];
    // The format must be a printf format that takes at most one int: "%d%%" at 42 gives "42%".
    // Longer results are cut to 31 characters.
    std::snprintf(text, sizeof text, format_.toLatin1().constData(), value_);
    return QString::fromLatin1(text);
}

QColor ProgressGauge::EmptyPartTextColour() const {
    const QColor bar = palette().color(barRole_);
    const QColor background = palette().color(backgroundRole_);
    if (Contrast(bar, background) >= LeastContrast) return bar;
    return palette().color(QPalette::ButtonText);
}

// Uses the same test as EmptyPartTextColour, so both halves of the text switch to the palette's
// own text colours together.
QColor ProgressGauge::FilledPartTextColour() const {
    const QColor bar = palette().color(barRole_);
    const QColor background = palette().color(backgroundRole_);
    if (Contrast(bar, background) >= LeastContrast) return background;
    return palette().color(QPalette::HighlightedText);
}

// Draws nested one-pixel frames from the outside in. Dark top and left edges against light bottom
// and right ones make the gauge look sunken.
void ProgressGauge::PaintBorder(QPainter& painter) {
    const int w = width();
    const int h = height();
    const QPalette& colours = palette();
    const QColor shadow = colours.color(QPalette::Dark);
    const QColor darkShadow = colours.color(QPalette::Shadow);
    const QColor highlight = colours.color(QPalette::Light);
    const QColor light = colours.color(QPalette::Midlight);
    const QColor face = colours.color(QPalette::Button);
    painter.fillRect(0, 0, w - 1, 1, shadow);
    painter.fillRect(0, 1, 1, h - 2, shadow);
    painter.fillRect(1, 1, w - 3, 1, darkShadow);
    painter.fillRect(1, 2, 1, h - 4, darkShadow);
    painter.fillRect(0, h - 1, w, 1, highlight);
    painter.fillRect(w - 1, 0, 1, h - 1, highlight);
    painter.fillRect(2, h - 2, w - 3, 1, light);
    painter.fillRect(w - 2, 1, 1, h - 2, light);
    // A one-pixel frame along the inside of (2, 2, w - 4, h - 4).
    painter.fillRect(2, 2, w - 4, 1, face);
    painter.fillRect(2, h - 3, w - 4, 1, face);
    painter.fillRect(2, 2, 1, h - 4, face);
    painter.fillRect(w - 3, 2, 1, h - 4, face);
}

void ProgressGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintBorder(painter);

    const QRect area = BarArea();
    const QRect filled = FilledPart();
    QRect empty;
    // An empty bar needs no special case: a zero-width rectangle has right() == left() - 1, so the
    // empty part starts at the area's left edge. Likewise a vertical bar of no height leaves the
    // whole area empty.
    if (horizontal_)
        empty = QRect(QPoint(filled.right() + 1, area.top()), area.bottomRight());
    else
        empty = QRect(area.topLeft(), QPoint(area.right(), filled.top() - 1));
    const QColor bar = palette().color(barRole_);
    const QColor background = palette().color(backgroundRole_);
    painter.fillRect(empty, background);
    painter.fillRect(filled, bar);

    const QString text = Text();
    if (text.isEmpty()) return;
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text);
    const int textHeight = metrics.height();
    QPoint origin = area.topLeft();
    // Text wider or taller than the area is not centred but starts at the area's edge, so its
    // beginning stays visible.
    if (textWidth < area.width()) origin.rx() += (area.width() - textWidth) / 2;
    if (textHeight < area.height()) origin.ry() += (area.height() - textHeight) / 2;
    // drawText takes the baseline, not the top of the text, so the ascent is added.
    const QPoint baseline(origin.x(), origin.y() + metrics.ascent());
    // Over the bar the text takes the background colour, elsewhere the bar colour (or the
    // button text where the bar colour would not read).
    painter.setClipRect(filled);
    painter.setPen(FilledPartTextColour());
    painter.drawText(baseline, text);
    // The same text is drawn again at the same spot, clipped to the other part, so a digit that
    // straddles the bar's edge changes colour exactly there.
    painter.setClipRect(empty);
    painter.setPen(EmptyPartTextColour());
    painter.drawText(baseline, text);
}

} // namespace ravelin
