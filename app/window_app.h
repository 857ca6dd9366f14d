// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

namespace ravelin {

class TMyDialog;
class WindowBridge;

// The top-level window: a caption, a close and a minimise button, no sizing. Its client is
// the main dialog, whose size it takes. Closing it asks the dialog first.
class FrameWindow : public QWidget {
  public:
    explicit FrameWindow(TMyDialog* client);
    TMyDialog* Client() const { return client_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    TMyDialog* client_;
};

// The application: makes the main dialog and its frame, and installs the window side through
// which the jobs reach them. A QApplication must exist first.
class TApp {
  public:
    TApp();
    ~TApp();
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    // Shows the frame and runs the event loop; returns the process status.
    int Run();

    FrameWindow* MainFrame() const { return frame_.get(); }
    TMyDialog* MainDialog() const { return dialog_; }

  private:
    void InitMainWindow();

    std::unique_ptr<FrameWindow> frame_;
    TMyDialog* dialog_ = nullptr; // owned by the frame
    std::unique_ptr<WindowBridge> bridge_;
};

} // namespace ravelin
