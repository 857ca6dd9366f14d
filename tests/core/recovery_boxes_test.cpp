// SPDX-License-Identifier: GPL-3.0-or-later
// What the boxes of a merge and a verify say of a set that its recovery data mends: a set
// split with recovery slices, fragments then lost or damaged, every box recorded.
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/verify_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/job_fixture.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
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
    // A fresh set in a folder of its own, `name`; with `checksums`, its checksum file and
    // manifest too.
    void MakeSet(const std::string& name, bool checksums = true) {
        frag = dir / name;
        fs::create_directory(dir / (name + "-restored"));
        target = dir / (name + "-restored") / "big.zip";
        original = PatternBytes(4 * 4096 + 1000, 5);
        WriteFile(dir / "big.zip", original);
        description.kind = JobKind::Split;
        description.recoverySlices = 2;
        Run(SplitToFolder, dir / "big.zip", frag, 4096, false, checksums);
        ASSERT_TRUE(Completed());
        ASSERT_TRUE(fs::exists(frag / "big.zip.par2"));
        fs::remove(dir / "big.zip");
        description = JobDescription{};
        window.Reset();
    }

    // Runs the merge or the verify with checksums, every box answered OK.
    void Check(JobBody body, JobKind direction) {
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
        Check(MergeFromFolder, JobKind::Merge);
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
        description.kind = JobKind::Verify;
        description.offerRepair = row.offered;
        Run(VerifyFromFolder, target, frag, 0, false, true);
        const std::vector<RecordedBox> boxes = window.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].style, row.style);
        EXPECT_THAT(boxes[0].text,
                    HasSubstr("   Ravelin found faults in the set of fragments: \t"));
        const bool repaired = row.answer == Answer::Repair;
        ASSERT_EQ(boxes.size(), repaired ? 2u : 1u);
        EXPECT_EQ(Runner().LastDescription().kind, repaired ? JobKind::Repair : JobKind::Verify);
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

// A set whose fragments are all there, one of them damaged, is joined first and mended once the
// merge has found the damage: the boxes are those of a set mended before the merge, the target
// is the original, and the outcome names the fragment rebuilt.
TEST_F(RecoveryBoxesTest, AMergeThatFindsADamagedFragmentRepairsTheSetAndJoinsItAgain) {
    // Fragment 4 is joined again after the three before it; fragment 1, from the start.
    for (const int damaged : {4, 1}) {
        const std::string n = std::to_string(damaged);
        SCOPED_TRACE("fragment " + n);
        MakeSet("damaged_" + n);
        Lose({}, {damaged});
        Check(MergeFromFolder, JobKind::Merge);
        EXPECT_TRUE(Outcome().Succeeded());
        EXPECT_EQ(ReadFile(target), original);
        const std::vector<RecordedBox> boxes = window.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].caption, "Recovery data");
        EXPECT_EQ(boxes[0].text, "   Rebuilt from the recovery data: big.zip." + n +
                                     ". \t\n   The set is whole again, and so is the file joined "
                                     "from it. \t\n   The damaged fragments are kept as "
                                     "big.zip.damaged." +
                                     n + ". \t");
        EXPECT_EQ(boxes[1].caption, "Check result");
        EXPECT_THAT(boxes[1].text, Not(HasSubstr("does not match")));
        ASSERT_EQ(Outcome().fragmentStates.size(), 1u);
        EXPECT_EQ(Outcome().fragmentStates.at(damaged), JobOutcome::FragmentState::Rebuilt);
        EXPECT_EQ(Outcome().fragments, 5u);
        EXPECT_EQ(Outcome().bytes, original.size());
        EXPECT_EQ(Outcome().fragmentSize, 4096u);
        EXPECT_FALSE(fs::exists(target.string() + ".partial"));
    }
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An intact set: the merge joins it with its own checks, the recovery files still give their
// verdict, and nothing in the set changes.
TEST_F(RecoveryBoxesTest, AMergeOfAnIntactSetKeepsTheRecoveryVerdictAndChangesNothing) {
    MakeSet("intact");
    const std::vector<std::string> before = NamesIn(frag);
    Check(MergeFromFolder, JobKind::Merge);
    EXPECT_TRUE(Outcome().Succeeded());
    EXPECT_EQ(ReadFile(target), original);
    EXPECT_EQ(Outcome().recovery, JobOutcome::Recovery::Intact);
    EXPECT_TRUE(Outcome().fragmentStates.empty());
    const std::vector<RecordedBox> boxes = window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Check result");
    EXPECT_EQ(NamesIn(frag), before);
}

// An intact set with a manifest is read once: the merge proves each fragment by its SHA-256,
// and the recovery check reads none of them again.
TEST_F(RecoveryBoxesTest, AMergeOfAnIntactSetReadsEachFragmentOnce) {
    MakeSet("read_once");
    ASSERT_TRUE(fs::exists(frag / "big.zip.sha256"));
    // The plain reads go through the read hook, a pass over a fragment from its first byte.
    description.batchedReads = false;
    FaultScope faults;
    std::mutex mutex;
    std::map<std::string, int> passes;
    const std::string prefix = (frag / "big.zip.").string();
    Faults().onRead = [&](int fd, std::uint64_t offset, std::size_t&, bool) {
        const std::string path = PathOf(fd);
        if (offset == 0 && path.compare(0, prefix.size(), prefix) == 0 &&
            path.find_first_not_of("0123456789", prefix.size()) == std::string::npos) {
            const std::lock_guard lock(mutex);
            ++passes[path.substr(prefix.size())];
        }
        return 0;
    };
    Check(MergeFromFolder, JobKind::Merge);
    EXPECT_TRUE(Outcome().Succeeded());
    EXPECT_EQ(Outcome().recovery, JobOutcome::Recovery::Intact);
    EXPECT_EQ(passes,
              (std::map<std::string, int>{{"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}, {"5", 1}}));
}

// Stop while the merge mends the set it found damaged: the repair ends at its next stop point,
// its temporaries gone and the set's lock released, and the set is as it was.
TEST_F(RecoveryBoxesTest, AStopDuringTheMergesRepairLeavesTheSetAsItWasAndUnlocked) {
    MakeSet("stopped");
    Lose({}, {4});
    const std::vector<std::string> before = NamesIn(frag);
    const std::string damaged = ReadFile(frag / "big.zip.4");
    FaultScope faults;
    // The repair has begun once a recovery file is read (the merge reads none); the Stop comes
    // as it makes the file it rebuilds into, so that a temporary is surely there.
    std::atomic<bool> repairing{false};
    std::atomic<int> made{0};
    const std::string inFrag = frag.string() + "/";
    Faults().onRead = [&](int fd, std::uint64_t, std::size_t&, bool) {
        const std::string path = PathOf(fd);
        if (path.size() > 5 && path.compare(path.size() - 5, 5, ".par2") == 0) repairing = true;
        return 0;
    };
    Faults().onCreated = [&](int fd) {
        if (!repairing || PathOf(fd).compare(0, inFrag.size(), inFrag) != 0) return;
        ++made;
        Control().cancelRequested = true;
    };
    Check(MergeFromFolder, JobKind::Merge);
    EXPECT_GE(made.load(), 1) << "the repair made no file: the Stop came elsewhere";
    EXPECT_EQ(Outcome().end, JobOutcome::End::Stopped);
    EXPECT_EQ(NamesIn(frag), before);
    EXPECT_EQ(ReadFile(frag / "big.zip.4"), damaged);
    for (const RecordedBox& box : window.Boxes())
        EXPECT_THAT(box.text, Not(HasSubstr("Rebuilt")));
}

// The verdicts of a verify of a set with recovery files, whichever records prove its fragments
// before the recovery check: the manifest's SHA-256, the pairs alone, or nothing but the
// recovery data's own MD5s, which must then still find a damaged fragment.
TEST_F(RecoveryBoxesTest, AVerifyTellsTheSameVerdictWhicheverRecordsProveTheFragments) {
    using State = JobOutcome::FragmentState;
    using Recovery = JobOutcome::Recovery;
    struct Row {
        const char* what;
        bool checksums;    // the split wrote a checksum file and a manifest
        bool dropManifest; // the manifest removed before the verify: pairs only
        std::vector<int> missing, damaged;
        std::string caption; // of the verify's one box
        std::vector<std::string> said;
        std::map<std::uint64_t, State> states;
        Recovery recovery;
    };
    const Row rows[] = {
        {"intact", true, false, {}, {}, "Check result", {}, {}, Recovery::Intact},
        {"one_damaged",
         true,
         false,
         {},
         {3},
         "WARNING!",
         {"No  3: checksum pair differs, SHA-256 differs",
          "   Recovery data: fragment 3 damaged; repairable with 1 of the 2 "
          "recovery slices. \t"},
         {{3, State::Damaged}},
         Recovery::Repairable},
        {"one_missing",
         true,
         false,
         {2},
         {},
         "WARNING!",
         {"No  2: missing", "   Recovery data: fragment 2 missing; repairable with 1 of the 2 "
                            "recovery slices. \t"},
         {{2, State::Missing}},
         Recovery::Repairable},
        {"pairs_only_intact", true, true, {}, {}, "Check result", {}, {}, Recovery::Intact},
        {"pairs_only_damaged",
         true,
         true,
         {},
         {4},
         "WARNING!",
         {"No  4: checksum pair differs",
          "   Recovery data: fragment 4 damaged; repairable with 1 of the 2 "
          "recovery slices. \t"},
         {{4, State::Damaged}},
         Recovery::Repairable},
        {"no_proof_intact", false, false, {}, {}, "Check result", {}, {}, Recovery::Intact},
        {"no_proof_damaged",
         false,
         false,
         {},
         {1},
         "WARNING!",
         {"   Recovery data: fragment 1 damaged; repairable with 1 of the 2 "
          "recovery slices. \t"},
         {},
         Recovery::Repairable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        MakeSet(row.what, row.checksums);
        ASSERT_EQ(fs::exists(frag / "big.zip.sha256"), row.checksums);
        if (row.dropManifest) fs::remove(frag / "big.zip.sha256");
        Lose(row.missing, row.damaged);
        Check(VerifyFromFolder, JobKind::Verify);
        const std::vector<RecordedBox> boxes = window.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, row.caption);
        for (const std::string& line : row.said)
            EXPECT_THAT(boxes[0].text, HasSubstr(line));
        if (row.said.empty()) {
            EXPECT_THAT(boxes[0].text, Not(HasSubstr("Recovery data")));
        }
        EXPECT_EQ(Outcome().Succeeded(), row.said.empty());
        EXPECT_EQ(Outcome().recovery, row.recovery);
        EXPECT_EQ(Outcome().fragmentStates, row.states);
        EXPECT_EQ(Outcome().fragments, 5u - row.missing.size());
    }
}

} // namespace
} // namespace ravelin::test
