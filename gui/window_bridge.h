// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/operation_control.h"
#include "core/job/front_end.h"
#include "core/job/message_style.h"
#include "gui/desktop_services.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class QWidget;

namespace ravelin {

class MainDialog;
class PromptDialog;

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
class WindowBridge : public FrontEnd {
  public:
    // `jobs` is the window's job runner, which outlives the bridge.
    WindowBridge(MainDialog* dialog, QWidget* frame, const OperationControl& jobs);

    Answer ShowMessage(const std::string& text, const std::string& caption,
                       BoxStyle style) override;
    PromptReply RunPrompt(const PromptRequest& dialog) override;
    void UpdatePromptName(const std::string& name, const std::string& note) override;
    // The next change-disk or insert-disk prompt, or the job's end, offers to eject that disk
    // where UDisks2 can.
    void DiskFlushed(const std::string& folder) override;
    void SetStatusText(const std::string& text) override;
    void SetCaption(const std::string& caption) override;
    void SetGauge(int percent) override;
    void SetBusy(bool busy) override;
    void ShowJobRunning(Direction direction) override;
    // Said in a box once the job has ended, and in the desktop's notification.
    void LeftBehind(const std::string& text, bool resumable) override;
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

    // Window thread: the prompt now open, and a name that came for it before it opened.
    void OpenedPrompt(PromptDialog* prompt, std::uint64_t serial, const std::string& flushed);
    // Window thread: after the job, asks whether to eject its last disk.
    void OfferEjectAfterJob(const std::string& flushed);
    void ProposeToPrompt(std::uint64_t serial, const QString& name, const QString& note);

    const OperationControl& jobs_;
    QPointer<MainDialog> dialog_;
    QPointer<QWidget> frame_;
    std::mutex mutex_;
    Mailbox mailbox_;
    bool pumping_ = false; // a look is posted or scheduled: a report need not post one
    // Each prompt has a number, so that a name meant for one never lands in the next.
    std::uint64_t promptSerial_ = 0; // the last prompt RunPrompt was asked for (mutex_)
    bool promptAsked_ = false;       // RunPrompt has not returned yet (mutex_)
    std::string flushed_;            // a disk whose fragments are flushed, not offered yet (mutex_)
    std::string leftBehind_;         // what the ending job left where, translated (mutex_)
    bool resumable_ = false;         // and whether the same job goes on from there (mutex_)
    QPointer<PromptDialog> openPrompt_; // window thread only, as are the two below
    std::uint64_t openSerial_ = 0;
    struct EarlyName {
        std::uint64_t serial;
        QString name, note;
    };
    std::optional<EarlyName> earlyName_;
    // Window thread only.
    QDBusConnection sessionBus_ = QDBusConnection::sessionBus();
    QDBusConnection systemBus_ = QDBusConnection::systemBus(); // UDisks2's
    std::unique_ptr<SleepInhibitor> sleepLock_ = std::make_unique<SleepInhibitor>();
};

// True on the thread that runs the application's event loop.
bool OnWindowThread();

} // namespace ravelin
