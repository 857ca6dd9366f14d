// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's images and writes them into the folder given:
//   banner.png     the About box's strip, 32 x 276 pixels in 256 colours: a gradient from dark
//                  navy at the top to bright blue at the bottom, the name in large white italic
//                  letters and a two-line authorship notice, both running from bottom to top;
//   banner@2x.png  the same strip drawn at twice the density, for screens scaled by 2;
//   icon.png       32 x 32 in 16 colours on a transparent ground: a grey axe blade with a red
//                  drop above a blue floppy disk;
//   hicolor/       that icon for the desktop's theme: PNG files of 16 to 256 pixels and an SVG,
//                  all from the same shapes.
// The images are kept in the repository; run this only to draw them anew:
//   cmake --build build --target ravelin_draw_images
//   QT_QPA_PLATFORM=offscreen build/tools/ravelin_draw_images gui/images
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int BannerWidth = 32;
constexpr int BannerHeight = 276;
constexpr int GradientSteps = 240; // with white and the notice's grey well within 256

QColor GradientAt(int row) {
    const int step = row * (GradientSteps - 1) / (BannerHeight - 1);
    const QColor top(4, 8, 72);
    const QColor bottom(40, 120, 255);
    const auto mix = [step](int a, int b) { return a + (b - a) * step / (GradientSteps - 1); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

// Text without antialiasing, so that the image keeps to its palette.
QFont Font(int pixels, bool bold, bool italic) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// At scale 2 every unit is two pixels each way and the letters are drawn at twice the size,
// for screens at twice the density: the same picture, not a doubled one.
QImage DrawBanner(int scale) {
    QImage image(BannerWidth * scale, BannerHeight * scale, QImage::Format_RGB32);
    QVector<QRgb> palette;
    for (int row = 0; row < BannerHeight * scale; ++row) {
        const QColor colour = GradientAt(row / scale);
        for (int x = 0; x < BannerWidth * scale; ++x)
            image.setPixel(x, row, colour.rgb());
        if (palette.isEmpty() || palette.back() != colour.rgb()) palette.push_back(colour.rgb());
    }
    const QColor white(255, 255, 255);
    const QColor grey(200, 210, 235);
    palette.push_back(white.rgb());
    palette.push_back(grey.rgb());

    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    // Turned a quarter to the left: x runs up the strip, y across it.
    painter.translate(0, BannerHeight);
    painter.rotate(-90);
    painter.setPen(white);
    painter.setFont(Font(25, true, true));
    painter.drawText(QRect(8, 0, 170, BannerWidth), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Ravelin"));
    painter.setPen(grey);
    painter.setFont(Font(9, false, false));
    painter.drawText(QRect(186, 4, 88, 12), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("\u00a9 2024 the Ravelin"));
    painter.drawText(QRect(186, 16, 88, 12), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("developers, GPL 3"));
    painter.end();
    return image.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
}

// The sixteen colours of the classic palette; black stands aside for the transparent ground.
QVector<QRgb> IconPalette() {
    return {qRgba(0, 0, 0, 0),   qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// The icon as shapes on a 32-unit grid, so that the pixel icon, its larger sizes and the SVG
// all come from one drawing. A path is M(ove), L(ine) and Q(uadratic) steps; outlines are one
// unit wide unless said otherwise.
struct Step {
    char op;
    double x1, y1, x2 = 0, y2 = 0;
};
struct Shape {
    enum Kind { Rect, Path, Line } kind;
    std::vector<Step> steps; // Rect and Line: one step with two corners / ends
    std::optional<QColor> fill;
    std::optional<QColor> outline;
    double width = 1;
};

std::vector<Shape> IconShapes() {
    const QColor navy(0, 0, 128), blue(0, 0, 255), silver(192, 192, 192), grey(128, 128, 128),
        white(255, 255, 255), maroon(128, 0, 0), red(255, 0, 0);
    return {
        // The floppy disk: a blue case, a grey shutter at the top, a white label below.
        {Shape::Rect, {{'R', 8, 15, 20, 16}}, blue, navy},
        {Shape::Rect, {{'R', 13, 16, 10, 5}}, silver, std::nullopt},
        {Shape::Rect, {{'R', 19, 17, 2, 3}}, navy, std::nullopt},
        {Shape::Rect, {{'R', 11, 24, 14, 6}}, white, std::nullopt},
        // The axe blade, upper left: a wedge with a curved edge, dark along its back.
        {Shape::Path,
         {{'M', 3, 2}, {'L', 13, 5}, {'L', 13, 9}, {'Q', 6, 14, 1, 11}, {'Q', 0, 6, 3, 2}},
         silver,
         grey},
        {Shape::Line, {{'L', 12, 5, 12, 9}}, std::nullopt, grey},
        // The handle, running off to the upper right.
        {Shape::Line, {{'L', 13, 7, 30, 1}}, std::nullopt, maroon, 2},
        // The red drop, falling from the blade's edge onto the disk.
        {Shape::Path, {{'M', 5, 13}, {'Q', 8, 17, 5, 19}, {'Q', 2, 17, 5, 13}}, red, red},
    };
}

QPainterPath PathOf(const Shape& shape) {
    QPainterPath path;
    for (const Step& s : shape.steps) {
        if (s.op == 'M') path.moveTo(s.x1, s.y1);
        if (s.op == 'L') path.lineTo(s.x1, s.y1);
        if (s.op == 'Q') path.quadTo(s.x1, s.y1, s.x2, s.y2);
    }
    return path;
}

// On the pixel grid (no antialiasing) a one-unit outline covers the pixels from a corner to
// the opposite one, both included; smooth renderings centre it on the pixels' middles, half a
// unit in, to cover the same ground.
void PaintIcon(QPainter& painter, bool smooth) {
    const double inset = smooth ? 0.5 : 0.0;
    for (const Shape& shape : IconShapes()) {
        painter.setPen(shape.outline ? QPen(*shape.outline, shape.width) : QPen(Qt::NoPen));
        painter.setBrush(shape.fill ? QBrush(*shape.fill) : QBrush(Qt::NoBrush));
        const Step& s = shape.steps.front();
        switch (shape.kind) {
        case Shape::Rect:
            if (shape.outline)
                painter.drawRect(QRectF(s.x1 + inset, s.y1 + inset, s.x2, s.y2));
            else
                painter.drawRect(QRectF(s.x1, s.y1, s.x2, s.y2));
            break;
        case Shape::Line:
            painter.drawLine(QPointF(s.x1 + inset, s.y1 + inset),
                             QPointF(s.x2 + inset, s.y2 + inset));
            break;
        case Shape::Path:
            painter.drawPath(PathOf(shape).translated(inset, inset));
            break;
        }
    }
}

// The window's own icon: 32 x 32 pixels in the sixteen colours.
QImage DrawIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    PaintIcon(painter, false);
    painter.end();
    return image.convertToFormat(QImage::Format_Indexed8, IconPalette(), Qt::ThresholdDither);
}

// The desktop's sizes: the same drawing, scaled and smoothed, in full colour.
QImage DrawIconAt(int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(pixels / 32.0, pixels / 32.0);
    PaintIcon(painter, true);
    painter.end();
    return image;
}

QString Number(double value) {
    return QString::number(value, 'g', 6);
}

QString SvgPaint(const Shape& shape) {
    QString paint = QStringLiteral(" fill=\"%1\"")
                        .arg(shape.fill ? shape.fill->name() : QStringLiteral("none"));
    if (shape.outline)
        paint += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"square\"")
                     .arg(shape.outline->name(), Number(shape.width));
    return paint;
}

QString IconSvg() {
    QString svg =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
                       "viewBox=\"0 0 32 32\">\n");
    const auto at = [](double v) { return Number(v + 0.5); };
    for (const Shape& shape : IconShapes()) {
        const Step& s = shape.steps.front();
        switch (shape.kind) {
        case Shape::Rect: {
            const double inset = shape.outline ? 0.5 : 0.0;
            svg += QStringLiteral("  <rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\"%5/>\n")
                       .arg(Number(s.x1 + inset), Number(s.y1 + inset), Number(s.x2), Number(s.y2),
                            SvgPaint(shape));
            break;
        }
        case Shape::Line:
            svg += QStringLiteral("  <line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\"%5/>\n")
                       .arg(at(s.x1), at(s.y1), at(s.x2), at(s.y2), SvgPaint(shape));
            break;
        case Shape::Path: {
            QString d;
            for (const Step& step : shape.steps) {
                d += QLatin1Char(step.op) + at(step.x1) + QLatin1Char(' ') + at(step.y1);
                if (step.op == 'Q')
                    d += QLatin1Char(' ') + at(step.x2) + QLatin1Char(' ') + at(step.y2);
                d += QLatin1Char(' ');
            }
            d += QLatin1Char('Z');
            svg += QStringLiteral("  <path d=\"%1\"%2/>\n").arg(d, SvgPaint(shape));
            break;
        }
        }
    }
    return svg + QStringLiteral("</svg>\n");
}

bool WriteText(const QString& path, const QString& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

// The hicolor theme's sizes, as desktops look for them.
constexpr int ThemeSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
const QString IconName = QStringLiteral("org.example.Ravelin");

bool WriteThemeIcons(const QString& root) {
    for (int size : ThemeSizes) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        if (!QDir().mkpath(folder) || !DrawIconAt(size).save(folder + '/' + IconName + ".png"))
            return false;
    }
    const QString scalable = root + QStringLiteral("/scalable/apps");
    return QDir().mkpath(scalable) && WriteText(scalable + '/' + IconName + ".svg", IconSvg());
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool written = DrawBanner(1).save(folder + QStringLiteral("/banner.png")) &&
                         DrawBanner(2).save(folder + QStringLiteral("/banner@2x.png")) &&
                         DrawIcon().save(folder + QStringLiteral("/icon.png")) &&
                         WriteThemeIcons(folder + QStringLiteral("/hicolor"));
    if (!written) {
        std::fprintf(stderr, "could not write the images into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
