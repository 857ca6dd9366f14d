// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/window_app.h"

#include "gui/about_box.h"
#include "gui/main_dialog.h"
#include "gui/window_bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QVBoxLayout>

namespace ravelin {

FrameWindow::FrameWindow(MainDialog* client)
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

WindowApp::WindowApp() {
    InitMainWindow();
}

WindowApp::~WindowApp() {
    // The dialog goes first, and with it every call still queued for it; then the window side.
    InstallWindowSide(nullptr);
    frame_.reset();
    bridge_.reset();
}

void WindowApp::InitMainWindow() {
    dialog_ = new MainDialog();
    frame_ = std::make_unique<FrameWindow>(dialog_);
    frame_->setWindowTitle(QStringLiteral("Ravelin"));
    frame_->move(100, 100);
    frame_->setWindowIcon(ProgramIcon());
    bridge_ = std::make_unique<WindowBridge>(dialog_, frame_.get());
    InstallWindowSide(bridge_.get());
}

int WindowApp::Run() {
    frame_->show();
    return QApplication::exec();
}

} // namespace ravelin
