// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gui/dialog_builder.h"

#include <QDialog>
#include <QImage>

#include <memory>

namespace ravelin {

// Draws part of a bitmap, one to one, into a control of a dialog: the rectangle is both the
// part of the bitmap and the place in the control. Where the control is larger than the part
// (a large desktop font), the bitmap's last column and row carry on to its edges, so the whole
// control is painted. On a screen of twice the density the sharp bitmap (the same picture at
// twice the pixels, device pixel ratio 2) takes the place of the plain one.
class StaticBitmap : public QWidget {
  public:
    // The bitmaps are not owned; they must outlive this control.
    StaticBitmap(QWidget* parent, const QImage* bitmap, int id, int x, int y, int width,
                 int height);
    void SetSharpBitmap(const QImage* sharp) { sharp_ = sharp; }
    QRect Part() const { return part_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    const QImage* bitmap_;
    const QImage* sharp_ = nullptr;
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
    std::unique_ptr<QImage> sharpBanner_;
    StaticBitmap* bannerControl_ = nullptr; // owned as a child widget
    BuiltControls controls_;
};

// The program's images, embedded in the executable. The sharp banner has device pixel ratio 2.
QImage LoadBanner();
QImage LoadSharpBanner();
QIcon ProgramIcon();

} // namespace ravelin
