// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/message_style.h"
#include "core/prompts/prompt_functions.h"
#include "tests/support/box_texts.h"
#include "tests/support/job_fixture.h"
#include "tests/support/scripted_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace ravelin::test {
namespace {

using ::testing::ElementsAre;

// Fixture for calling the prompt functions directly, with no job being run. Each test queues the
// replies the scripted window will give, calls a function with a name passed by reference, then
// looks at the recorded prompts and boxes and at what became of the name.
class PromptTest : public ::testing::Test {
  protected:
    // The folder set here is the one the first test expects back in each recorded prompt.
    void SetUp() override {
        job.folder = "/drive/";
        InstallFrontEnd(&window);
    }
    // GoogleTest calls this before it destroys the fixture, so the front end is unhooked while the
    // window it points to still exists.
    void TearDown() override { InstallFrontEnd(nullptr); }
    JobControl& Control() { return control; }

    ScriptedWindow window;
    // Must stay declared before the job: members are built in declaration order, and the job's
    // initialiser uses this one.
    JobControl control;
    Job job{JobDescription{}, control};
};

using enum PromptButton;
using enum PromptKind;

// One call and the prompt it must show. The name given to the callback is both input, the proposal
// shown, and output, the name chosen.
struct TextCase {
    const char* what;
    std::function<PromptButton(std::string&)> ask;
    PromptKind kind;
    std::string line1, line2, line3;
};

TEST_F(PromptTest, EachPromptShowsItsKindTextsAndTheProposedName) {
    // Sizes are shown in whole KB, rounded down: 1023 bytes give 0, 5 * 1024 * 1024 + 1023 give
    // 5120, and 5 << 40 gives 5 * 2^30 = 5368709120, too large for 32 bits. The number passed is
    // that of the last fragment done, so 0 selects the starting text, and a merge passed 7 asks
    // for No 8.
    const TextCase cases[] = {
        {"first disk", [this](std::string& n) { return AskSplitDisk(job, 1023, 0, n); }, ChangeDisk,
         "Starting to split the source file into the fragments", "Size left:  0 KB", ""},
        {"disk 3 full",
         [this](std::string& n) { return AskSplitDisk(job, 5 * 1024 * 1024 + 1023, 3, n); },
         ChangeDisk, "Disk number  3  is full, current fragment is saved.", "Size left:  5120 KB",
         ""},
        {"beyond 32 bits",
         [this](std::string& n) { return AskSplitDisk(job, std::uint64_t{5} << 40, 12, n); },
         ChangeDisk, "Disk number  12  is full, current fragment is saved.",
         "Size left:  5368709120 KB", ""},
        {"first fragment", [this](std::string& n) { return AskMergeDisk(job, 0, 0, n); },
         InsertDisk, "Now we are starting to restore the source file.",
         "Insert the disk with fragment  No 1  and press Continue,", "Total processed:  0 KB"},
        {"after fragment 7", [this](std::string& n) { return AskMergeDisk(job, 2047, 7, n); },
         InsertDisk, "Fragment number  7  was added to the file we are restoring.",
         "Insert the disk with fragment  No 8  and press Continue,", "Total processed:  1 KB"},
        {"checksum file", [this](std::string& n) { return AskChecksumFile(job, n); }, LoadChecksums,
         "", "", ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply differs from the proposal, so the checks below can tell the name shown from
        // the name handed back.
        window.AnswerPrompt({Default, "/drive/typed", std::nullopt});
        std::string name = "/drive/proposed.1";
        EXPECT_EQ(c.ask(name), Default);
        const PromptRequest shown = window.Prompts().back();
        EXPECT_EQ(shown.kind, c.kind);
        EXPECT_EQ(shown.line1, c.line1);
        EXPECT_EQ(shown.line2, c.line2);
        EXPECT_EQ(shown.line3, c.line3);
        EXPECT_EQ(shown.name, "/drive/proposed.1");
        EXPECT_EQ(shown.folder, "/drive/"); // where a picker starts
        EXPECT_EQ(name, "/drive/typed");
    }
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_EQ(window.Unexpected(), 0);
}

// The reply holds the button, the text of the edit field and an optional pick; the last two
// members are what the caller must get back.
struct PrecedenceCase {
    const char* what;
    PromptReply reply;
    PromptButton button;
    std::string name;
};

TEST_F(PromptTest, TheNameComesFromTheEditFieldThenThePickerThenTheCaller) {
    const std::string longLine(2000, 'a');
    // With Default the edit field wins, even when empty or when there is a pick. With Other the
    // typed text is dropped and the pick is taken, or without one the caller's name stays. Typed
    // text ends at the first line break and is cut to 1023 characters, so 2000 letters come back
    // as 1023.
    const PrecedenceCase cases[] = {
        {"OK takes the edit field", {Default, "/d/typed", std::nullopt}, Default, "/d/typed"},
        {"OK takes the edit field over a pick",
         {Default, "/d/typed", "/d/picked"},
         Default,
         "/d/typed"},
        {"Cancel ignores what was typed", {Other, "/d/typed", std::nullopt}, Other, "/d/passed"},
        {"Cancel after a pick gives the pick",
         {Other, "/d/typed", "/d/picked"},
         Other,
         "/d/picked"},
        {"only the first line counts",
         {Default, "/d/one\n/d/two", std::nullopt},
         Default,
         "/d/one"},
        {"a carriage return ends the line too",
         {Default, "/d/one\r\n", std::nullopt},
         Default,
         "/d/one"},
        {"an emptied field gives an empty name", {Default, "", std::nullopt}, Default, ""},
        {"the field holds 1,023 characters",
         {Default, longLine, std::nullopt},
         Default,
         std::string(1023, 'a')},
        {"a button other than 1 counts as the second",
         {PromptButton{0}, "/d/typed", std::nullopt},
         Other,
         "/d/passed"},
    };
    for (const PrecedenceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The same reply goes to all three functions, since they must follow one rule for the
        // name.
        for (int which = 0; which < 3; ++which) {
            window.AnswerPrompt(c.reply);
            std::string name = "/d/passed";
            const PromptButton button = which == 0   ? AskSplitDisk(job, 100, 1, name)
                                        : which == 1 ? AskMergeDisk(job, 100, 1, name)
                                                     : AskChecksumFile(job, name);
            EXPECT_EQ(button, c.button);
            EXPECT_EQ(name, c.name);
        }
    }
    EXPECT_TRUE(window.Boxes().empty());
}

// A refusal takes two prompts and one box: the device name, the error box, then the prompt again.
// The rows show that letter case, a folder in front and one extension do not hide a device name,
// and that a picked name is checked like a typed one.
TEST_F(PromptTest, ADeviceNameIsRefusedAndTheDialogComesBackWithTheNamePassedIn) {
    struct Case {
        const char* what;
        PromptReply refused;
    } cases[] = {
        {"typed and OK", {Default, "CON.txt", std::nullopt}},
        {"typed with a folder", {Default, "/mnt/floppy/lpt1.zip", std::nullopt}},
        {"picked and Cancel", {Other, "/d/x", "/d/aux"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window keeps its records from one row to the next, so each row counts from where the
        // last one ended.
        const std::size_t promptsBefore = window.Prompts().size();
        const std::size_t boxesBefore = window.Boxes().size();
        window.AnswerPrompt(c.refused);
        window.AnswerPrompt({Default, "/d/good.2", std::nullopt});
        window.AnswerWith({Answer::Ok});
        std::string name = "/d/passed.2";
        EXPECT_EQ(AskMergeDisk(job, 0, 1, name), Default);
        EXPECT_EQ(name, "/d/good.2");
        const auto prompts = window.Prompts();
        ASSERT_EQ(prompts.size(), promptsBefore + 2);
        EXPECT_EQ(prompts[promptsBefore].name, "/d/passed.2");
        // The second prompt proposes the caller's name again, not the refused one.
        EXPECT_EQ(prompts[promptsBefore + 1].name, "/d/passed.2");
        EXPECT_EQ(prompts[promptsBefore + 1].line1, prompts[promptsBefore].line1);
        const auto boxes = window.Boxes();
        ASSERT_EQ(boxes.size(), boxesBefore + 1);
        EXPECT_EQ(boxes.back().text, DeviceRefusal);
        EXPECT_EQ(boxes.back().caption, ErrorBoxCaption);
        EXPECT_EQ(boxes.back().style, BoxStyle::Ok | BoxStyle::StopIcon);
    }
    EXPECT_EQ(window.Unexpected(), 0);
}

// With the stop flag already set, the refused name brings the prompt back without an error box, so
// no box answer is queued. The second reply is Other without a pick, which leaves the caller's
// name unchanged.
TEST_F(PromptTest, ARefusalAfterAConfirmedStopShowsNothingAndAsksAgain) {
    Control().cancelRequested = true;
    window.AnswerPrompt({Default, "nul", std::nullopt});
    window.AnswerPrompt({Other, "", std::nullopt});
    std::string name = "/d/big.zip.tal";
    EXPECT_EQ(AskChecksumFile(job, name), Other);
    EXPECT_EQ(name, "/d/big.zip.tal");
    EXPECT_EQ(window.Prompts().size(), 2u);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(Control().cancelRequested); // left for the caller's stop check
}

TEST_F(PromptTest, NamesThatOnlyLookLikeDevicesAreAccepted) {
    // Near misses: a two-digit port number, a device name followed by two extensions (CON.txt is
    // refused above, con.txt.1 is not), a device name that is only a folder, and a name with
    // nothing before its dot.
    for (const char* ok : {"com10", "aux.tar.gz", "/d/con.txt.1", "/con/file", ".cfg"}) {
        // One reply is queued for each name, enough only if the name is accepted at the first
        // prompt.
        window.AnswerPrompt({Default, ok, std::nullopt});
        std::string name = "/d/passed";
        EXPECT_EQ(AskSplitDisk(job, 0, 0, name), Default);
        EXPECT_EQ(name, ok);
    }
    EXPECT_TRUE(window.Boxes().empty());
}

} // namespace
} // namespace ravelin::test
