// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery data of a split across disks: 1,440 KB tmpfs disks swapped in one drive, the
// recovery files on disks of their own after the last fragment, and the files of every disk
// gathered into one folder for Debian's par2 and ravelin-cli to repair.
#include "core/job/message_style.h"
#include "core/split/split_to_disks.h"
#include "tests/support/deadline.h"
#include "tests/support/disk_job.h"
#include "tests/support/fragment_name.h"
#include "tests/support/reference_sums.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string NoRoomStart = "  You need at least ";

class DiskRecoveryTest : public DiskJobTest {
  protected:
    void Split(std::uint32_t k, bool remove) {
        description.recoverySlices = k;
        Run(SplitToDisks, source, Folder(), 0, remove, true);
    }

    // Every disk's files copied into one folder, as a user gathers a set to repair it.
    fs::path Gather(const std::string& name, int disks) {
        const fs::path folder = dir / name;
        fs::create_directory(folder);
        for (int n = 1; n <= disks; ++n)
            for (const std::string& file : FilesOn(n))
                fs::copy_file(OnDisk(n, file), folder / file);
        return folder;
    }

    static ShellRun In(const fs::path& folder, const std::string& command) {
        return RunShell("cd '" + folder.string() + "' && " + command + " 2>&1");
    }

    std::string Joined(const fs::path& folder, int fragments) {
        std::string joined;
        for (int n = 1; n <= fragments; ++n)
            joined += ReadFile(folder / FragmentFileName("big.zip", n));
        return joined;
    }
};

struct Case {
    std::uint32_t k;
    int recoveryDisks;           // each holding 15 slices of a fragment's 16
    std::set<int> lost, damaged; // fragment numbers
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << "K = " << c.k;
}

class DiskRecoveryCases : public DiskRecoveryTest, public ::testing::WithParamInterface<Case> {};

// 5 MB over 1,440 KB disks: 4 fragments, the last a short one, and 16 slices of each full
// fragment's length; a disk of them holds 15 with the packets.
TEST_P(DiskRecoveryCases, RecoveryFilesFillDisksOfTheirOwnAndRepairTheGatheredSet) {
    const Case& c = GetParam();
    {
        MakeSource(5 * 1024 * 1024);
        const int fragments = 4;
        const int disks = fragments + c.recoveryDisks;
        AddDisks(disks);
        std::vector<Step> steps;
        for (int n = 1; n <= disks; ++n)
            steps.push_back({n});
        PlanPrompts(steps);
        AnswerBoxes();
        Split(c.k, true);
        ASSERT_TRUE(Completed());
        EXPECT_FALSE(fs::exists(source)) << "removed once the recovery files are on their disks";

        // The prompts in order: the fragments' disks, then one for each disk of recovery files.
        const auto prompts = window.Prompts();
        ASSERT_EQ(prompts.size(), static_cast<std::size_t>(disks));
        EXPECT_EQ(prompts[fragments].line1,
                  "All fragments are saved, now come the recovery files.");
        EXPECT_THAT(prompts[fragments].line2,
                    HasSubstr(" KB, disks to come:  about " + std::to_string(c.recoveryDisks)));
        EXPECT_EQ(prompts[fragments].name, Folder() + "big.zip.par2");
        EXPECT_EQ(prompts[fragments].nameLabel, "Recovery file name:");
        EXPECT_EQ(prompts[fragments - 1].nameLabel, "") << "a fragment's prompt keeps its own";
        for (int r = 1; r < c.recoveryDisks; ++r) {
            const std::string disk = std::to_string(fragments + r);
            EXPECT_EQ(prompts[fragments + r].line1,
                      "Disk number  " + disk + "  is full, its recovery files are saved.");
            EXPECT_THAT(
                prompts[fragments + r].line2,
                HasSubstr(" KB, disks to come:  about " + std::to_string(c.recoveryDisks - r)));
        }

        // Fragments and the checksum files where they were; then whole volume files, the
        // index on the first recovery disk only, every slice once.
        EXPECT_THAT(FilesOn(fragments), ElementsAre("big.zip.4", "big.zip.sha256", "big.zip.tal"));
        std::uint32_t next = 0;
        for (int n = fragments + 1; n <= disks; ++n) {
            SCOPED_TRACE("disk " + std::to_string(n));
            std::vector<std::string> files = FilesOn(n);
            if (n == fragments + 1) {
                ASSERT_FALSE(files.empty());
                EXPECT_EQ(files.front(), "big.zip.par2");
                files.erase(files.begin());
            }
            ASSERT_EQ(files.size(), 1u);
            std::smatch m;
            ASSERT_TRUE(
                std::regex_match(files[0], m, std::regex(R"(big\.zip\.vol(\d+)\+(\d+)\.par2)")));
            EXPECT_EQ(std::stoul(m[1]), next);
            const std::uint32_t count = static_cast<std::uint32_t>(std::stoul(m[2]));
            EXPECT_EQ(count, n < disks ? 15u : c.k * 16 - next) << "as many as fit";
            next += count;
        }
        EXPECT_EQ(next, c.k * 16);

        // par2 takes the gathered set as it is and rebuilds the losses it was made for.
        const fs::path gathered = Gather("gathered", disks);
        ShellRun run = In(gathered, "par2 verify big.zip.par2");
        ASSERT_EQ(run.status, 0) << run.output;
        const auto lose = [&](const fs::path& folder) {
            for (int n : c.lost)
                fs::remove(folder / FragmentFileName("big.zip", n));
            for (int n : c.damaged) {
                std::string bytes = ReadFile(folder / FragmentFileName("big.zip", n));
                bytes[bytes.size() / 2] ^= 0x5a;
                WriteFile(folder / FragmentFileName("big.zip", n), bytes);
            }
        };
        lose(gathered);
        run = In(gathered, "par2 repair big.zip.par2");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(SameBytes(Joined(gathered, fragments), original));
        // So does ravelin-cli, the fragments then checked against the manifest too.
        const fs::path again = Gather("again", disks);
        lose(again);
        run = In(again, std::string(RAVELIN_CLI) + " repair big.zip");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(SameBytes(Joined(again, fragments), original));
        run = In(again, "sha256sum -c --strict --quiet big.zip.sha256 --ignore-missing");
        EXPECT_EQ(run.status, 0) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, DiskRecoveryCases,
                         ::testing::Values(Case{1, 2, {2}, {}}, Case{3, 4, {1, 4}, {3}}));

// A folder that is not there brings the prompt back after Retry; a recovery disk without room
// for one slice is asked about, as the checksum file's is; Cancel at the next disk's prompt ends
// the job with the source kept, although it was to be removed.
TEST_F(DiskRecoveryTest, TooSmallADiskAsksAgainAndCancelKeepsTheSource) {
    MakeSource(2 * 1024 * 1024);
    AddDisks(4);
    const int small = drive->AddDisk("64k");
    PlanPrompts({{1}, {2}, {small, 1, Folder() + "missing/big.zip.par2"}, {0}, {0, 2}});
    std::vector<std::string> asked;
    AnswerBoxes([&](const RecordedBox& box) -> Answer {
        asked.push_back(box.text);
        if (box.text.rfind("   Error saving the recovery data ", 0) == 0) return Answer::Retry;
        if (box.text.rfind(NoRoomStart, 0) != 0) return GiveUpButton(box.style);
        drive->Insert(3);
        return Answer::Ok;
    });
    Split(2, true);
    EXPECT_FALSE(Completed());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_THAT(asked[0], HasSubstr("missing/:"));
    EXPECT_THAT(asked[1], StartsWith(NoRoomStart));
    EXPECT_THAT(asked[1], HasSubstr("on disk to save the recovery files."));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(SameBytes(ReadFile(source), original));
    EXPECT_TRUE(fs::is_empty(drive->DiskPath(small)));
    const std::vector<std::string> first = FilesOn(3);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], "big.zip.par2");
    EXPECT_THAT(first[1], StartsWith("big.zip.vol00+15"));
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 5u);
    EXPECT_EQ(prompts[3].name, Folder() + "big.zip.par2") << "the proposal again after Retry";
    EXPECT_EQ(prompts[4].line1, "Disk number  3  is full, its recovery files are saved.");
}

// Standard input cannot be read a second time: refused before the first disk is asked for.
TEST_F(DiskRecoveryTest, StandardInputWithRecoveryIsRefusedBeforeAnyDisk) {
    AddDisks(1);
    PlanPrompts({});
    AnswerBoxes([](const RecordedBox& box) { return GiveUpButton(box.style); });
    description.standardStream = true;
    description.fragmentBase = "big.zip";
    description.recoverySlices = 1;
    Run(SplitToDisks, "-", Folder(), 0, false, true);
    EXPECT_THAT(window.Texts(), ElementsAre(HasSubstr("not standard input")));
    EXPECT_TRUE(window.Prompts().empty());
}

// A split with recovery data cut off between its fragments' disks, then resumed: the
// recovery files, computed from the source with the kept fragments' lengths from the record,
// repair the gathered set as those of a split never interrupted do.
TEST_F(DiskRecoveryTest, AResumedSplitWritesRecoveryForTheWholeSet) {
    MakeSource(5 * 1024 * 1024);
    AddDisks(6);
    PlanPrompts({{1}, {2}, {0, 2}});
    AnswerBoxes();
    Split(1, false);
    ASSERT_FALSE(Completed());

    window.Reset();
    description.resume = true;
    PlanPrompts({{3}, {4}, {5}, {6}});
    AnswerBoxes();
    Split(1, false);
    description.resume = false;
    ASSERT_TRUE(Completed());
    EXPECT_EQ(window.Prompts()[2].line1, "All fragments are saved, now come the recovery files.");

    const fs::path folder = Gather("gathered", 6);
    const ShellRun verified = In(folder, "par2 verify -q big.zip.par2");
    EXPECT_EQ(verified.status, 0) << verified.output;
    fs::remove(folder / "big.zip.2");
    const ShellRun repaired = In(folder, "par2 repair -q big.zip.par2");
    EXPECT_EQ(repaired.status, 0) << repaired.output;
    EXPECT_TRUE(SameBytes(Joined(folder, 4), original));
}

} // namespace
} // namespace ravelin::test
