// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/front_end.h"
#include "core/job/message_style.h"
#include "gui/main_dialog.h"
#include "gui/window_app.h"
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

class QFileDialog;
class QWidget;

namespace ravelin {
class AnswerDialog;
class PromptDialog;
} // namespace ravelin

// So that a failed check shows the text, not its bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace ravelin::test {

// Runs the window thread's event loop until `done` holds. The bound (WaitLimit) is only there
// so that a deadlock fails the test, naming `what` it waited for, instead of hanging it; nothing
// here measures time.
[[nodiscard]] ::testing::AssertionResult SpinUntil(std::string_view what,
                                                   const std::function<bool()>& done);
// One turn of the window thread's event loop, for a wait that runs it while it waits.
void SpinOnce();
// Lets every call already posted to the window thread run.
void Settle();

// A message box or a prompt dialog as the user saw it, and the answer given.
struct SeenBox {
    int kind = 0; // 0 for a message box, else the prompt dialog's kind (3, 4 or 5)
    std::string text;
    std::string caption;
    BoxStyle style = BoxStyle::Ok;
    std::vector<std::string> lines; // a prompt's set-up texts, in the order of its lines
    std::string name;               // the name a prompt proposed in its edit field
    Answer answer{};
};

// Answers message boxes and prompt dialogs as they appear, whether opened by a worker or run
// modally on the window thread, from one queue, so that a test states the order of the whole
// conversation. A box or prompt with no queued answer, or not the one queued next, gets its
// give-up button and is counted as unexpected.
class BoxAnswerer {
  public:
    BoxAnswerer();
    // An answer id (Answer::Ok…) for the next message box. `before` runs while the box is still
    // open, just before it is answered.
    void AnswerWith(int id, std::function<void()> before = {});
    // A button (1 the default one, 2 the other) for the next prompt, of this kind.
    void AnswerPrompt(int kind, int button, std::function<void()> before = {});
    std::vector<SeenBox> Seen() const { return seen_; }
    int Unexpected() const { return unexpected_; }
    int Pending() const { return static_cast<int>(queue_.size()); }

  private:
    void Poll();
    void AnswerBox(QMessageBox* box);
    void AnswerBox(AnswerDialog* box);
    void AnswerAsk(PromptDialog* ask);
    struct Queued {
        int kind; // 0 for a message box
        int id;
        std::function<void()> before;
    };
    // The answer queued for what has just appeared, or none when it was not foreseen.
    std::optional<Queued> Take(int kind);
    QTimer timer_;
    std::deque<Queued> queue_;
    std::vector<SeenBox> seen_;
    int unexpected_ = 0;
};

// The visible message box, if any.
QMessageBox* VisibleMessageBox();

// Answers an open file picker as a user does who goes to the folder of `path`, types its name
// into the name box and presses Enter. True when the picker took it and closed; otherwise the
// test fails and the picker is cancelled, so that its loop ends.
bool Pick(QFileDialog* picker, const std::filesystem::path& path);

// Calls `act` from the event loop, again and again, until it returns true: for dialogs that
// run modally on the window thread and must be answered from inside their own loop. Past the
// wait limit the test fails, naming `what`, and the open modal dialog is rejected, so that the
// loop that runs it ends instead of waiting for good.
class Repeatedly {
  public:
    Repeatedly(std::string what, std::function<bool()> act,
               std::source_location where = std::source_location::current());
    bool Done() const { return done_; }

  private:
    QTimer timer_;
    std::string what_;
    std::function<bool()> act_;
    std::source_location where_;
    std::chrono::steady_clock::time_point end_;
    bool done_ = false;
};

// A visible top-level widget of type W, or null.
template <class W> W* VisibleTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<W*>(widget); found && widget->isVisible()) return found;
    return nullptr;
}

// Passes every call on to the front end it wraps, and can hold the worker inside one gauge
// report (the workers report after every block, status first, gauge last) until the test
// lets it go. Installed while it lives.
class HoldingWindow : public FrontEnd {
  public:
    explicit HoldingWindow(FrontEnd& real);
    ~HoldingWindow() override;

    // Hold at the first gauge report for which `when` is true, given the latest status text
    // and the gauge value (once).
    void HoldWhen(std::function<bool(const std::string& status, int gauge)> when);
    void HoldWhenStatusHas(const std::string& part);
    bool Held();
    void Release();

    Answer ShowMessage(const std::string& t, const std::string& c, BoxStyle s) override {
        return real_.ShowMessage(t, c, s);
    }
    PromptReply RunPrompt(const PromptRequest& d) override { return real_.RunPrompt(d); }
    void SetStatusText(const std::string& text) override;
    void SetCaption(const std::string& c) override { real_.SetCaption(c); }
    void SetGauge(int percent) override;
    void SetBusy(bool b) override { real_.SetBusy(b); }
    void ShowJobRunning(Direction d) override { real_.ShowJobRunning(d); }
    void LeftBehind(const std::string& t, bool r) override { real_.LeftBehind(t, r); }
    void OnJobFinished() override { real_.OnJobFinished(); }
    void MarkInputError(InputField f) override { real_.MarkInputError(f); }

  private:
    FrontEnd& real_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<bool(const std::string&, int)> when_;
    std::string status_;
    bool held_ = false;
    bool released_ = false;
    std::atomic<int> inside_{0};
};

// A fresh window for every test, over a temporary folder, its jobs run by the window's runner; at
// the end the test waits for its job to be over before the window goes.
class WindowFixture : public JobFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A new window started, as from a desktop, with the command line `words` (the program's
    // name first) and no dialog values kept from before; returns once the command line has gone
    // into the dialog.
    void RestartWith(const std::vector<std::string>& words);
    // Waits until the command line has gone into the dialog.
    void WaitForAutoStart();
    // Fills the dialog as a user would.
    void Fill(const std::filesystem::path& file, const std::filesystem::path& folder,
              const std::string& size, bool removeSource = false, bool checksums = false);
    void Click(int id);
    void Press(int key, QWidget* target = nullptr);
    // Waits until no job runs and everything the worker posted has been shown.
    void WaitForIdle();
    // Waits until the window shows this progress: it looks for new reports once a frame, so
    // the latest one can take that long to appear.
    void ExpectShown(const QString& status, const QString& caption, int gauge);
    // What a user sees of an idle dialog: the buttons back, every input enabled and
    // editable, the gauge at 0, no status and the plain caption.
    void ExpectIdle() const;
    // The busy look of a split or a merge.
    void ExpectBusy(Direction direction) const;
    // A source file "big.zip" of patterned bytes in the test's folder.
    std::filesystem::path MakeSource(std::size_t size) const;

    QString Text(int id) const;
    bool Enabled(int id) const;
    QString Caption() const;
    QString Status() const;
    int Gauge() const;

    // The window's own runner, which its buttons start jobs through.
    OperationControl& Runner() override { return app->Jobs(); }

    std::unique_ptr<WindowApp> app;
    MainDialog* dialog = nullptr;
    QWidget* frame = nullptr;
};

} // namespace ravelin::test
