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
        window.onBox = [](const RecordedBox&) { return IDOK; };
        description.kind = direction;
        Run(body, target, frag, 0, false, true);
    }

    void Damage(int n) {
        std::string bytes = ReadFile(frag / ("big.zip." + std::to_string(n)));
        bytes[bytes.size() / 2] ^= 0x40;
        WriteFile(frag / ("big.zip." + std::to_string(n)), bytes);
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
        {"one_missing", {2}, {},
         "   Rebuilt from the recovery data: big.zip.2. \t\n   The set is whole again, and so is "
         "the file joined from it. \t"},
        {"one_missing_one_damaged", {3}, {4},
         "   Rebuilt from the recovery data: big.zip.3, big.zip.4. \t\n   The set is whole "
         "again, and so is the file joined from it. \t\n   The damaged fragments are kept as "
         "big.zip.damaged.4. \t"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MakeSet(row.what);
        for (int n : row.missing)
            fs::remove(frag / ("big.zip." + std::to_string(n)));
        for (int n : row.damaged)
            Damage(n);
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

} // namespace
} // namespace ravelin::test
