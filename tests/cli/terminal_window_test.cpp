// SPDX-License-Identifier: GPL-3.0-or-later
// The terminal front end's FrontEnd, driven as a job and the mount watch drive it.
#include "cli/line_reader.h"
#include "cli/progress_line.h"
#include "cli/terminal_window.h"
#include "core/job/message_style.h"
#include "tests/support/deadline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace ravelin::test {
namespace {

using ::testing::HasSubstr;

struct LineReaderFixtureCloser {
    int* ends;
    ~LineReaderFixtureCloser() {
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    return text;
}

// A disk found elsewhere while the prompt waits for its line: the new name is printed as
// the default, and an empty line takes it; once answered, a late name changes nothing.
TEST(TerminalWindowTest, ANameProposedWhileThePromptWaitsBecomesItsDefault) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    {
        cli::LineReader reader(input[0]);
        cli::TerminalWindow window(reader, out, cli::TerminalOptions{});
        PromptRequest prompt;
        prompt.kind = PromptKind::ChangeDisk;
        prompt.line1 = "Disk number  1  is full, current fragment is saved.";
        prompt.line2 = "Size left:  10 KB";
        prompt.name = "/mnt/floppy/big.zip.2";
        PromptReply reply;
        TestThread job([&] { reply = window.RunPrompt(prompt); });
        EXPECT_TRUE(WaitFor("the prompt to wait for its line", [&] { return window.Asking(); }));
        window.UpdatePromptName("/media/u/TWO/big.zip.2", "A disk was mounted at /media/u/TWO");
        ASSERT_EQ(::write(input[1], "\n\n", 2), 2);
        job.Join("the prompt's answer");
        EXPECT_EQ(reply.button, PromptButton::Default);
        EXPECT_EQ(reply.editText, "/media/u/TWO/big.zip.2");
        window.UpdatePromptName("late", "too late");
        EXPECT_THAT(Contents(out),
                    HasSubstr("\nA disk was mounted at /media/u/TWO\nNew fragment name: "
                              "/media/u/TWO/big.zip.2\nName (empty keeps it)? "));
        EXPECT_THAT(Contents(out), ::testing::Not(HasSubstr("late")));

        // The recovery disks' prompt names its box itself.
        prompt.nameLabel = "Recovery file name:";
        prompt.name = "/mnt/floppy/big.zip.par2";
        TestThread again([&] { reply = window.RunPrompt(prompt); });
        EXPECT_TRUE(WaitFor("the prompt to wait for its line", [&] { return window.Asking(); }));
        ASSERT_EQ(::write(input[1], "\n\n", 2), 2);
        again.Join("the prompt's answer");
        EXPECT_THAT(Contents(out), HasSubstr("\nRecovery file name: /mnt/floppy/big.zip.par2\n"
                                             "Name (empty keeps it)? "));
    }
    ::close(input[0]);
    ::close(input[1]);
    std::fclose(out);
}

// An answer is taken only when it names one button: its whole name, or a beginning that no
// other name shares. "r" at Replace/Resume/Cancel is refused and the question asked again, so
// that a Resume meant never rewrites what a resume would have kept; at Abort/Retry/Ignore it
// is Retry, as before.
TEST(TerminalWindowTest, AnAnswerThatBeginsTwoButtonsIsRefusedAndAskedAgain) {
    const BoxStyle replaceResume =
        BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon | BoxStyle::ThirdButtonDefault;
    struct Case {
        const char* name;
        BoxStyle style;
        std::string input;
        Answer answer;
        int asked;
        int refused;
    } cases[] = {
        {"r, then res", replaceResume, "r\nres\n", Answer::Resume, 2, 1},
        {"R and re, then rep", replaceResume, " R \nre\nrep\n", Answer::Replace, 3, 2},
        {"r, then the end of input gives up", replaceResume, "r\n", Answer::Cancel, 2, 1},
        {"r, then an empty line takes the default", replaceResume, "r\n\n", Answer::Cancel, 2, 1},
        {"the whole name", replaceResume, "RESUME\n", Answer::Resume, 1, 0},
        {"a beginning of one name", replaceResume, "c\n", Answer::Cancel, 1, 0},
        {"r where only Retry begins so", BoxStyle::AbortRetryIgnore | BoxStyle::StopIcon, "r\n",
         Answer::Retry, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        ASSERT_EQ(::write(input[1], c.input.data(), c.input.size()),
                  static_cast<ssize_t>(c.input.size()));
        ::close(input[1]);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        Answer answer{};
        {
            cli::LineReader reader(input[0]);
            cli::TerminalWindow window(reader, out, cli::TerminalOptions{});
            answer = window.ShowMessage("   Go on? \t", "Confirmation - Ravelin", c.style);
        }
        ::close(input[0]);
        const std::string shown = Contents(out);
        std::fclose(out);
        EXPECT_EQ(answer, c.answer) << shown;
        int asked = 0, refused = 0;
        for (std::size_t at = shown.find("]? "); at != std::string::npos;
             at = shown.find("]? ", at + 1))
            ++asked;
        const std::string refusal = "' may be Replace or Resume: type more of it.\n";
        for (std::size_t at = shown.find(refusal); at != std::string::npos;
             at = shown.find(refusal, at + 1))
            ++refused;
        EXPECT_EQ(asked, c.asked) << shown;
        EXPECT_EQ(refused, c.refused) << shown;
    }
}

// A signal that stops the job may land while a box is printed but not yet waiting, or just as
// it starts to wait: that box, and any after it, must give up rather than wait on an input that
// stays open. A plain Interrupt that came while nobody waited belongs to no box.
TEST(LineReaderTest, AStopFromNowOnReachesBoxesThatWereNotWaitingYet) {
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    LineReaderFixtureCloser closer{answers};
    cli::LineReader reader(answers[0]);
    std::string line;

    reader.Interrupt(); // stale: nobody was asking
    ASSERT_EQ(::write(answers[1], "yes\n", 4), 4);
    EXPECT_EQ(reader.ReadLine(line), cli::LineReader::Result::Line);
    EXPECT_EQ(line, "yes");

    reader.InterruptFromNowOn(); // before the box waits
    EXPECT_EQ(reader.ReadLine(line), cli::LineReader::Result::Interrupted);
    EXPECT_EQ(reader.ReadLine(line), cli::LineReader::Result::Interrupted); // and the next one

    // Sent at every moment around the start of the wait, it is never lost.
    for (int round = 0; round < 200; ++round) {
        cli::LineReader racing(answers[0]);
        cli::LineReader::Result result{};
        // The box waits on a thread of its own, so that a lost stop fails the test here.
        TestThread box([&] { result = racing.ReadLine(line); });
        if (round % 2 == 0) {
            EXPECT_TRUE(WaitFor(
                "the box to wait", [&] { return racing.Waiting(); }, WaitLimit,
                [] { std::this_thread::yield(); }));
        }
        racing.InterruptFromNowOn();
        box.Join("the box to give up after the stop");
        EXPECT_EQ(result, cli::LineReader::Result::Interrupted);
    }
}

// The status line fits the terminal by leaving whole fields out, the least needed first; a
// figure is never cut, and nothing counts in KB beside a speed in MiB/s.
TEST(ProgressLine, FitsTheTerminalByDroppingWholeFields) {
    const cli::ProgressFields all{"10%", "5.9 MiB of 59.0 MiB", "5.9 MiB/s", "0:09 left",
                                  "Current fragment 3 of 10"};
    const struct {
        std::size_t width;
        std::string line;
    } cases[] = {
        {80, "10%  5.9 MiB of 59.0 MiB  5.9 MiB/s  0:09 left  Current fragment 3 of 10"},
        {72, "10%  5.9 MiB of 59.0 MiB  5.9 MiB/s  0:09 left"},
        {47, "10%  5.9 MiB of 59.0 MiB  5.9 MiB/s  0:09 left"},
        {46, "10%  5.9 MiB/s  0:09 left"},
        {40, "10%  5.9 MiB/s  0:09 left"},
        {25, "10%  0:09 left"},
        {14, "10%"},
        {3, ""},
        {0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::ProgressLine(all, c.width), c.line) << c.width;
    // Fields a job does not have take no room.
    EXPECT_EQ(cli::ProgressLine({"", "300.0 KiB", "", "", "Computing the recovery data..."}, 80),
              "300.0 KiB  Computing the recovery data...");
    EXPECT_EQ(cli::ProgressLine({"", "300.0 KiB", "", "", "Computing the recovery data..."}, 40),
              "300.0 KiB");
}

// The window's status lines as they are (their figures in KB) become the line's status field
// without those figures; the window's own texts are not touched.
TEST(ProgressLine, TheStatusTextLosesOnlyItsFiguresInKB) {
    const struct {
        std::string status, field;
    } cases[] = {
        {"Total:  4096 KB    Processed: 409 KB\nCurrent fragment  3   of  10",
         "Current fragment 3 of 10"},
        {"Total:  4096 KB    Processed: 409 KB\nSaving  fragment  number  2",
         "Saving fragment number 2"},
        {"Processed: 300 KB,  current  fragment  2\nFragment  size: 1440 KB,   fragment  read: "
         "300 KB",
         ""},
        {"Please wait while reading directory...", "Please wait while reading directory..."},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::StatusField(c.status), c.field) << c.status;
}

} // namespace
} // namespace ravelin::test
