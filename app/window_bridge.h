// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/window_side.h"

#include <QPointer>

#include <mutex>
#include <optional>
#include <string>

class QWidget;

namespace ravelin {

class TMyDialog;

// The window program's side of the jobs. Every call may come from the worker; whatever
// touches a widget is carried out on the window thread:
// - progress (status, caption, gauge) goes into a mailbox that keeps only the latest values;
//   the first report into an empty mailbox posts one call that shows them all, so the copy
//   loop never waits for painting;
// - a message box or prompt is opened from a posted call and its answer comes back through a
//   promise, so the window thread never runs a nested loop on the worker's behalf;
// - the busy look and the job's end are carried out on the window thread before the call
//   returns, so that a job started right after meets an idle, consistent dialog.
// On the window thread itself every call is carried out directly.
class WindowBridge : public WindowSide {
  public:
    WindowBridge(TMyDialog* dialog, QWidget* frame);

    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
    PromptReply RunPrompt(const PromptDialog& dialog) override;
    void SetStatusText(const std::string& text) override;
    void SetCaption(const std::string& caption) override;
    void SetGauge(int percent) override;
    void SetBusy(bool busy) override;
    void ShowJobRunning(int direction) override;
    void OnJobFinished() override;

  private:
    struct Mailbox {
        std::optional<std::string> status;
        std::optional<std::string> caption;
        std::optional<int> gauge;
        bool posted = false;
    };
    template <class Store> void Deliver(Store store);
    void Drain(); // window thread
    void RunOnWindowThread(const std::function<void()>& call);

    QPointer<TMyDialog> dialog_;
    QPointer<QWidget> frame_;
    std::mutex mutex_;
    Mailbox mailbox_;
};

// True on the thread that runs the application's event loop.
bool OnWindowThread();

} // namespace ravelin
