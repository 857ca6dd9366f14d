// SPDX-License-Identifier: GPL-3.0-or-later
// The merge from disks where no disk needs changing: fragments in one ordinary folder.
#include "core/job/message_style.h"
#include "core/merge/merge_from_disks.h"
#include "tests/support/box_texts.h"
#include "tests/support/fragment_name.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class MergeFromDisksTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        folder = dir / "drive";
        fs::create_directory(folder);
        fs::create_directory(dir / "restored");
        target = dir / "restored" / "big.zip";
        // Lengths of 70,001 to 70,003 bytes, each with its own pattern, make a swapped or repeated
        // fragment show. Fragment n is kept at fragments[n - 1].
        for (int n = 1; n <= 3; ++n) {
            fragments.push_back(PatternBytes(70'000 + n, n));
            WriteFile(folder / FragmentFileName("big.zip", n), fragments.back());
        }
    }

    // Continue with the proposed name for the three fragments, then Ready.
    void TakeThreeFragments() {
        // The lambda owns its copy of the count, which runs on past 3 and never starts over. Each
        // merge therefore needs a fresh call of this method, or its first prompt would already get
        // Ready.
        int asked = 0;
        window.onPrompt = [asked](const PromptRequest& d) mutable -> PromptReply {
            return {++asked <= 3 ? PromptButton::Default : PromptButton::Other, d.name,
                    std::nullopt};
        };
    }

    fs::path folder, target;
    std::vector<std::string> fragments;
};

// Removing a fragment is safe only once the target's copy of it is on the disk; a target that
// cannot be flushed keeps every fragment, without a question, and the merge completes.
TEST_F(MergeFromDisksTest, AFragmentIsRemovedOnlyAfterTheTargetIsFlushed) {
    for (const bool flushFails : {false, true}) {
        SCOPED_TRACE(flushFails ? "the flush fails" : "the flush works");
        FaultScope faults;
        window.Reset();
        TakeThreeFragments();
        fs::remove(target);
        for (int n = 1; n <= 3; ++n)
            WriteFile(folder / FragmentFileName("big.zip", n), fragments[n - 1]);
        if (flushFails) Faults().onFsync = [](int) { return EIO; };
        Faults().logging = true;
        Run(MergeFromDisks, target, folder, 0, true, false);
        Faults().logging = false;
        EXPECT_TRUE(window.Boxes().empty());
        EXPECT_TRUE(SameBytes(ReadFile(target), fragments[0] + fragments[1] + fragments[2]));
        EXPECT_TRUE(Completed());
        std::vector<std::string> expected;
        for (int n = 1; n <= 3; ++n) {
            const std::string fragment = folder.string() + "/big.zip." + std::to_string(n);
            expected.push_back("fsync " + target.string());
            if (!flushFails) expected.push_back("unlink " + fragment);
            EXPECT_EQ(fs::exists(fragment), flushFails);
        }
        // The job's record, in the state folder, is synced with each fragment's line before
        // that fragment may go: it is all a resume has to prove the target's bytes by.
        const std::string records = Records().string();
        std::vector<std::string> flushesAndRemovals;
        bool recordSynced = false;
        for (const std::string& e : Events()) {
            if (e.find(" " + records) != std::string::npos) {
                recordSynced = recordSynced || e.ends_with(".partial");
                continue;
            }
            if (e.starts_with("unlink ")) {
                EXPECT_TRUE(recordSynced) << e;
                recordSynced = false;
            }
            if (e.starts_with("fsync ") || e.starts_with("unlink "))
                flushesAndRemovals.push_back(e);
        }
        EXPECT_EQ(flushesAndRemovals, expected);
    }
}

TEST_F(MergeFromDisksTest, PathChecksAndATargetThatCannotBeMadeEndTheJobWithoutAPrompt) {
    struct Case {
        const char* what;
        std::string source, folder;
        std::vector<Answer> answers;
        std::string text;
        std::size_t prompts;
    } cases[] = {
        {"no folder",
         target.string(),
         "",
         {Answer::Ok},
         "    The name of the file fragments folder expected. \t",
         0},
        {"a device name",
         (dir / "restored" / "aux.zip").string(),
         folder.string(),
         {Answer::Ok},
         DeviceRefusal,
         0},
        {"a target with data, Cancel",
         (dir / "old.zip").string(),
         folder.string(),
         {Answer::Cancel},
         "   Can't create the target file: \t\n     File already exists \t\n   Do you want to try "
         "again?",
         1},
    };
    WriteFile(dir / "old.zip", "keep me");
    // The target is looked at only once fragment 1 of its set is in the drive.
    WriteFile(folder / "old.zip.1", "one");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        window.onPrompt = [](const PromptRequest& d) {
            return PromptReply{PromptButton::Default, d.name, std::nullopt};
        };
        for (Answer a : c.answers)
            window.AnswerWith({a});
        Run(MergeFromDisks, c.source, c.folder, 0, false, true);
        EXPECT_THAT(window.Texts(), ElementsAre(c.text));
        EXPECT_EQ(window.Prompts().size(), c.prompts);
        EXPECT_FALSE(Completed());
        EXPECT_FALSE(Runner().Running());
    }
    EXPECT_EQ(ReadFile(dir / "old.zip"), "keep me");
}

} // namespace
} // namespace ravelin::test
