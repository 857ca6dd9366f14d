// SPDX-License-Identifier: GPL-3.0-or-later
// What the boxes of a merge and a verify say of a set that its recovery data mends: a set
// split with recovery slices, fragments then lost or damaged, every box recorded.
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/verify_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// big.zip of five fragments of 4 KiB, but a shorter last, with checksums and two recovery
// slices.
class RecoveryBoxesTest : public JobFixture {
  protected:
    // A fresh set in a folder of its own, `name`.
    void MakeSet(const std::string& name) {
        frag = dir / name;
        fs::create_directory(dir / (name + "-restored"));
        target = dir / (name + "-restored") / "big.zip";
        original = PatternBytes(4 * 4096 + 1000, 5);
        WriteFile(dir / "big.zip", original);
        description.kind = Direction::Split;
        description.recoverySlices = 2;
        Run(SplitToFolder, dir / "big.zip", frag, 4096, false, true);
        ASSERT_TRUE(Completed());
        ASSERT_TRUE(fs::exists(frag / "big.zip.par2"));
        fs::remove(dir / "big.zip");
        description = JobDescription{};
        window.Reset();
    }

    // Runs the merge or the verify with checksums, every box answered OK.
    void Check(JobBody body, Direction direction) {
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        description.kind = direction;
        Run(body, target, frag, 0, false, true);
    }

    // Fragments `missing` removed from the set, a byte of each of `damaged` changed.
    void Lose(const std::vector<int>& missing, const std::vector<int>& damaged) {
        for (int n : missing)
            fs::remove(frag / ("big.zip." + std::to_string(n)));
        for (int n : damaged) {
            std::string bytes = ReadFile(frag / ("big.zip." + std::to_string(n)));
            bytes[bytes.size() / 2] ^= 0x40;
            WriteFile(frag / ("big.zip." + std::to_string(n)), bytes);
        }
    }

    fs::path frag, target;
    std::string original;
};

// The merge rebuilds first; its box then tells what came back and that the set is whole,
// never the loss it mended, which would read as a fault still there.
TEST_F(RecoveryBoxesTest, AMergeThatRebuiltSaysOnlyWhatCameBackAndThatTheFileIsWhole) {
    struct Row {
        const char* what;
        std::vector<int> missing, damaged;
        std::string said;
    };
    const Row rows[] = {
        {"one_missing",
         {2},
         {},
         "   Rebuilt from the recovery data: big.zip.2. \t\n   The set is whole again, and so is "
         "the file joined from it. \t"},
        {"one_missing_one_damaged",
         {3},
         {4},
         "   Rebuilt from the recovery data: big.zip.3, big.zip.4. \t\n   The set is whole "
         "again, and so is the file joined from it. \t\n   The damaged fragments are kept as "
         "big.zip.damaged.4. \t"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MakeSet(row.what);
        Lose(row.missing, row.damaged);
        Check(MergeFromFolder, Direction::Merge);
        EXPECT_TRUE(Outcome().Succeeded());
        EXPECT_EQ(ReadFile(target), original);
        const std::vector<RecordedBox> boxes = window.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().caption, "Recovery data");
        EXPECT_EQ(boxes.front().text, row.said);
        for (const RecordedBox& box : boxes) {
            EXPECT_THAT(box.text, Not(HasSubstr("missing")));
            EXPECT_THAT(box.text, Not(HasSubstr("repairable")));
        }
    }
}

// A verify of a set its recovery data can mend: the window's description offers Repair beside OK
// in the one box, and Repair goes on to the repair of the set, a job of its own; the terminal's
// offers OK alone. A set the recovery data cannot mend is never offered Repair.
TEST_F(RecoveryBoxesTest, AVerifyOffersRepairWhereTheRecoveryDataMendsTheSet) {
    struct Row {
        const char* what;
        bool offered; // the description offers Repair
        std::vector<int> missing, damaged;
        Answer answer;
        BoxStyle style; // of the verify's box
    };
    const Row rows[] = {
        {"window_repairs",
         true,
         {2},
         {4},
         Answer::Repair,
         BoxStyle::RepairOk | BoxStyle::StopIcon | BoxStyle::SecondButtonDefault},
        {"window_answers_ok",
         true,
         {2},
         {},
         Answer::Ok,
         BoxStyle::RepairOk | BoxStyle::StopIcon | BoxStyle::SecondButtonDefault},
        {"terminal", false, {2}, {}, Answer::Ok, BoxStyle::Ok | BoxStyle::StopIcon},
        {"too_many_lost", true, {2, 3}, {4}, Answer::Ok, BoxStyle::Ok | BoxStyle::StopIcon},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MakeSet(row.what);
        Lose(row.missing, row.damaged);
        window.Reset();
        bool first = true;
        window.onBox = [&](const RecordedBox&) {
            return std::exchange(first, false) ? row.answer : Answer::Ok;
        };
        description.kind = Direction::Verify;
        description.offerRepair = row.offered;
        Run(VerifyFromFolder, target, frag, 0, false, true);
        const std::vector<RecordedBox> boxes = window.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].style, row.style);
        EXPECT_THAT(boxes[0].text,
                    HasSubstr("   Ravelin found faults in the set of fragments: \t"));
        const bool repaired = row.answer == Answer::Repair;
        ASSERT_EQ(boxes.size(), repaired ? 2u : 1u);
        EXPECT_EQ(Runner().LastDescription().kind,
                  repaired ? Direction::Repair : Direction::Verify);
        EXPECT_EQ(fs::exists(frag / "big.zip.2"), repaired);
        if (!repaired) {
            EXPECT_FALSE(Outcome().Succeeded()) << "the faults are the verify's result";
            continue;
        }
        EXPECT_EQ(boxes[1].caption, "Recovery data");
        EXPECT_EQ(boxes[1].text, "   Rebuilt from the recovery data: big.zip.2, big.zip.4. \t\n   "
                                 "The set is whole again. \t\n   The damaged fragments are kept "
                                 "as big.zip.damaged.4. \t");
        EXPECT_TRUE(Outcome().Succeeded());
        EXPECT_EQ(Outcome().fragmentStates.at(2), JobOutcome::FragmentState::Rebuilt);
        EXPECT_EQ(Outcome().fragmentStates.at(4), JobOutcome::FragmentState::Rebuilt);
        std::string joined;
        for (int n = 1; n <= 5; ++n)
            joined += ReadFile(frag / ("big.zip." + std::to_string(n)));
        EXPECT_EQ(joined, original);
        // And verified again, the set is whole.
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        Run(VerifyFromFolder, target, frag, 0, false, true);
        EXPECT_TRUE(Outcome().Succeeded());
        ASSERT_EQ(window.Boxes().size(), 1u);
        EXPECT_EQ(window.Boxes()[0].caption, "Check result");
    }
}

} // namespace
} // namespace ravelin::test
