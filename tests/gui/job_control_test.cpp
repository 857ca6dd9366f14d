// SPDX-License-Identifier: GPL-3.0-or-later
// Jobs run through the real dialog: the buttons, the busy look, Stop, Quit, Escape and Enter,
// the unattended start, and the hand-over of progress from the worker.
#include "core/control/command_line.h"
#include "core/control/operation_control.h"
#include "core/job/message_style.h"
#include "gui/main_dialog.h"
#include "gui/progress_gauge.h"
#include "gui/window_app.h"
#include "gui/window_bridge.h"
#include "tests/gui/gui_support.h"
#include "tests/support/box_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

const std::string QuitText =
    "    Do you really wish to quit the program \t\n    without finishing the current "
    "operation? \t";

class JobControlTest : public WindowFixture {
  protected:
    std::string FragmentsJoined(const fs::path& folder, int count, int width) {
        std::string joined;
        for (int i = 1; i <= count; ++i) {
            std::string n = std::to_string(i);
            n.insert(0, width - static_cast<int>(n.size()), '0');
            joined += ReadFile(folder / ("big.zip." + n));
        }
        return joined;
    }

    // Splits `source` into 64 KiB fragments with checksums in dir/frag from the dialog, then
    // removes it, as a merge or verify from the dialog finds it: false where the split failed.
    bool SplitAndRemove(const fs::path& source) {
        Fill(source, dir / "frag", "64", false, true);
        Click(101);
        WaitForIdle();
        if (!Completed()) return false;
        fs::remove(source);
        return true;
    }

    BoxAnswerer boxes;
};

TEST_F(JobControlTest, SplitFromTheDialogCutsTheFileAndComesBackIdle) {
    const fs::path source = MakeSource(5 * 65536 + 100);
    Fill(source, dir / "frag", "64", false, true);
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  3");
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    // The held report is the latest one, and it is what the window shows.
    ExpectShown("Total:  320 KB    Processed: 192 KB\nCurrent fragment  3   of  6",
                "Ravelin  -  59%", 59);
    ExpectBusy(Direction::Split);
    holding.Release();
    WaitForIdle();

    ExpectIdle();
    EXPECT_EQ(boxes.Unexpected(), 0);
    EXPECT_EQ(FragmentsJoined(dir / "frag", 6, 1), ReadFile(source));
    EXPECT_TRUE(fs::exists(dir / "frag" / "big.zip.tal"));
    // The dialog shows the values the job was started with.
    EXPECT_EQ(Text(201).toStdString(), source.string());
    EXPECT_EQ(Text(202).toStdString(), (dir / "frag").string());
    EXPECT_EQ(Text(107), "64");
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(302))->isChecked());
    EXPECT_FALSE(static_cast<QCheckBox*>(dialog->Control(301))->isChecked());
}

// A split with a size that is no size: the message, no job, and the dialog idle again.
struct BadSizeCase {
    const char* name;
    const char* size;
};

void PrintTo(const BadSizeCase& c, std::ostream* os) {
    *os << c.name;
}

const BadSizeCase BadSizeCases[] = {
    {"LowerCaseFloppy", "floppy"},
    {"Empty", ""},
    {"Zero", "0"},
    {"Word", "abc"},
};

class BadSizeTest : public JobControlTest, public ::testing::WithParamInterface<BadSizeCase> {};

TEST_P(BadSizeTest, SplitShowsTheSizeMessageAndStartsNothing) {
    Fill(MakeSource(1000), dir / "frag", GetParam().size);
    boxes.AnswerWith(Answer::Ok);
    Click(101);
    ASSERT_TRUE(SpinUntil("every queued box to be answered", [&] { return boxes.Pending() == 0; }));
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, BadSizeText);
    EXPECT_EQ(boxes.Seen()[0].caption, ErrorBoxCaption);
    EXPECT_EQ(boxes.Seen()[0].style, BoxStyle::Ok | BoxStyle::StopIcon);
    EXPECT_FALSE(fs::exists(dir / "frag"));
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Sizes, BadSizeTest, ::testing::ValuesIn(BadSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A merge takes no size from the dialog: whatever the size box holds, unless it is exactly
// "Floppy", the fragments are joined from the folder, with no disk prompt, and verified.
struct FolderMergeCase {
    const char* name;
    const char* size;
};

void PrintTo(const FolderMergeCase& c, std::ostream* os) {
    *os << c.name;
}

const FolderMergeCase FolderMergeCases[] = {
    {"Size", "64"}, {"OtherSize", "1024"},         {"EmptySize", ""},
    {"Zero", "0"},  {"LowerCaseFloppy", "floppy"},
};

class FolderMergeTest : public JobControlTest,
                        public ::testing::WithParamInterface<FolderMergeCase> {};

TEST_P(FolderMergeTest, JoinsTheSplitFragmentsAndShowsTheCheckResult) {
    const fs::path source = MakeSource(5 * 65536 + 100);
    const std::string bytes = ReadFile(source);
    ASSERT_TRUE(SplitAndRemove(source)) << "the split before the merge failed";

    Fill(source, dir / "frag", GetParam().size, false, true);
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  3");
    Click(106);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    ExpectShown("Total:  320 KB    Processed: 192 KB\nCurrent fragment  3   of  6",
                "Ravelin  -  59%", 59);
    ExpectBusy(Direction::Merge);
    boxes.AnswerWith(Answer::Ok);
    holding.Release();
    WaitForIdle();

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].kind, 0);
    EXPECT_EQ(boxes.Seen()[0].text, ChecksumsAndSha256Equal);
    EXPECT_EQ(boxes.Seen()[0].caption, "Check result");
    EXPECT_EQ(boxes.Seen()[0].style, BoxStyle::Ok | BoxStyle::InformationIcon);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(ReadFile(source), bytes);
    EXPECT_EQ(FragmentsJoined(dir / "frag", 6, 1), bytes) << "the fragments were touched";
    EXPECT_EQ(Text(107).toStdString(), GetParam().size);
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Sizes, FolderMergeTest, ::testing::ValuesIn(FolderMergeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Verify from the dialog: its button turns into Stop while it runs, Split and Merge wait, and
// a Stop asked for with it is the job's Stop question.
TEST_F(JobControlTest, VerifyButtonChecksTheSetAndTurnsIntoStopWhileItRuns) {
    const fs::path source = MakeSource(5 * 65536 + 100);
    ASSERT_TRUE(SplitAndRemove(source)) << "the split before the verify failed";

    for (const Answer stopAnswer : {Answer::No, Answer::Yes}) {
        SCOPED_TRACE(stopAnswer == Answer::Yes ? "stopped" : "not stopped");
        const std::size_t before = boxes.Seen().size();
        HoldingWindow holding(Window());
        holding.HoldWhenStatusHas("fragment  3");
        Click(108);
        ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
        ExpectBusy(Direction::Verify);
        boxes.AnswerWith(stopAnswer, [&] { holding.Release(); });
        if (stopAnswer == Answer::No) boxes.AnswerWith(Answer::Ok);
        Click(108); // it reads "&Stop" now
        WaitForIdle();

        const std::vector<SeenBox> seen = boxes.Seen();
        ASSERT_EQ(seen.size() - before, stopAnswer == Answer::No ? 2u : 1u);
        EXPECT_EQ(seen[before].text, StopQuestion);
        if (stopAnswer == Answer::No) {
            EXPECT_EQ(seen[before + 1].text, "   All 6 fragments are present and intact. \t");
            EXPECT_EQ(seen[before + 1].caption, "Check result");
        }
        EXPECT_EQ(boxes.Unexpected(), 0);
        EXPECT_EQ(Completed(), stopAnswer == Answer::No);
        EXPECT_FALSE(fs::exists(source)); // a verify writes nothing
        ExpectIdle();
    }
}

// A merge stopped in the window says, once it has ended, what its target holds and that the
// same merge goes on with the Resume answer; started again, that answer finishes it.
TEST_F(JobControlTest, AStoppedMergeSaysWhatTheTargetHoldsAndResumeFinishesIt) {
    const fs::path source = MakeSource(5 * 65536 + 100);
    const std::string bytes = ReadFile(source);
    ASSERT_TRUE(SplitAndRemove(source)) << "the split before the merge failed";

    Fill(source, dir / "frag", "64", false, true);
    {
        HoldingWindow holding(Window());
        holding.HoldWhenStatusHas("fragment  3");
        Click(106);
        ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
        boxes.AnswerWith(Answer::Yes, [&] { holding.Release(); });
        boxes.AnswerWith(Answer::Ok);
        Click(106); // it reads "&Stop" now
        WaitForIdle();
        ASSERT_TRUE(SpinUntil("every box to be answered", [&] { return boxes.Pending() == 0; }));
    }
    std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 2u); // the Stop question, then what is where
    EXPECT_EQ(seen[0].text, StopQuestion);
    EXPECT_THAT(seen[1].text,
                ::testing::MatchesRegex("   Stopped: " + source.string() +
                                        " holds fragments 1 to [3-5] of big.zip\\. To go on, "
                                        "start the same merge again and answer Resume\\. \t"));
    EXPECT_EQ(seen[1].caption, "Ravelin");
    EXPECT_EQ(seen[1].style, BoxStyle::Ok | BoxStyle::InformationIcon);
    EXPECT_FALSE(Completed());
    ExpectIdle();

    boxes.AnswerWith(Answer::Resume);
    boxes.AnswerWith(Answer::Ok);
    Click(106);
    WaitForIdle();
    ASSERT_TRUE(SpinUntil("every box to be answered", [&] { return boxes.Pending() == 0; }));
    seen = boxes.Seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_THAT(seen[2].text, ::testing::HasSubstr("of a merge that did not finish: replace it, "
                                                   "or resume the merge?"));
    EXPECT_EQ(seen[3].text, ChecksumsAndSha256Equal);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(ReadFile(source), bytes);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// A merge that stopped at a missing fragment: started again once the fragment is there, the
// window asks as for an interrupted merge, and its Resume goes on from the gap to the file that
// was split, in the same target.
TEST_F(JobControlTest, AMergeLeftAtAGapGoesOnWithTheWindowsResume) {
    const fs::path source = MakeSource(5 * 65536 + 100);
    const std::string bytes = ReadFile(source);
    ASSERT_TRUE(SplitAndRemove(source)) << "the split before the merge failed";
    fs::rename(dir / "frag" / "big.zip.3", dir / "later");

    Fill(source, dir / "frag", "64", false, false);
    boxes.AnswerWith(Answer::Ok);
    Click(106);
    WaitForIdle();
    ASSERT_TRUE(SpinUntil("every box to be answered", [&] { return boxes.Pending() == 0; }));
    ASSERT_FALSE(boxes.Seen().empty());
    EXPECT_EQ(boxes.Seen()[0].text, "   The file fragment No 3 is missing: \t\n   the fragments "
                                    "after it were not joined. \t");
    ASSERT_EQ(fs::file_size(source), 2u * 65536);
    struct stat was {};
    ::stat(source.c_str(), &was);

    fs::rename(dir / "later", dir / "frag" / "big.zip.3");
    const std::size_t before = boxes.Seen().size();
    boxes.AnswerWith(Answer::Resume);
    Click(106);
    WaitForIdle();
    ASSERT_TRUE(SpinUntil("every box to be answered", [&] { return boxes.Pending() == 0; }));
    const std::vector<SeenBox> seen = boxes.Seen();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_THAT(seen[before].text, ::testing::HasSubstr("holds fragments 1 to 2 \t\n   of a "
                                                        "merge that did not finish"));
    EXPECT_TRUE(Completed());
    EXPECT_EQ(ReadFile(source), bytes);
    struct stat now {};
    ::stat(source.c_str(), &now);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(boxes.Unexpected(), 0);
}

// The size box's text is read as a leading number: "64abc" and " 16" are sizes.
TEST_F(JobControlTest, SizeTextIsReadAsALeadingNumber) {
    struct Case {
        const char* text;
        unsigned kb;
        const char* first; // the fragment numbers are as wide as the count needs
    };
    for (const Case& c : {Case{"64abc", 64, "big.zip.1"}, Case{" 16", 16, "big.zip.01"}}) {
        const fs::path source = MakeSource(3 * 65536);
        fs::remove_all(dir / "frag");
        Fill(source, dir / "frag", c.text);
        Click(101);
        WaitForIdle();
        EXPECT_EQ(fs::file_size(dir / "frag" / c.first), c.kb * 1024u) << c.text;
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

// Stop while the worker copies: the worker is held between two blocks, the Stop button asks,
// and the worker meets the answer at its next stop check.
struct StopCase {
    const char* name;
    Answer answer;
    bool completes;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopTest : public JobControlTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, StopWhileCopyingHoldsTheWorkerUntilTheAnswerDecides) {
    const StopCase& c = GetParam();
    const fs::path source = MakeSource(8 * 65536);
    Fill(source, dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  2");
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    // Let the worker go on while the question is open: it must wait at its next stop check.
    boxes.AnswerWith(c.answer, [&] {
        EXPECT_TRUE(Control().confirmationOpen);
        holding.Release();
    });
    // A stopped split then says what the folder holds.
    if (!c.completes) boxes.AnswerWith(Answer::Ok);
    Click(101); // it reads "&Stop" now
    WaitForIdle();
    ASSERT_TRUE(SpinUntil("every box to be answered", [&] { return boxes.Pending() == 0; }));

    ASSERT_EQ(boxes.Seen().size(), c.completes ? 1u : 2u);
    EXPECT_EQ(boxes.Seen()[0].text, StopQuestion);
    EXPECT_EQ(boxes.Seen()[0].caption, "Stop - Ravelin");
    EXPECT_EQ(boxes.Seen()[0].style, BoxStyle::YesNo | BoxStyle::QuestionIcon);
    if (!c.completes) {
        EXPECT_THAT(boxes.Seen()[1].text,
                    ::testing::MatchesRegex("   Stopped: " + (dir / "frag").string() +
                                            "/? holds fragments 1-[1-7] of big.zip, an incomplete "
                                            "set\\. To go on, start the same split again and "
                                            "answer Resume\\. \t"));
    }
    EXPECT_EQ(Completed(), c.completes);
    EXPECT_FALSE(Control().cancelRequested);
    EXPECT_EQ(fs::exists(dir / "frag" / "big.zip.8"), c.completes);
    if (c.completes) {
        EXPECT_EQ(FragmentsJoined(dir / "frag", 8, 1), ReadFile(source));
    }
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Answers, StopTest,
                         ::testing::Values(StopCase{"Yes", Answer::Yes, false},
                                           StopCase{"No", Answer::No, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JobControlTest, EscapeDuringAJobAsksToStopAndQuitAnsweredNoGoesOn) {
    const fs::path source = MakeSource(4 * 65536);
    Fill(source, dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  1");
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    boxes.AnswerWith(Answer::No);
    Press(Qt::Key_Escape, dialog->Control(201));
    boxes.AnswerWith(Answer::No, [&] { holding.Release(); });
    Click(103);
    WaitForIdle();

    ASSERT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(boxes.Seen()[0].text, StopQuestion);
    EXPECT_EQ(boxes.Seen()[1].text, QuitText);
    EXPECT_EQ(boxes.Seen()[1].caption, "Quit - Ravelin");
    EXPECT_TRUE(Completed());
    EXPECT_EQ(FragmentsJoined(dir / "frag", 4, 1), ReadFile(source));
    ExpectIdle();
}

// Escape and Enter while idle do nothing, whichever control has the focus; Enter during a job
// does nothing either.
TEST_F(JobControlTest, EscapeAndEnterWhileIdleDoNothing) {
    Fill(dir / "a.zip", dir / "frag", "64");
    for (int id : {201, 202, 107, 301, 302, 101, 106, 102, 103, 104, 105}) {
        QWidget* target = dialog->Control(id);
        if (auto* combo = qobject_cast<QComboBox*>(target)) target = combo->lineEdit();
        target->setFocus();
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
            Press(key, target);
        Settle();
        EXPECT_FALSE(Runner().Running()) << "control " << id;
        EXPECT_TRUE(frame->isVisible()) << "control " << id;
    }
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(Text(201).toStdString(), (dir / "a.zip").string());
    EXPECT_EQ(Text(107), "64");
    auto* sizeBox = static_cast<QComboBox*>(dialog->Control(107));
    EXPECT_EQ(sizeBox->count(), 10) << "Enter in the size box added an entry";
    ExpectIdle();
}

TEST_F(JobControlTest, EnterDuringAJobDoesNothing) {
    const fs::path source = MakeSource(4 * 65536);
    Fill(source, dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhen([](const std::string&, int) { return true; });
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    Press(Qt::Key_Return, dialog->Control(202));
    Press(Qt::Key_Enter, dialog->Control(101));
    Settle();
    EXPECT_TRUE(boxes.Seen().empty());
    ExpectBusy(Direction::Split);
    holding.Release();
    WaitForIdle();
    EXPECT_TRUE(Completed());
}

// Between the start and the worker's first report the job already holds the one job slot:
// the relabelled button and Escape ask to stop it, Quit asks, and no second job starts.
TEST_F(JobControlTest, DialogIsBusyFromTheStartOn) {
    Fill(MakeSource(1000), dir / "frag", "64");
    std::function<void()> started;
    int launches = 0;
    // The worker does not run yet: the job stays in its preparing moment.
    app->Jobs().SetWorkerLauncher([&](JobBody, const JobDescription&, std::function<void()> run) {
        started = std::move(run);
        ++launches;
    });
    Click(101);
    Settle();
    EXPECT_EQ(launches, 1);
    ExpectBusy(Direction::Split);
    boxes.AnswerWith(Answer::No);
    Click(101);
    boxes.AnswerWith(Answer::No);
    Press(Qt::Key_Escape);
    boxes.AnswerWith(Answer::No);
    Click(103);
    Settle();
    EXPECT_EQ(launches, 1);
    ASSERT_EQ(boxes.Seen().size(), 3u);
    EXPECT_EQ(boxes.Seen()[0].text, StopQuestion);
    EXPECT_EQ(boxes.Seen()[1].text, StopQuestion);
    EXPECT_EQ(boxes.Seen()[2].text, QuitText);
    EXPECT_FALSE(frame->close()) << "the frame closed during a job";
    ExpectBusy(Direction::Split);

    // The held-back worker runs now, on a thread of its own as a launched one would.
    std::thread worker(started);
    worker.detach();
    WaitForIdle();
    ExpectIdle();
}

// A Stop answered after its job ended never reaches the next job.
TEST_F(JobControlTest, LateStopAnswerIsDropped) {
    const fs::path source = MakeSource(3 * 65536);
    Fill(source, dir / "frag", "64");
    HoldingWindow holding(Window());
    // The job's end, once it has passed its last stop check.
    holding.HoldWhen([this](const std::string&, int) { return Completed(); });
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    boxes.AnswerWith(Answer::Yes, [&] {
        holding.Release();
        EXPECT_TRUE(SpinUntil("the job's end", [this] { return !Runner().Running(); }));
    });
    Click(101);
    WaitForIdle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(Control().cancelRequested);
    ExpectIdle();

    fs::remove_all(dir / "frag");
    Click(101);
    WaitForIdle();
    EXPECT_TRUE(Completed()) << "the next job was stopped";
    EXPECT_EQ(FragmentsJoined(dir / "frag", 3, 1), ReadFile(source));
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST_F(JobControlTest, WorkerThatCannotStartGivesABoxAndTheDialogReturnsToIdle) {
    Fill(MakeSource(1000), dir / "frag", "64");
    app->Jobs().SetWorkerLauncher([](JobBody, const JobDescription&, std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    boxes.AnswerWith(Answer::Ok);
    Click(106);
    Settle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_THAT(boxes.Seen()[0].text, ::testing::StartsWith("    The job could not be started:"));
    EXPECT_EQ(boxes.Seen()[0].caption, ErrorBoxCaption);
    ExpectIdle();
}

// A close request from the desktop during a job puts the Quit question (No: the job goes on to
// its end); idle, the window closes without a word.
TEST_F(JobControlTest, TitleBarCloseAsksTheQuitQuestionDuringAJobAndClosesWhenIdle) {
    const fs::path source = MakeSource(2 * 65536);
    Fill(source, dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhen([](const std::string&, int) { return true; });
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    boxes.AnswerWith(Answer::No);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(frame->isVisible());
    ASSERT_TRUE(SpinUntil("the queued boxes to be answered and closed",
                          [&] { return boxes.Pending() == 0 && !VisibleMessageBox(); }));
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].caption, "Quit - Ravelin");
    EXPECT_EQ(boxes.Seen()[0].style, BoxStyle::YesNo | BoxStyle::QuestionIcon);
    EXPECT_TRUE(Runner().Running()) << "No to Quit ended the job";
    holding.Release();
    WaitForIdle();
    EXPECT_TRUE(Completed());
    EXPECT_EQ(FragmentsJoined(dir / "frag", 2, 1), ReadFile(source));
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(boxes.Seen().size(), 1u) << "closing while idle asked something";
    EXPECT_EQ(boxes.Unexpected(), 0);
}

TEST_F(JobControlTest, AboutDoesNothingDuringAJob) {
    Fill(MakeSource(2 * 65536), dir / "frag", "64");
    HoldingWindow holding(Window());
    holding.HoldWhen([](const std::string&, int) { return true; });
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    dialog->Command(102); // the handler refuses too, not only the disabled button
    dialog->Command(105);
    EXPECT_EQ(VisibleTopLevel<QDialog>(), nullptr);
    holding.Release();
    WaitForIdle();
}

// The worker's reports never wait for the window: thousands of them go through while the
// window thread is not looking, and afterwards the window shows the last of each.
TEST_F(JobControlTest, ProgressReportsDoNotWaitAndTheLatestWins) {
    constexpr int Reports = 20'000;
    TestThread reporter([] {
        for (int i = 1; i <= Reports; ++i) {
            Window().SetStatusText("report " + std::to_string(i));
            Window().SetCaption("Ravelin  -  " + std::to_string(i % 101) + "%");
            Window().SetGauge(i % 101);
        }
    });
    // The window thread runs no event loop until the reporter is done: a report that waited
    // for the window would never return.
    reporter.Join("the reports, with the window not looking");
    Settle();
    EXPECT_EQ(Status(), QString("report %1").arg(Reports));
    EXPECT_EQ(Caption(), QString("Ravelin  -  %1%").arg(Reports % 101));
    EXPECT_EQ(Gauge(), Reports % 101);
}

// Counts the calls posted to an object, as the window thread runs them.
class PostedCalls : public QObject {
  public:
    explicit PostedCalls(QObject* target) { target->installEventFilter(this); }
    int Count() const { return count_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count_;
        return false;
    }

  private:
    int count_ = 0;
};

// While reports stream in, the window looks for them once a frame instead of being woken for
// each: the first report after a quiet spell posts one call, reports made while a look is due
// post nothing, the latest values are shown all the same, and once a look finds nothing new
// the next report posts again.
TEST_F(JobControlTest, StreamingReportsWakeTheWindowOnceAFrame) {
    auto* bridge = dynamic_cast<WindowBridge*>(&Window());
    ASSERT_NE(bridge, nullptr);
    Settle();
    PostedCalls posted(dialog);
    const auto burst = [](int last) {
        TestThread worker([last] {
            for (int i = 1; i <= last; ++i) {
                Window().SetStatusText("report " + std::to_string(i));
                Window().SetGauge(i % 101);
            }
        });
        worker.Join("a burst of reports, with the window not looking");
    };
    // Only the posted calls run here, no timer: the next look stays due.
    const auto runPosted = [&] { QCoreApplication::sendPostedEvents(dialog, QEvent::MetaCall); };

    burst(1000);
    runPosted();
    EXPECT_EQ(posted.Count(), 1);
    EXPECT_EQ(Status(), "report 1000");
    ASSERT_TRUE(bridge->Pumping());
    burst(2000);
    runPosted();
    EXPECT_EQ(posted.Count(), 1) << "a report posted a call while a look was due";
    ExpectShown("report 2000", "Ravelin", 2000 % 101);

    ASSERT_TRUE(
        SpinUntil("the window to stop looking for reports", [&] { return !bridge->Pumping(); }));
    burst(3);
    runPosted();
    EXPECT_EQ(posted.Count(), 2);
    EXPECT_EQ(Status(), "report 3");
    EXPECT_EQ(Gauge(), 3);
}

// The unattended start with a size that is no size: the message, and the window stays open
// with the command line's values in it, /QUIT or not.
TEST_F(JobControlTest, UnattendedStartWithABadSizeStaysOpen) {
    app.reset();
    const std::string source = (dir / "a.zip").string();
    const std::string folder = (dir / "frag").string();
    const char* argv[] = {"ravelin", source.c_str(), folder.c_str(), "abc",
                          "/SPLIT",  "/QUIT",        "/TEST"};
    app = std::make_unique<WindowApp>(ReadCommandLine(7, argv));
    dialog = app->Dialog();
    frame = app->MainFrame();
    frame->show();
    boxes.AnswerWith(Answer::Ok);
    ASSERT_TRUE(SpinUntil("the queued boxes to be answered and closed",
                          [&] { return boxes.Pending() == 0 && !VisibleMessageBox(); }));
    Settle();
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, BadSizeText);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(Text(201).toStdString(), source);
    EXPECT_EQ(Text(202).toStdString(), folder);
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(302))->isChecked());
    EXPECT_FALSE(dialog->AutoStartPending()); // taken once, and no job runs from it
    EXPECT_FALSE(Runner().Running());
    ExpectIdle();
}

// The command line's values go into the dialog; a size is appended to the list and selected.
struct CommandLineCase {
    const char* name;
    const char* size;
    const char* shown; // the size box's text afterwards
    int entries;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public JobControlTest,
                        public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, FillsTheDialog) {
    const CommandLineCase& c = GetParam();
    app.reset();
    const char* argv[] = {"ravelin", "a.zip", "frag", c.size, "/MOVE"};
    app = std::make_unique<WindowApp>(ReadCommandLine(5, argv));
    dialog = app->Dialog();
    frame = app->MainFrame();
    frame->show(); // the command line goes in once the window is up, as Run shows it
    WaitForAutoStart();
    auto* sizeBox = static_cast<QComboBox*>(dialog->Control(107));
    EXPECT_EQ(sizeBox->currentText(), c.shown);
    EXPECT_EQ(sizeBox->count(), c.entries);
    if (c.entries == 11) {
        EXPECT_EQ(sizeBox->currentIndex(), 10);
    }
    EXPECT_EQ(Text(201), "a.zip");
    EXPECT_EQ(Text(202), "frag");
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog->Control(301))->isChecked());
    EXPECT_FALSE(Runner().Running());
    EXPECT_TRUE(boxes.Seen().empty());
}

// The command line goes in when the window is shown, from the event loop's first pass after
// it: not before the window is up, however long that takes, and without a wait of its own.
TEST_F(JobControlTest, CommandLineGoesInWhenTheWindowIsShown) {
    app.reset();
    const char* argv[] = {"ravelin", "a.zip", "frag", "100"};
    app = std::make_unique<WindowApp>(ReadCommandLine(4, argv));
    dialog = app->Dialog();
    frame = app->MainFrame();
    const auto hidden = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    while (std::chrono::steady_clock::now() < hidden)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(dialog->AutoStartPending()); // longer than the old fixed wait, and not shown
    frame->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog->AutoStartPending());
    EXPECT_EQ(Text(201), "a.zip");
}

INSTANTIATE_TEST_SUITE_P(Sizes, CommandLineTest,
                         ::testing::Values(CommandLineCase{"Kb1024", "1024", "1024", 11},
                                           CommandLineCase{"Kb100", "100", "100", 11},
                                           CommandLineCase{"Floppy", "fLoPpY", "Floppy", 11},
                                           CommandLineCase{"Zero", "0", "", 10},
                                           CommandLineCase{"Word", "abc", "", 10}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ravelin::test
