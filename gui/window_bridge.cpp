// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/window_bridge.h"

#include "core/job/ask_user.h"
#include "gui/disk_ejector.h"
#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/prompt_dialog.h"
#include "gui/styled_message_box.h"
#include "gui/translation.h"

#include <QApplication>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <future>
#include <memory>
#include <stdexcept>

namespace ravelin {

bool OnWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

WindowBridge::WindowBridge(MainDialog* dialog, QWidget* frame, const OperationControl& jobs)
    : jobs_(jobs), dialog_(dialog), frame_(frame) {}

void WindowBridge::RunOnWindowThread(const std::function<void()>& call) {
    if (OnWindowThread()) {
        call();
        return;
    }
    if (dialog_) QMetaObject::invokeMethod(dialog_.data(), call, Qt::BlockingQueuedConnection);
}

namespace {
// How often the window looks for new progress while reports stream in: smooth to the eye,
// and far fewer repaints than one per block, which would keep a core busy beside the job.
constexpr int FrameMs = 20;
} // namespace

template <class Store> void WindowBridge::Deliver(Store store) {
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        store(mailbox_);
        post = !pumping_;
        pumping_ = true;
    }
    if (post && dialog_)
        QMetaObject::invokeMethod(
            dialog_.data(), [this] { Pump(); }, Qt::QueuedConnection);
}

bool WindowBridge::Drain() {
    Mailbox taken;
    {
        std::lock_guard lock(mutex_);
        taken = std::move(mailbox_);
        mailbox_ = Mailbox{};
    }
    if (taken.Empty()) return false;
    if (!dialog_) return true;
    if (taken.status) dialog_->SetStatusText(QString::fromStdString(*taken.status));
    if (taken.caption && frame_) frame_->setWindowTitle(QString::fromStdString(*taken.caption));
    if (taken.gauge) dialog_->Gauge()->SetValue(*taken.gauge);
    return true;
}

bool WindowBridge::Pumping() {
    std::lock_guard lock(mutex_);
    return pumping_;
}

// A look that finds nothing ends the pumping under the mailbox's lock, so that a report
// arriving just then either is found by this look or posts the next one itself.
void WindowBridge::Pump() {
    if (!Drain()) {
        std::lock_guard lock(mutex_);
        if (mailbox_.Empty()) {
            pumping_ = false;
            return;
        }
    }
    if (dialog_) QTimer::singleShot(FrameMs, dialog_.data(), [this] { Pump(); });
}

// The core's texts are translated here, on the thread that made them: the way each was made
// is known there.
void WindowBridge::SetStatusText(const std::string& text) {
    Deliver([text = TranslatedText(text)](Mailbox& box) { box.status = text; });
}

void WindowBridge::SetCaption(const std::string& caption) {
    Deliver([caption = TranslatedText(caption)](Mailbox& box) { box.caption = caption; });
}

void WindowBridge::SetGauge(int percent) {
    Deliver([&](Mailbox& box) { box.gauge = percent; });
}

Answer WindowBridge::ShowMessage(const std::string& english, const std::string& englishCaption,
                                 BoxStyle style) {
    const std::string text = TranslatedText(english);
    const std::string caption = TranslatedText(englishCaption);
    if (OnWindowThread()) return RunMessageBox(dialog_, text, caption, style);
    auto answer = std::make_shared<std::promise<Answer>>();
    std::future<Answer> future = answer->get_future();
    QMetaObject::invokeMethod(
        dialog_.data(),
        [this, text, caption, style, answer] {
            OpenMessageBox(dialog_, text, caption, style,
                           [answer](Answer id) { answer->set_value(id); });
        },
        Qt::QueuedConnection);
    return future.get();
}

PromptReply WindowBridge::RunPrompt(const PromptRequest& asked) {
    PromptRequest prompt = asked;
    for (std::string* line : {&prompt.line1, &prompt.line2, &prompt.line3, &prompt.nameLabel})
        *line = TranslatedText(*line);
    // A wrong kind is the caller's error: it throws here, not inside the window's event loop.
    if (prompt.kind != PromptKind::ChangeDisk && prompt.kind != PromptKind::InsertDisk &&
        prompt.kind != PromptKind::LoadChecksums)
        throw std::invalid_argument("no prompt dialog of kind " +
                                    std::to_string(static_cast<int>(prompt.kind)));
    std::uint64_t serial = 0;
    std::string flushed;
    {
        std::lock_guard lock(mutex_);
        serial = ++promptSerial_;
        promptAsked_ = true;
        if (prompt.kind != PromptKind::LoadChecksums)
            flushed = std::exchange(flushed_, std::string());
    }
    struct Answered {
        WindowBridge& bridge;
        ~Answered() {
            std::lock_guard lock(bridge.mutex_);
            bridge.promptAsked_ = false;
        }
    } answered{*this};
    if (OnWindowThread()) {
        PromptDialog dialog(dialog_, prompt);
        OpenedPrompt(&dialog, serial, flushed);
        dialog.exec();
        return dialog.Reply();
    }
    auto reply = std::make_shared<std::promise<PromptReply>>();
    std::future<PromptReply> future = reply->get_future();
    QMetaObject::invokeMethod(
        dialog_.data(),
        [this, prompt, reply, serial, flushed] {
            auto* dialog = new PromptDialog(dialog_, prompt);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dialog, &QDialog::finished, dialog,
                             [dialog, reply](int) { reply->set_value(dialog->Reply()); });
            OpenedPrompt(dialog, serial, flushed);
            dialog->open();
        },
        Qt::QueuedConnection);
    return future.get();
}

void WindowBridge::OpenedPrompt(PromptDialog* prompt, std::uint64_t serial,
                                const std::string& flushed) {
    if (!flushed.empty()) {
        const DiskEjector ejector(systemBus_);
        const QString block = ejector.BlockObjectOf(flushed);
        if (!block.isEmpty()) prompt->OfferEject([ejector, block] { return ejector.Eject(block); });
    }
    openPrompt_ = prompt;
    openSerial_ = serial;
    if (earlyName_ && earlyName_->serial == serial)
        prompt->ProposeName(earlyName_->name, earlyName_->note);
    earlyName_.reset();
}

void WindowBridge::ProposeToPrompt(std::uint64_t serial, const QString& name, const QString& note) {
    if (openPrompt_ && openSerial_ == serial)
        openPrompt_->ProposeName(name, note);
    else if (serial > openSerial_)
        earlyName_ = EarlyName{serial, name, note}; // asked for, not open yet
}

// From the mount watch's thread while a worker waits in RunPrompt: the name goes to the
// window thread, which may not have opened that prompt yet.
void WindowBridge::UpdatePromptName(const std::string& name, const std::string& note) {
    std::uint64_t serial = 0;
    {
        std::lock_guard lock(mutex_);
        if (!promptAsked_) return;
        serial = promptSerial_;
    }
    if (!dialog_) return;
    QMetaObject::invokeMethod(
        dialog_.data(),
        [this, serial, name = QString::fromStdString(name), note = QString::fromStdString(note)] {
            ProposeToPrompt(serial, name, note);
        },
        Qt::QueuedConnection);
}

void WindowBridge::SetBusy(bool busy) {
    RunOnWindowThread([&] {
        if (dialog_) dialog_->SetBusy(busy);
    });
}

void WindowBridge::ShowJobRunning(Direction direction) {
    RunOnWindowThread([&] {
        if (dialog_) dialog_->ShowJobRunning(direction);
        sleepLock_->Acquire(Tr("A file is being split or merged"));
    });
}

void WindowBridge::DiskFlushed(const std::string& folder) {
    std::lock_guard lock(mutex_);
    flushed_ = folder;
}

void WindowBridge::OfferEjectAfterJob(const std::string& flushed) {
    const DiskEjector ejector(systemBus_);
    const QString block = ejector.BlockObjectOf(flushed);
    if (block.isEmpty() || !dialog_) return;
    OpenMessageBox(
        dialog_,
        TranslatedText(English("    All the fragments are saved on the disk. \t\n"
                               "    Do you wish to eject it? \t")),
        TranslatedText(English("Confirmation - Ravelin")), BoxStyle::YesNo | BoxStyle::QuestionIcon,
        [this, ejector, block](Answer id) {
            if (id != Answer::Yes) return;
            const QString error = ejector.Eject(block);
            if (!error.isEmpty() && dialog_)
                OpenMessageBox(
                    dialog_,
                    TranslatedText(Format("    The disk cannot be ejected: \t\n    %s \t",
                                          error.toStdString().c_str())),
                    TranslatedText(ErrorCaption), BoxStyle::Ok | BoxStyle::StopIcon, [](Answer) {});
        });
}

void WindowBridge::LeftBehind(const std::string& text, bool resumable) {
    std::string translated = TranslatedText(text);
    std::lock_guard lock(mutex_);
    leftBehind_ = std::move(translated);
    resumable_ = resumable;
}

namespace {
// What a job that ended early left where, and how to go on in this window: its Resume answer.
QString LeftBehindText(const std::string& left, bool resumable, Direction direction) {
    const QString where = QString::fromStdString(left);
    if (!resumable) return where + '.';
    return (direction == Direction::Split
                ? Tr("%1. To go on, start the same split again and answer Resume.")
                : Tr("%1. To go on, start the same merge again and answer Resume."))
        .arg(where);
}

// How the job that is ending ended, in a line for the desktop's notification.
QString JobEnding(const JobDescription& description, const JobOutcome& outcome,
                  const QString& leftBehind) {
    const Direction direction = description.kind;
    const QString job = direction == Direction::Split    ? Tr("The split")
                        : direction == Direction::Merge  ? Tr("The merge")
                        : direction == Direction::Repair ? Tr("The repair")
                                                         : Tr("The check");
    const QString file = QFileInfo(QString::fromStdString(description.source)).fileName();
    const QString what = file.isEmpty() ? job : Tr("%1 of %2").arg(job, file);
    // What a stopped job left is said in its words: no box can say it once the Stop is confirmed.
    if (!leftBehind.isEmpty() && outcome.end != JobOutcome::End::Completed)
        return Tr("%1 was stopped. %2").arg(what, leftBehind);
    if (outcome.end == JobOutcome::End::Stopped) return Tr("%1 was stopped.").arg(what);
    if (outcome.end != JobOutcome::End::Completed) return Tr("%1 ended early.").arg(what);
    // A check that ran to its end told its finding in its box; the faults are its result.
    if (direction == Direction::Verify)
        return outcome.gaveUpOnError ? Tr("%1 found faults.").arg(what)
                                     : Tr("%1 found the set intact.").arg(what);
    if (outcome.gaveUpOnError) return Tr("%1 ran to its end, past an error.").arg(what);
    return Tr("%1 is done.").arg(what);
}
} // namespace

// The progress still in the mailbox is shown first, so that the job's last reports can never
// land on the idle dialog after it. A job that ends while the user looks elsewhere says so.
// The job's last disk is offered for ejecting once the dialog is idle, and never when the
// program ends with the job.
void WindowBridge::OnJobFinished() {
    std::string flushed, left;
    bool resumable = false;
    {
        std::lock_guard lock(mutex_);
        flushed = std::exchange(flushed_, std::string());
        left = std::exchange(leftBehind_, std::string());
        resumable = std::exchange(resumable_, false);
    }
    const QString leftBehind =
        left.empty() ? QString() : LeftBehindText(left, resumable, jobs_.LastDescription().kind);
    RunOnWindowThread([&] {
        Drain();
        if (dialog_) dialog_->ShowIdle();
        sleepLock_->Release();
        if (frame_ && !frame_->isActiveWindow()) {
            QApplication::alert(frame_);
            NotifyDesktop(QStringLiteral("Ravelin"),
                          JobEnding(jobs_.LastDescription(), jobs_.LastOutcome(), leftBehind),
                          sessionBus_);
        }
    });
    // No box could say it while the job ran on from its Stop; the idle window says it now.
    if (!leftBehind.isEmpty() && !jobs_.QuitWhenDone() && dialog_)
        QMetaObject::invokeMethod(
            dialog_.data(),
            [this, text = "   " + leftBehind.toStdString() + " \t"] {
                if (dialog_)
                    OpenMessageBox(dialog_, text, "Ravelin",
                                   BoxStyle::Ok | BoxStyle::InformationIcon, [](Answer) {});
            },
            Qt::QueuedConnection);
    if (!flushed.empty() && !jobs_.QuitWhenDone() && dialog_)
        QMetaObject::invokeMethod(
            dialog_.data(), [this, flushed] { OfferEjectAfterJob(flushed); }, Qt::QueuedConnection);
}

void WindowBridge::UseBuses(const QDBusConnection& session, const QDBusConnection& system) {
    sessionBus_ = session;
    systemBus_ = system;
    sleepLock_ = std::make_unique<SleepInhibitor>(system);
}

void WindowBridge::MarkInputError(InputField field) {
    RunOnWindowThread([&] {
        if (dialog_) dialog_->MarkInputError(field);
    });
}

} // namespace ravelin
