// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/dialog_builder.h"

#include <QDialog>
#include <QImage>

#include <memory>

namespace ravelin {

// Draws part of a bitmap, one to one, into a control of a dialog: the rectangle is both the
// part of the bitmap and the place in the control.
class StaticBitmap : public QWidget {
  public:
    // The bitmap is not owned; it must outlive this control.
    StaticBitmap(QWidget* parent, const QImage* bitmap, int id, int x, int y, int width,
                 int height);
    QRect Part() const { return part_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const QImage* bitmap_;
    QRect part_;
};

// The About box, with the banner down its left side.
class AboutBox : public QDialog {
  public:
    explicit AboutBox(QWidget* parent);
    ~AboutBox() override;

    const QImage& Banner() const { return *banner_; }
    StaticBitmap* BannerControl() const { return bannerControl_; }

  private:
    std::unique_ptr<QImage> banner_;
    StaticBitmap* bannerControl_ = nullptr; // owned as a child widget
    BuiltControls controls_;
};

// The program's images, embedded in the executable.
QImage LoadBanner();
QIcon ProgramIcon();

} // namespace ravelin
