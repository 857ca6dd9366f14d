// SPDX-License-Identifier: GPL-3.0-or-later
// The gauge paints itself: its border, the bar, and the text in two colours.
#include "gui/progress_gauge.h"
#include "tests/gui/gui_support.h"

#include <QEvent>
#include <QImage>
#include <QStyle>

#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

// Every role the gauge paints with gets a colour of its own, so that each pixel tells which
// role painted it.
QPalette DistinctPalette() {
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(10, 20, 200));
    palette.setColor(QPalette::Button, QColor(200, 200, 190));
    palette.setColor(QPalette::Light, QColor(250, 250, 250));
    palette.setColor(QPalette::Midlight, QColor(225, 225, 225));
    palette.setColor(QPalette::Dark, QColor(128, 128, 128));
    palette.setColor(QPalette::Shadow, QColor(5, 5, 5));
    return palette;
}

class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class GaugeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host.resize(400, 60);
        gauge = new ProgressGauge(&host, "%d%%", 303, 10, 10, 350, 22, true, 2);
        gauge->setPalette(DistinctPalette());
        QFont font = gauge->font();
        font.setStyleStrategy(QFont::NoAntialias); // text pixels in the pen's colour only
        gauge->setFont(font);
        host.show();
        Settle();
    }

    QImage Grab() { return gauge->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    QColor At(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }
    QColor Role(QPalette::ColorRole role) { return gauge->palette().color(role); }

    // Counts the pixels of each colour inside a rectangle.
    int Count(const QImage& image, const QRect& r, const QColor& colour) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += QColor(image.pixel(x, y)) == colour;
        return n;
    }

    QWidget host;
    ProgressGauge* gauge = nullptr;
};

TEST_F(GaugeTest, BarAreaOfTheWorkedExample) {
    EXPECT_EQ(gauge->Margin(), 2);
    EXPECT_EQ(gauge->BarArea(), QRect(3, 3, 344, 16));
    gauge->SetValue(50);
    EXPECT_EQ(gauge->FilledPart(), QRect(3, 3, 172, 16));
    gauge->SetValue(33);
    EXPECT_EQ(gauge->FilledPart().width(), 33 * 344 / 100);
    EXPECT_EQ(gauge->focusPolicy(), Qt::NoFocus);
}

TEST_F(GaugeTest, BorderIsSunkenTwoPixelsInPaletteColours) {
    const QImage image = Grab();
    const int w = 350, h = 22;
    struct Edge {
        int x, y;
        QPalette::ColorRole role;
    };
    const Edge edges[] = {
        {100, 0, QPalette::Dark},         {0, 10, QPalette::Dark},
        {100, 1, QPalette::Shadow},       {1, 10, QPalette::Shadow},
        {100, h - 1, QPalette::Light},    {w - 1, 10, QPalette::Light},
        {100, h - 2, QPalette::Midlight}, {w - 2, 10, QPalette::Midlight},
        {100, 2, QPalette::Button},       {2, 10, QPalette::Button},
        {100, h - 3, QPalette::Button},   {w - 3, 10, QPalette::Button},
        {0, 0, QPalette::Dark},           {w - 1, 0, QPalette::Light},
        {0, h - 1, QPalette::Light},
    };
    for (const Edge& e : edges)
        EXPECT_EQ(At(image, e.x, e.y), Role(e.role)) << e.x << "," << e.y;
}

// The text over the bar takes the background colour, the rest the bar colour.
struct PaintCase {
    int value;
    int barPixelsOfText;        // >0: some text pixels over the bar, in the background colour
    int backgroundPixelsOfText; // >0: some over the empty part, in the bar colour
};

void PrintTo(const PaintCase& c, std::ostream* os) {
    *os << c.value << "%";
}

class GaugePaintTest : public GaugeTest, public ::testing::WithParamInterface<PaintCase> {};

TEST_P(GaugePaintTest, BarAndTextInTheirColours) {
    const PaintCase& c = GetParam();
    gauge->SetBkgndColor(QPalette::Light);
    gauge->SetValue(c.value);
    Settle();
    const QImage image = Grab();
    const QRect area = gauge->BarArea();
    const QRect filled = gauge->FilledPart();
    const QColor bar = Role(QPalette::Highlight);
    const QColor background = Role(QPalette::Light);
    EXPECT_EQ(filled.width(), c.value * area.width() / 100);

    // Away from the text, the area is bar up to the length and background after it.
    const int clearRow = area.top();
    for (int x = area.left(); x <= area.right(); ++x)
        ASSERT_EQ(At(image, x, clearRow), x < area.left() + filled.width() ? bar : background)
            << "x " << x;

    // The text sits centred in the area; look for it there.
    const int textWidth = QFontMetrics(gauge->font()).horizontalAdvance(gauge->Text());
    const QRect text(area.left() + (area.width() - textWidth) / 2, area.top() + 1, textWidth,
                     area.height() - 2);
    const QRect overBar = text.intersected(filled);
    const QRect overEmpty = text.intersected(
        QRect(filled.right() + 1, area.top(), area.right() - filled.right(), area.height()));
    EXPECT_EQ(Count(image, overBar, background) > 0, c.barPixelsOfText > 0);
    EXPECT_EQ(Count(image, overEmpty, bar) > 0, c.backgroundPixelsOfText > 0);
    // Nothing else shows: every pixel of the area is one of the two colours.
    EXPECT_EQ(Count(image, area, bar) + Count(image, area, background),
              area.width() * area.height());
}

INSTANTIATE_TEST_SUITE_P(Values, GaugePaintTest,
                         ::testing::Values(PaintCase{0, 0, 1}, PaintCase{50, 1, 1},
                                           PaintCase{100, 1, 0}),
                         [](const auto& info) {
                             return "Percent" + std::to_string(info.param.value);
                         });

// A dark theme whose highlight hardly shows on its button face: the idle "0%" is drawn in the
// button text colour, and at 100% the text over the bar in the highlighted text colour, so
// that both read; the bar and the background keep their own colours.
TEST_F(GaugeTest, TextReadsWhereTheBarColourWouldNotShowOnTheBackground) {
    QPalette dark = DistinctPalette();
    dark.setColor(QPalette::Highlight, QColor(40, 50, 110));
    dark.setColor(QPalette::Button, QColor(45, 45, 48));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::HighlightedText, QColor(250, 250, 200));
    gauge->setPalette(dark);
    const QRect area = gauge->BarArea();
    for (int value : {0, 100}) {
        gauge->SetValue(value);
        Settle();
        const QImage image = Grab();
        const QColor text = value == 0 ? QColor(235, 235, 235) : QColor(250, 250, 200);
        const QColor unreadable = value == 0 ? Role(QPalette::Highlight) : Role(QPalette::Button);
        const QColor ground = value == 0 ? Role(QPalette::Button) : Role(QPalette::Highlight);
        EXPECT_GT(Count(image, area, text), 0) << value << "%";
        EXPECT_EQ(Count(image, area, unreadable), 0) << value << "%";
        EXPECT_EQ(Count(image, area, text) + Count(image, area, ground),
                  area.width() * area.height())
            << value << "%";
    }
}

TEST_F(GaugeTest, RangeAndValueAreClamped) {
    gauge->SetValue(150);
    EXPECT_EQ(gauge->Value(), 100);
    gauge->SetValue(-5);
    EXPECT_EQ(gauge->Value(), 0);
    gauge->SetRange(5, 5);
    EXPECT_EQ(gauge->Minimum(), 5);
    EXPECT_EQ(gauge->Maximum(), 6);
    EXPECT_EQ(gauge->Value(), 5);
    gauge->SetRange(10, 3);
    EXPECT_EQ(gauge->Maximum(), 11);
}

TEST_F(GaugeTest, RepaintsOnlyWhenTheValueChanges) {
    PaintCounter counter;
    gauge->installEventFilter(&counter);
    gauge->SetValue(100);
    Settle();
    const int afterChange = counter.paints;
    EXPECT_GE(afterChange, 1);
    for (int i = 0; i < 5; ++i)
        gauge->SetValue(100);
    gauge->SetValue(100);
    gauge->SetValue(400); // clamped to the value it already has
    Settle();
    EXPECT_EQ(counter.paints, afterChange);
    gauge->SetValue(41);
    Settle();
    EXPECT_GT(counter.paints, afterChange);
}

TEST_F(GaugeTest, HeightZeroTakesTheScrollBarHeight) {
    ProgressGauge flat(&host, "", 1, 0, 0, 100, 0, true, 1);
    EXPECT_EQ(flat.height(), flat.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    EXPECT_EQ(flat.Text(), "");
}

TEST_F(GaugeTest, VerticalGaugeFillsFromTheBottom) {
    ProgressGauge upright(&host, "", 2, 0, 0, 22, 110, false, 2);
    upright.SetValue(50);
    const QRect area = upright.BarArea();
    EXPECT_EQ(upright.FilledPart(), QRect(area.left(), area.bottom() + 1 - area.height() / 2,
                                          area.width(), area.height() / 2));
}

} // namespace
} // namespace ravelin::test
