// SPDX-License-Identifier: GPL-3.0-or-later
// What the jobs do with output files that already hold data, by the policy of their description.
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Runs splits and merges against files that already exist and compares the boxes shown, the
// completion state and the bytes left on disk. Prepare builds the source and the fragment folder,
// a test then sets the policy in the description, and Run carries out the job with it. Several
// tests split first to get fragments for a merge, clearing the window in between so that only the
// second job's boxes are counted.
class ExistingOutputTest : public JobFixture {
  protected:
    // A source of five 1 KiB fragments, and frag/ holding the given leftovers.
    void Prepare(const std::vector<std::string>& leftovers) {
        source = PatternBytes(5 * 1024);
        WriteFile(dir / "big.zip", source);
        // Removing the whole folder rids it of what an earlier round in the same test left, so
        // only the given leftovers can stand in the job's way.
        fs::remove_all(dir / "frag");
        fs::create_directory(dir / "frag");
        for (const std::string& name : leftovers)
            WriteFile(dir / "frag" / name, "old");
        window.Reset();
        // A fresh description drops the policy of the round before. A test therefore sets its
        // policy after Prepare, or it would be lost here.
        description = JobDescription{};
    }
    std::string Joined() {
        std::string joined;
        // Counting by number puts the fragments in the order of the source's bytes, so the result
        // equals the source only when all five are whole.
        for (int i = 1; i <= 5; ++i)
            joined += ReadFile(dir / "frag" / ("big.zip." + std::to_string(i)));
        return joined;
    }
    std::string source;
};

TEST_F(ExistingOutputTest, KeepRefusesASplitBeforeItWritesAnything) {
    const struct {
        std::string leftover;
        bool checksums;
        std::string text;
    } cases[] = {
        {"big.zip.3", false, "   Error creating fragment file No 3: \t\n   File already exists \t"},
        {"big.zip.tal", true, "   The file of checksums already exists. \t"},
        {"big.zip.sha256", true, "   The SHA-256 manifest already exists. \t"},
    };
    for (const auto& c : cases) {
        Prepare({c.leftover});
        description.existing = ExistingFiles::Keep;
        Run(SplitToFolder, dir / "big.zip", dir / "frag", 1024, true, c.checksums);
        // An assertion that stops the test, because the lines below index the first box.
        ASSERT_EQ(window.Boxes().size(), 1u) << c.leftover;
        EXPECT_EQ(window.Boxes()[0].text, c.text);
        EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::StopIcon);
        EXPECT_FALSE(Completed());
        // With big.zip.3 as the leftover, fragments 1 and 2 could have been written before the
        // clash was met. That the first is missing shows the refusal came before any writing.
        EXPECT_FALSE(fs::exists(dir / "frag" / "big.zip.1")) << c.leftover;
        EXPECT_EQ(ReadFile(dir / "frag" / c.leftover), "old");
        EXPECT_EQ(ReadFile(dir / "big.zip"), source); // the remove option did not run either
    }
}

TEST_F(ExistingOutputTest, ReplaceAsksNothingAndWritesTheWholeSet) {
    Prepare({"big.zip.1", "big.zip.4", "big.zip.tal", "big.zip.sha256"});
    description.existing = ExistingFiles::Replace;
    Run(SplitToFolder, dir / "big.zip", dir / "frag", 1024, false, true);
    // The streamed text is evaluated only when the expectation fails, so a passing run does not
    // call front() on an empty list.
    EXPECT_TRUE(window.Boxes().empty()) << window.Texts().front();
    EXPECT_TRUE(Completed());
    EXPECT_EQ(Joined(), source);
    // For five fragments this is 53 bytes, while the leftover "old" had 3, so the size alone tells
    // the new file from the old one.
    EXPECT_EQ(fs::file_size(dir / "frag" / "big.zip.tal"), 13u + 8 * 5); // the new set's
    // Five fragments' lines, the whole file's comment and the source's modification time.
    EXPECT_EQ(fs::file_size(dir / "frag" / "big.zip.sha256"),
              5 * (64 + 2 + 10) + 14 + 64 + 2 + 8 + 12 + 35 + 1);

    // The checksum file and the manifest written are those a merge verifies.
    fs::rename(dir / "big.zip", dir / "original.zip");
    window.Reset();
    window.AnswerWith({Answer::Ok});
    // The source was renamed away, so the big.zip compared at the end can only be what this merge
    // wrote.
    Run(MergeFromFolder, dir / "big.zip", dir / "frag", 0, false, true);
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(window.Boxes()[0].caption, "Check result");
    EXPECT_THAT(window.Boxes()[0].text, ::testing::HasSubstr("The SHA-256 of the rebuilt file"));
    EXPECT_EQ(ReadFile(dir / "big.zip"), source);
}

TEST_F(ExistingOutputTest, MergeTargetByPolicy) {
    for (const ExistingFiles policy : {ExistingFiles::Keep, ExistingFiles::Replace}) {
        Prepare({});
        // Run before the policy is set and before the target is overwritten: the source must still
        // be whole here to give good fragments for either policy.
        Run(SplitToFolder, dir / "big.zip", dir / "frag", 1024);
        window.Reset();
        WriteFile(dir / "big.zip", "old target");
        description.existing = policy;
        Run(MergeFromFolder, dir / "big.zip", dir / "frag", 0, true);
        if (policy == ExistingFiles::Keep) {
            ASSERT_EQ(window.Boxes().size(), 1u);
            EXPECT_EQ(window.Boxes()[0].text,
                      "   Can't create the target file: \t\n     File already exists \t");
            EXPECT_EQ(ReadFile(dir / "big.zip"), "old target");
            // The move option was on, so fragments that still join to the source show that a
            // refused merge leaves its input alone.
            EXPECT_EQ(Joined(), source); // --move removed nothing
        } else {
            EXPECT_TRUE(window.Boxes().empty());
            EXPECT_EQ(ReadFile(dir / "big.zip"), source);
            // The same option after a merge that succeeded: now the fragments are expected to go.
            EXPECT_FALSE(fs::exists(dir / "frag" / "big.zip.1"));
        }
    }
}

// A merge into a file of another name finds the fragments by the name they have.
TEST_F(ExistingOutputTest, MergeIntoAnotherName) {
    Prepare({});
    Run(SplitToFolder, dir / "big.zip", dir / "frag", 1024, false, true);
    window.Reset();
    window.AnswerWith({Answer::Ok});
    // The target is copy.zip while the fragments are big.zip.1 to big.zip.5, so their base name
    // has to be given apart from the target's.
    description.fragmentBase = "big.zip";
    Run(MergeFromFolder, dir / "copy.zip", dir / "frag", 0, false, true);
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(window.Boxes()[0].caption, "Check result");
    EXPECT_EQ(ReadFile(dir / "copy.zip"), source);
}

TEST_F(ExistingOutputTest, ASourceThatFitsIsNothingToDo) {
    Prepare({});
    window.AnswerWith({Answer::Ok});
    // The boundary case: the fragment size equals the source's 5120 bytes, so one fragment would
    // hold it all.
    Run(SplitToFolder, dir / "big.zip", dir / "frag", 5 * 1024);
    EXPECT_TRUE(NothingToDo());
    EXPECT_FALSE(Completed());
    EXPECT_TRUE(fs::is_empty(dir / "frag"));
    window.Reset();
    // The same source at 1024 bytes a fragment makes five, and the earlier outcome must not carry
    // over to this run.
    Run(SplitToFolder, dir / "big.zip", dir / "frag", 1024);
    EXPECT_FALSE(NothingToDo());
}

} // namespace
} // namespace ravelin::test
