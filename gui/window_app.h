// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/command_line.h"
#include "core/control/operation_control.h"

#include <QWidget>

#include <memory>

namespace ravelin {

class MainDialog;
class WindowBridge;

// The top-level window: a caption, a close and a minimise button, no sizing. Its client is
// the main dialog, whose size it takes. Closing it asks the dialog first.
class FrameWindow : public QWidget {
  public:
    explicit FrameWindow(MainDialog* client);
    MainDialog* Client() const { return client_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    MainDialog* client_;
};

// The application: owns the window's job runner, makes the main dialog and its frame, and
// installs the front end through which the jobs reach them. A QApplication must exist
// first. The command line goes into the dialog once it is shown.
class WindowApp {
  public:
    explicit WindowApp(CommandLine commandLine = {});
    ~WindowApp();
    WindowApp(const WindowApp&) = delete;
    WindowApp& operator=(const WindowApp&) = delete;

    // Shows the frame and runs the event loop; returns the process status.
    int Run();

    FrameWindow* MainFrame() const { return frame_.get(); }
    MainDialog* Dialog() const { return dialog_; }
    WindowBridge* Bridge() const { return bridge_.get(); }
    OperationControl& Jobs() { return jobs_; }

  private:
    void InitMainWindow(CommandLine commandLine);

    // First, so that it goes last: the dialog and the bridge use it to the end.
    OperationControl jobs_;
    std::unique_ptr<FrameWindow> frame_;
    MainDialog* dialog_ = nullptr; // owned by the frame
    std::unique_ptr<WindowBridge> bridge_;
};

} // namespace ravelin
