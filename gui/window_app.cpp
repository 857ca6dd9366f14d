// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/window_app.h"

#include "gui/about_box.h"
#include "gui/main_dialog.h"
#include "gui/screen_placement.h"
#include "gui/window_bridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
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

// A close request during a job (the title bar, Alt+F4, the desktop's window list) puts the
// Quit question, as the Quit button does: refused without a word, it looked like a hang. The
// question is asked once this event is over, so that no dialog runs inside it.
void FrameWindow::closeEvent(QCloseEvent* event) {
    if (client_->CanClose()) {
        event->accept();
        return;
    }
    event->ignore();
    // A second request while a question is open adds no second question.
    if (client_->Jobs().ConfirmationOpen()) return;
    QTimer::singleShot(0, client_, [client = client_] {
        const OperationControl& jobs = client->Jobs();
        if (jobs.Running() && !jobs.ConfirmationOpen()) client->Command(IdQuit);
    });
}

WindowApp::WindowApp(CommandLine commandLine) {
    // Docks and task bars find the menu entry, and with it the theme's icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Ravelin"));
    jobs_.SetQuitWhenDone(commandLine.quit);
    InitMainWindow(std::move(commandLine));
}

WindowApp::~WindowApp() {
    // The dialog goes first, and with it every call still queued for it; then the front end.
    InstallFrontEnd(nullptr);
    frame_.reset();
    bridge_.reset();
}

void WindowApp::InitMainWindow(CommandLine commandLine) {
    dialog_ = new MainDialog(jobs_, std::move(commandLine));
    frame_ = std::make_unique<FrameWindow>(dialog_);
    frame_->setWindowTitle(QStringLiteral("Ravelin"));
    frame_->setWindowIcon(ProgramIcon());
    PlaceOnPointerScreen(frame_.get());
    bridge_ = std::make_unique<WindowBridge>(dialog_, frame_.get(), jobs_);
    InstallFrontEnd(bridge_.get());
}

int WindowApp::Run() {
    frame_->show();
    // Shown, the window has its frame: centred again with it counted.
    PlaceOnPointerScreen(frame_.get());
    return QApplication::exec();
}

} // namespace ravelin
