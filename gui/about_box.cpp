// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/about_box.h"

#include <QIcon>
#include <QPainter>
#include <QPushButton>

namespace ravelin {

QImage LoadBanner() {
    return QImage(QStringLiteral(":/ravelin/banner.png"));
}

QIcon ProgramIcon() {
    return QIcon(QStringLiteral(":/ravelin/icon.png"));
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
    painter.fillRect(part_, palette().color(QPalette::Button));
    painter.drawImage(part_.topLeft(), *bitmap_, part_);
}

AboutBox::AboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      banner_(std::make_unique<QImage>(LoadBanner())) {
    const DialogTemplate& resource = DialogResource(AboutBoxResource);
    setWindowTitle(QString::fromUtf8(resource.title));
    const auto makeBanner = [this](const ControlTemplate& control, QWidget* host) -> QWidget* {
        if (control.kind != ControlKind::Bitmap) return nullptr;
        bannerControl_ = new StaticBitmap(host, banner_.get(), control.id, 0, 0, 32, 276);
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
    if (parent)
        move(parent->mapToGlobal(controls_.units.Rect(resource.x, resource.y, 0, 0).topLeft()));
    auto* ok = controls_.As<QPushButton>(IdAboutOk);
    connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

AboutBox::~AboutBox() = default;

} // namespace ravelin
