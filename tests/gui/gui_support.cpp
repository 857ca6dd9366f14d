// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/gui/gui_support.h"

#include "core/job/message_style.h"
#include "gui/answer_dialog.h"
#include "gui/dialog_values.h"
#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/prompt_dialog.h"
#include "gui/window_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <thread>

namespace ravelin::test {

namespace {
// Drives a real window from the thread that owns it, so SpinUntil runs the event loop while it
// waits instead of blocking. Timers with a period of PollMs fire inside those loops, a modal
// dialog's own loop included, and answer what has appeared from a queue the test filled
// beforehand. HoldingWindow stands between the worker and the window and can stop the worker in a
// gauge report, which gives the test a fixed state to look at. The fixture ties this together: it
// builds the window, fills it only after the command line has gone in, and lets the job end before
// the window is destroyed.
constexpr int PollMs = 5;
} // namespace

::testing::AssertionResult SpinUntil(std::string_view what, const std::function<bool()>& done) {
    return WaitFor(what, done, WaitLimit, SpinOnce);
}

void SpinOnce() {
    // PollMs caps the time spent on a busy queue; with nothing pending the call returns at once,
    // so this is not a sleep.
    QApplication::processEvents(QEventLoop::AllEvents, PollMs);
}

void Settle() {
    // Handling one event can post another, so a single pass may leave follow-up work behind. A
    // longer chain needs SpinUntil with a condition.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

QMessageBox* VisibleMessageBox() {
    return VisibleTopLevel<QMessageBox>();
}

// selectFile() would be no answer: it leaves the name box alone while the box has the focus,
// which the box gets once the picker's window is active, early or late as the platform delivers
// that. The picker then takes the folder shown for the answer and stays open.
bool Pick(QFileDialog* picker, const std::filesystem::path& path) {
    // Qt's widget-based picker gives its name box this object name. A native platform dialog has
    // no such child, and the picker is then rejected so that its loop still ends.
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        ADD_FAILURE() << "the picker has no name box";
        picker->reject();
        return false;
    }
    // The name typed below is bare and is taken relative to the folder shown, so both are needed:
    // /tmp/t/a.zip becomes folder /tmp/t and name a.zip.
    picker->setDirectory(QString::fromStdString(path.parent_path().string()));
    name->setText(QString::fromStdString(path.filename().string()));
    // Protected in QFileDialog, public in QDialog; either way the picker's own accept runs.
    static_cast<QDialog*>(picker)->accept();
    // accept() returns nothing, and a picker that refuses the name simply stays open, so
    // visibility is the only sign of success.
    if (!picker->isVisible()) return true;
    ADD_FAILURE() << "the picker did not take " << path << " and holds "
                  << picker->selectedFiles().join(", ").toStdString();
    picker->reject();
    return false;
}

BoxAnswerer::BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(PollMs);
}

void BoxAnswerer::AnswerWith(int id, std::function<void()> before) {
    queue_.push_back({0, id, std::move(before)});
}

void BoxAnswerer::AnswerPrompt(int kind, int button, std::function<void()> before) {
    queue_.push_back({kind, button, std::move(before)});
}

void BoxAnswerer::Poll() {
    if (QMessageBox* box = VisibleMessageBox()) AnswerBox(box);
    if (AnswerDialog* box = VisibleTopLevel<AnswerDialog>()) AnswerBox(box);
    if (PromptDialog* ask = VisibleTopLevel<PromptDialog>()) AnswerAsk(ask);
}

// On a mismatch the queue stays as it was: with a box queued and a prompt of kind 4 appearing, the
// test fails, the prompt gets no answer and Pending() remains 1. With an empty queue the event is
// only counted, and the test has to check Unexpected() itself.
std::optional<BoxAnswerer::Queued> BoxAnswerer::Take(int kind) {
    if (queue_.empty() || queue_.front().kind != kind) {
        ++unexpected_;
        if (!queue_.empty())
            ADD_FAILURE() << "expected " << (queue_.front().kind ? "a prompt of kind " : "a box")
                          << (queue_.front().kind ? std::to_string(queue_.front().kind) : "")
                          << ", got " << (kind ? "a prompt of kind " : "a box")
                          << (kind ? std::to_string(kind) : "");
        return std::nullopt;
    }
    // Taken off the queue before it is used, so its `before` may queue further answers.
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    return next;
}

void BoxAnswerer::AnswerBox(QMessageBox* box) {
    if (box->property("answered").toBool()) return;
    // The mark stays on the widget. A box still visible at a later tick would otherwise be
    // answered twice and use up the answer meant for the next one.
    box->setProperty("answered", true);
    SeenBox seen;
    seen.text = box->text().toStdString();
    seen.caption = box->windowTitle().toStdString();
    seen.style = box->property("boxStyle").toUInt();
    std::optional<Queued> next = Take(0);
    seen.answer = next ? next->id : GiveUpButton(seen.style);
    // At this point Pending() no longer counts the answer, while Seen() does not yet list the box
    // and the box is still open. A test that needs the box gone must wait for that too, not only
    // for Pending() to reach 0.
    if (next && next->before) next->before();
    seen_.push_back(seen);
    for (QAbstractButton* button : box->buttons()) {
        if (button->property("answerId").toInt() == seen.answer) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "the box \"" << seen.text << "\" has no button " << seen.answer;
    box->reject();
}

void BoxAnswerer::AnswerBox(AnswerDialog* box) {
    if (box->property("answered").toBool()) return;
    box->setProperty("answered", true);
    SeenBox seen;
    seen.text = box->TextLabel()->text().toStdString();
    seen.caption = box->windowTitle().toStdString();
    seen.style = box->Style();
    std::optional<Queued> next = Take(0);
    seen.answer = next ? next->id : GiveUpButton(seen.style);
    if (next && next->before) next->before();
    seen_.push_back(seen);
    // The buttons are found among the child widgets and matched by their answerId property, as for
    // a QMessageBox.
    for (QPushButton* button : box->findChildren<QPushButton*>()) {
        if (button->property("answerId").toInt() == seen.answer) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "the box \"" << seen.text << "\" has no button " << seen.answer;
    box->close();
}

void BoxAnswerer::AnswerAsk(PromptDialog* ask) {
    if (ask->property("answered").toBool()) return;
    ask->setProperty("answered", true);
    SeenBox seen;
    seen.kind = static_cast<int>(ask->Kind());
    seen.caption = ask->windowTitle().toStdString();
    for (int line = 1; line <= 3; ++line)
        if (QLabel* label = ask->Line(line)) seen.lines.push_back(label->text().toStdString());
    seen.name = ask->NameField()->text().toStdString();
    std::optional<Queued> next = Take(seen.kind);
    seen.answer = next ? next->id : 2;
    if (next && next->before) next->before();
    seen_.push_back(seen);
    // Prompt buttons are found by object name, so answer 1 clicks "control1". An unforeseen prompt
    // gets 2.
    auto* button = ask->findChild<QPushButton*>(QStringLiteral("control%1").arg(seen.answer));
    if (!button) {
        ADD_FAILURE() << "the prompt of kind " << seen.kind << " has no button " << seen.answer;
        ask->Command(2);
        return;
    }
    button->click();
}

// The deadline is set once, here, and covers all attempts together.
Repeatedly::Repeatedly(std::string what, std::function<bool()> act, std::source_location where)
    : what_(std::move(what)), act_(std::move(act)), where_(where),
      end_(std::chrono::steady_clock::now() + WaitLimit) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (done_) return;
        // Stop first: the act may run a modal loop of its own.
        timer_.stop();
        done_ = act_();
        if (done_) return;
        // Checked after the act, so the act gets at least one try however late the first tick
        // comes.
        if (std::chrono::steady_clock::now() < end_) {
            timer_.start(PollMs);
            return;
        }
        // Reported at the place that created this object, since a line in this file would not tell
        // which test waited.
        ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line()))
            << TimedOut(what_, WaitLimit).message();
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            modal->reject();
    });
    timer_.start(PollMs);
}

HoldingWindow::HoldingWindow(FrontEnd& real) : real_(real) {
    InstallFrontEnd(this);
}

// A test that failed half-way must not leave a worker held, nor one inside this object.
HoldingWindow::~HoldingWindow() {
    // The order matters. The held worker is released first, then the real front end is put back so
    // that new reports go past this object, and only then is inside_ awaited, because a worker
    // still in SetGauge uses the mutex and the condition that are about to be destroyed.
    Release();
    InstallFrontEnd(&real_);
    if (const ::testing::AssertionResult left = WaitFor(
            "the worker to leave the held report", [this] { return inside_ == 0; }, WaitLimit,
            [] { std::this_thread::yield(); });
        !left)
        EndHungTest(left);
}

// Clearing both flags lets one object hold several times. A Release() made before this call does
// not count for the new hold.
void HoldingWindow::HoldWhen(std::function<bool(const std::string&, int)> when) {
    std::lock_guard lock(mutex_);
    when_ = std::move(when);
    held_ = false;
    released_ = false;
}

void HoldingWindow::HoldWhenStatusHas(const std::string& part) {
    HoldWhen([part](const std::string& status, int) { return status.find(part) != status.npos; });
}

// Stays true after Release(), until the next HoldWhen().
bool HoldingWindow::Held() {
    std::lock_guard lock(mutex_);
    return held_;
}

void HoldingWindow::Release() {
    {
        std::lock_guard lock(mutex_);
        // The flag persists, so a release that comes before the worker reaches its hold lets it
        // straight through.
        released_ = true;
    }
    changed_.notify_all();
}

void HoldingWindow::SetStatusText(const std::string& text) {
    real_.SetStatusText(text);
    // Locked only after the real call, so a slow front end cannot block Held() or Release(). The
    // text is kept because SetGauge is given only the number.
    std::lock_guard lock(mutex_);
    status_ = text;
}

void HoldingWindow::SetGauge(int percent) {
    ++inside_;
    // Forwarded before the hold, so the window can show the very report the worker is held in.
    real_.SetGauge(percent);
    {
        std::unique_lock lock(mutex_);
        // The condition runs with the mutex locked, so it must not call Held(), Release() or
        // HoldWhen() on this object.
        if (when_ && !held_ && when_(status_, percent)) {
            held_ = true;
            when_ = nullptr;
            // The wait gives up the mutex, which lets the test call Held() and Release()
            // meanwhile. Past the limit the test fails and the worker goes on.
            if (!changed_.wait_for(lock, WaitLimit, [this] { return released_; }))
                ADD_FAILURE()
                    << TimedOut("the test to let the held worker go", WaitLimit).message();
        }
    }
    // Last, and outside the lock: once this reaches 0 the destructor may finish and take the mutex
    // with it.
    --inside_;
}

void WindowFixture::SetUp() {
    JobFixture::SetUp();
    TransferRecord = DialogValues{};
    app = std::make_unique<WindowApp>();
    dialog = app->Dialog();
    frame = app->MainFrame();
    frame->show();
    Settle();
}

void WindowFixture::RestartWith(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    // The old window goes before the new one is built, so two never exist together. Until they are
    // set again below, dialog and frame point to destroyed widgets.
    app.reset();
    TransferRecord = DialogValues{};
    app = std::make_unique<WindowApp>(ReadCommandLine(static_cast<int>(argv.size()), argv.data()));
    dialog = app->Dialog();
    frame = app->MainFrame();
    frame->show();
    WaitForAutoStart();
}

void WindowFixture::TearDown() {
    // An EXPECT, so that the rest of the teardown runs even after a timeout. The app must outlive
    // the job, which reports to its window.
    EXPECT_TRUE(SpinUntil("the job's end, at the end of the test",
                          [this] { return !app->Jobs().Running(); }));
    Settle();
    app.reset();
    JobFixture::TearDown();
}

void WindowFixture::WaitForAutoStart() {
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(SpinUntil("the command line to go into the dialog",
                          [this] { return !dialog->AutoStartPending(); }));
}

void WindowFixture::Fill(const std::filesystem::path& file, const std::filesystem::path& folder,
                         const std::string& size, bool removeSource, bool checksums) {
    // A command line arriving later would overwrite the values set below.
    WaitForAutoStart();
    static_cast<QLineEdit*>(dialog->Control(201))->setText(QString::fromStdString(file.string()));
    static_cast<QLineEdit*>(dialog->Control(202))->setText(QString::fromStdString(folder.string()));
    auto* sizeBox = static_cast<QComboBox*>(dialog->Control(107));
    // The match is exact and case-sensitive, so "floppy" would not select an entry "Floppy". With
    // no match the result is -1, and the text is typed in as a user would.
    const int entry = sizeBox->findText(QString::fromStdString(size));
    if (entry >= 0)
        sizeBox->setCurrentIndex(entry);
    else
        sizeBox->setEditText(QString::fromStdString(size));
    static_cast<QCheckBox*>(dialog->Control(301))->setChecked(removeSource);
    static_cast<QCheckBox*>(dialog->Control(302))->setChecked(checksums);
}

void WindowFixture::Click(int id) {
    // click() does nothing on a disabled button, so a click that has no effect raises no failure
    // here.
    static_cast<QPushButton*>(dialog->Control(id))->click();
}

void WindowFixture::Press(int key, QWidget* target) {
    QTest::keyClick(target ? target : dialog, static_cast<Qt::Key>(key));
}

void WindowFixture::WaitForIdle() {
    ASSERT_TRUE(SpinUntil("the job's end", [this] { return !app->Jobs().Running(); }));
    // The job can be over while calls it posted are still waiting to run.
    Settle();
}

void WindowFixture::ExpectShown(const QString& status, const QString& caption, int gauge) {
    if (SpinUntil("the progress to show",
                  [&] { return Status() == status && Caption() == caption && Gauge() == gauge; }))
        return;
    // The timeout alone does not fail the test. These checks read the window again and show which
    // of the three values differs.
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(Caption(), caption);
    EXPECT_EQ(Gauge(), gauge);
}

void WindowFixture::ExpectIdle() const {
    EXPECT_EQ(Text(101), "&Split");
    EXPECT_EQ(Text(106), "&Merge");
    EXPECT_EQ(Text(108), "&Verify");
    for (int id : {101, 106, 108, 102, 103, 104, 105, 107, 301, 302})
        EXPECT_TRUE(Enabled(id)) << "control " << id;
    EXPECT_FALSE(static_cast<QLineEdit*>(dialog->Control(201))->isReadOnly());
    EXPECT_FALSE(static_cast<QLineEdit*>(dialog->Control(202))->isReadOnly());
    EXPECT_EQ(dialog->Gauge()->BackgroundRole(), QPalette::Button);
    EXPECT_EQ(Gauge(), 0);
    EXPECT_EQ(Status(), "");
    EXPECT_EQ(Caption(), "Ravelin");
    EXPECT_FALSE(app->Jobs().Running());
    EXPECT_TRUE(dialog->CanClose());
}

void WindowFixture::ExpectBusy(Direction direction) const {
    // Split, Merge and Verify: the pressed one reads Stop, the others wait.
    const int jobs[] = {101, 106, 108};
    // The direction's value is the index, so the array must keep the order of the enum: value 1
    // picks 106.
    const int pressed = jobs[static_cast<int>(direction)];
    EXPECT_EQ(Text(pressed), "&Stop");
    EXPECT_TRUE(Enabled(pressed));
    for (int other : jobs)
        if (other != pressed) {
            EXPECT_FALSE(Enabled(other)) << "control " << other;
        }
    // Quit stays enabled during a job, because it asks before it ends anything.
    EXPECT_TRUE(Enabled(103));
    for (int id : {102, 104, 105, 107, 301, 302})
        EXPECT_FALSE(Enabled(id)) << "control " << id;
    EXPECT_TRUE(static_cast<QLineEdit*>(dialog->Control(201))->isReadOnly());
    EXPECT_TRUE(static_cast<QLineEdit*>(dialog->Control(202))->isReadOnly());
    EXPECT_EQ(dialog->Gauge()->BackgroundRole(), QPalette::Light);
    EXPECT_FALSE(dialog->CanClose());
}

std::filesystem::path WindowFixture::MakeSource(std::size_t size) const {
    const std::filesystem::path source = dir / "big.zip";
    WriteFile(source, PatternBytes(size));
    return source;
}

// Button texts come back with their mnemonic mark, as in "&Split". A control of none of these
// types gives an empty string.
QString WindowFixture::Text(int id) const {
    QWidget* control = dialog->Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    return {};
}

bool WindowFixture::Enabled(int id) const {
    return dialog->Control(id)->isEnabled();
}
QString WindowFixture::Caption() const {
    return frame->windowTitle();
}
QString WindowFixture::Status() const {
    return Text(401);
}
int WindowFixture::Gauge() const {
    return dialog->Gauge()->Value();
}

} // namespace ravelin::test
