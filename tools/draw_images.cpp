// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the program's two images and writes them as PNG files into the folder given:
//   banner.png  the About box's strip, 32 x 276 pixels in 256 colours: a gradient from dark
//               navy at the top to bright blue at the bottom, the name in large white italic
//               letters and a two-line authorship notice, both running from bottom to top;
//   icon.png    32 x 32 in 16 colours on a transparent ground: a grey axe blade with a red
//               drop above a blue floppy disk.
// The images are kept in the repository; run this only to draw them anew:
//   cmake --build build --target ravelin_draw_images
//   QT_QPA_PLATFORM=offscreen build/tools/ravelin_draw_images gui/images
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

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

QImage DrawBanner() {
    QImage image(BannerWidth, BannerHeight, QImage::Format_RGB32);
    QVector<QRgb> palette;
    for (int row = 0; row < BannerHeight; ++row) {
        const QColor colour = GradientAt(row);
        for (int x = 0; x < BannerWidth; ++x)
            image.setPixel(x, row, colour.rgb());
        if (palette.isEmpty() || palette.back() != colour.rgb()) palette.push_back(colour.rgb());
    }
    const QColor white(255, 255, 255);
    const QColor grey(200, 210, 235);
    palette.push_back(white.rgb());
    palette.push_back(grey.rgb());

    QPainter painter(&image);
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

QImage DrawIcon() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The floppy disk: a blue case, a grey shutter at the top, a white label below.
    painter.setPen(QColor(0, 0, 128));
    painter.setBrush(QColor(0, 0, 255));
    painter.drawRect(8, 15, 20, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(192, 192, 192));
    painter.drawRect(13, 16, 10, 5);
    painter.setBrush(QColor(0, 0, 128));
    painter.drawRect(19, 17, 2, 3);
    painter.setBrush(QColor(255, 255, 255));
    painter.drawRect(11, 24, 14, 6);

    // The axe blade, upper left: a wedge with a curved edge, dark along its back.
    QPainterPath blade;
    blade.moveTo(3, 2);
    blade.lineTo(13, 5);
    blade.lineTo(13, 9);
    blade.quadTo(6, 14, 1, 11);
    blade.quadTo(0, 6, 3, 2);
    painter.setPen(QColor(128, 128, 128));
    painter.setBrush(QColor(192, 192, 192));
    painter.drawPath(blade);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(12, 5, 12, 9);
    // The handle, running off to the upper right.
    painter.setPen(QPen(QColor(128, 0, 0), 2));
    painter.drawLine(13, 7, 30, 1);

    // The red drop, falling from the blade's edge onto the disk.
    QPainterPath drop;
    drop.moveTo(5, 13);
    drop.quadTo(8, 17, 5, 19);
    drop.quadTo(2, 17, 5, 13);
    painter.setPen(QColor(255, 0, 0));
    painter.setBrush(QColor(255, 0, 0));
    painter.drawPath(drop);
    painter.end();
    return image.convertToFormat(QImage::Format_Indexed8, IconPalette(), Qt::ThresholdDither);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const bool written = DrawBanner().save(folder + QStringLiteral("/banner.png")) &&
                         DrawIcon().save(folder + QStringLiteral("/icon.png"));
    if (!written) {
        std::fprintf(stderr, "could not write the images into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
