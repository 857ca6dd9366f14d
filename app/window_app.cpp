// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window_app.h"

#include "app/about_box.h"
#include "app/main_dialog.h"
#include "app/window_bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace ravelin {

FrameWindow::FrameWindow(TMyDialog* client)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      client_(client) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(client);
    // Shrink to the client, and no sizing border.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// A running job cannot be closed from the title bar; nothing is shown.
void FrameWindow::closeEvent(QCloseEvent* event) {
    if (client_->CanClose())
        event->accept();
    else
        event->ignore();
}

TApp::TApp() {
    InitMainWindow();
}

TApp::~TApp() {
    // The dialog goes first, and with it every call still queued for it; then the window side.
    InstallWindowSide(nullptr);
    frame_.reset();
    bridge_.reset();
}

void TApp::InitMainWindow() {
    dialog_ = new TMyDialog();
    frame_ = std::make_unique<FrameWindow>(dialog_);
    frame_->setWindowTitle(QStringLiteral("Ravelin"));
    frame_->move(100, 100);
    frame_->setWindowIcon(ProgramIcon());
    bridge_ = std::make_unique<WindowBridge>(dialog_, frame_.get());
    InstallWindowSide(bridge_.get());
}

int TApp::Run() {
    frame_->show();
    return QApplication::exec();
}

} // namespace ravelin
