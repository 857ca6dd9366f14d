// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/window_side.h"
#include "gui/desktop_services.h"

#include <QPointer>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QWidget;

namespace ravelin {

class MainDialog;

// The window program's side of the jobs. Every call may come from the worker; whatever
// touches a widget is carried out on the window thread:
// - progress (status, caption, gauge) goes into a mailbox that keeps only the latest values;
//   the first report after a quiet spell posts one call that shows them all, and the window
//   thread then looks again once a frame for as long as reports keep coming, so the copy loop
//   neither waits for painting nor wakes the window for every block;
// - a message box or prompt is opened from a posted call and its answer comes back through a
//   promise, so the window thread never runs a nested loop on the worker's behalf;
// - the busy look and the job's end are carried out on the window thread before the call
//   returns, so that a job started right after meets an idle, consistent dialog.
// On the window thread itself every call is carried out directly.
class WindowBridge : public WindowSide {
  public:
    WindowBridge(MainDialog* dialog, QWidget* frame);

    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
    PromptReply RunPrompt(const PromptRequest& dialog) override;
    void SetStatusText(const std::string& text) override;
    void SetCaption(const std::string& caption) override;
    void SetGauge(int percent) override;
    void SetBusy(bool busy) override;
    void ShowJobRunning(Direction direction) override;
    void OnJobFinished() override;
    void MarkInputError(InputField field) override;

    // True while the window looks for new progress on its own; a report then posts nothing.
    bool Pumping();
    // The buses the desktop's services are reached on (the user's session and the system's
    // unless told otherwise); window thread, between jobs.
    void UseBuses(const QDBusConnection& session, const QDBusConnection& system);

  private:
    struct Mailbox {
        std::optional<std::string> status;
        std::optional<std::string> caption;
        std::optional<int> gauge;
        bool Empty() const { return !status && !caption && !gauge; }
    };
    template <class Store> void Deliver(Store store);
    // Window thread: shows what the mailbox holds; false when it held nothing.
    bool Drain();
    // Window thread: drains, and looks again a frame later until a look finds nothing new.
    void Pump();
    void RunOnWindowThread(const std::function<void()>& call);

    QPointer<MainDialog> dialog_;
    QPointer<QWidget> frame_;
    std::mutex mutex_;
    Mailbox mailbox_;
    bool pumping_ = false; // a look is posted or scheduled: a report need not post one
    // Window thread only.
    QDBusConnection sessionBus_ = QDBusConnection::sessionBus();
    std::unique_ptr<SleepInhibitor> sleepLock_ = std::make_unique<SleepInhibitor>();
};

// True on the thread that runs the application's event loop.
bool OnWindowThread();

} // namespace ravelin
