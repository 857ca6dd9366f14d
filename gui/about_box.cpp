// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/about_box.h"

#include "gui/screen_placement.h"
#include "gui/translation.h"

#include <QIcon>
#include <QPaintEngine>
#include <QPainter>
#include <QPushButton>

namespace ravelin {

QImage LoadBanner() {
    return QImage(QStringLiteral(":/ravelin/banner.png"));
}

QImage LoadSharpBanner() {
    QImage image(QStringLiteral(":/ravelin/banner@2x.png"));
    image.setDevicePixelRatio(2);
    return image;
}

// The 32-pixel icon of sixteen colours, and the theme's sizes of the same drawing beside it, so
// that a dock or a task switcher asking for a large icon gets a sharp one.
QIcon ProgramIcon() {
    QIcon icon(QStringLiteral(":/ravelin/icon.png"));
    for (int size : {16, 22, 24, 48, 64, 128, 256})
        icon.addFile(
            QStringLiteral(":/ravelin/hicolor/%1x%1/apps/org.example.Ravelin.png").arg(size),
            QSize(size, size));
    return icon;
}

StaticBitmap::StaticBitmap(QWidget* parent, const QImage* bitmap, int id, int x, int y, int width,
                           int height)
    : QWidget(parent), bitmap_(bitmap), part_(x, y, width, height) {
    setProperty("controlId", id);
    setObjectName(QStringLiteral("control%1").arg(id));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StaticBitmap::paintEvent(QPaintEvent*) {
    if (!bitmap_) return;
    QPainter painter(this);
    // The device painted on tells the density: the screen's backing store, or an image the
    // control is rendered into.
    const QPaintDevice* target =
        painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    const bool sharp = sharp_ && target->devicePixelRatioF() > 1.0;
    const QImage& image = sharp ? *sharp_ : *bitmap_;
    const qreal ratio = image.devicePixelRatio();
    const auto inImage = [ratio](const QRect& r) {
        return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
    };
    painter.fillRect(part_, palette().color(QPalette::Button));
    painter.drawImage(QRectF(part_), image, inImage(part_));
    const QRect whole = rect();
    if (whole.right() > part_.right()) {
        const QRect column(part_.right(), part_.top(), 1, part_.height());
        painter.drawImage(QRectF(QRect(QPoint(part_.right() + 1, part_.top()),
                                       QPoint(whole.right(), part_.bottom()))),
                          image, inImage(column));
    }
    if (whole.bottom() > part_.bottom()) {
        const QRect row(part_.left(), part_.bottom(), part_.width(), 1);
        painter.drawImage(QRectF(QRect(QPoint(part_.left(), part_.bottom() + 1),
                                       QPoint(part_.right(), whole.bottom()))),
                          image, inImage(row));
        const QRect corner(part_.right(), part_.bottom(), 1, 1);
        if (whole.right() > part_.right())
            painter.drawImage(
                QRectF(QRect(part_.bottomRight() + QPoint(1, 1), whole.bottomRight())), image,
                inImage(corner));
    }
}

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      banner_(std::make_unique<QImage>(LoadBanner())),
      sharpBanner_(std::make_unique<QImage>(LoadSharpBanner())) {
    const DialogTemplate& resource = DialogResource(AboutBoxResource);
    setWindowTitle(Tr(resource.title));
    const auto makeBanner = [this](const ControlTemplate& control, QWidget* host) -> QWidget* {
        if (control.kind != ControlKind::Bitmap) return nullptr;
        bannerControl_ = new StaticBitmap(host, banner_.get(), control.id, 0, 0, 32, 276);
        bannerControl_->SetSharpBitmap(sharpBanner_.get());
        return bannerControl_;
    };
    controls_ = BuildControls(this, resource, QPoint(0, 0), makeBanner);
    // The strip is copied one to one; a font whose units make its place narrower or shorter
    // than the bitmap must not cut it.
    QRect strip = bannerControl_->geometry();
    strip.setSize(strip.size().expandedTo(bannerControl_->Part().size()));
    bannerControl_->setGeometry(strip);
    QSize size = controls_.units.Size(resource.width, resource.height);
    size = size.expandedTo(QSize(strip.right() + 1, strip.bottom() + 1 + strip.top()));
    setFixedSize(size);
    PlaceOnPointerScreen(this);
    auto* ok = controls_.As<QPushButton>(IdAboutOk);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

AboutBox::~AboutBox() = default;

} // namespace ravelin
