// SPDX-License-Identifier: GPL-3.0-or-later
// The repair as a job and the repairer's threads: a Stop through the job runner ends it with
// nothing changed, one team of threads serves the whole repair, and the fragments a job has
// proven are taken as they are.
#include "core/control/operation_control.h"
#include "core/files/file_io.h"
#include "core/files/set_file_names.h"
#include "core/job/message_style.h"
#include "core/merge/repair_in_folder.h"
#include "core/recovery/par2_repair.h"
#include "core/recovery/recovery_files.h"
#include "tests/support/deadline.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t FragmentBytes = 65536;

// A set of `count` fragments big.zip.01 … with `slices` recovery slices, in dir/frag.
class RepairTest : public JobFixture {
  protected:
    void MakeSet(std::size_t count, std::uint32_t slices) {
        set = dir / "frag";
        fs::create_directory(set);
        std::vector<std::string> names;
        for (std::size_t n = 1; n <= count; ++n) {
            names.push_back(Name(n));
            originals.push_back(
                PatternBytes(FragmentBytes - (n == count ? 100 : 0), static_cast<unsigned>(n)));
            WriteFile(set / names.back(), originals.back());
        }
        folder = UniqueFd(::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.valid());
        RecoveryOptions options;
        options.slices = slices;
        ASSERT_EQ(WriteRecoveryFiles(folder.get(), "big.zip", names, options).error, 0);
    }
    static std::string Name(std::size_t n) {
        return std::string("big.zip.") + (n < 10 ? "0" : "") + std::to_string(n);
    }
    void Damage(std::size_t n) {
        std::string bytes = originals[n - 1];
        bytes[bytes.size() / 2] ^= 0x40;
        WriteFile(set / Name(n), bytes);
    }

    fs::path set;
    UniqueFd folder;
    std::vector<std::string> originals;
};

// The threads of this process, by id.
std::set<std::string> Tasks() {
    std::set<std::string> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return ids;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ids.insert(entry->d_name);
    ::closedir(dir);
    return ids;
}

// Every report of the rebuilding's progress comes while the same threads are alive: one crew,
// started once, does the check and every group of every stripe.
TEST_F(RepairTest, OneTeamOfThreadsServesTheWholeRepair) {
    MakeSet(16, 2);
    fs::remove(set / Name(3));
    Damage(9);
    const std::set<std::string> before = Tasks();
    std::vector<std::set<std::string>> seen;
    const RepairResult repair =
        RepairSet(folder.get(), "big.zip", 4, {},
                  [&](std::uint64_t, std::uint64_t) { seen.push_back(Tasks()); });
    ASSERT_TRUE(repair.Repaired()) << repair.before.Summary("big.zip");
    EXPECT_EQ(repair.rebuilt, (std::vector<std::string>{Name(3), Name(9)}));
    EXPECT_EQ(ReadFile(set / Name(3)), originals[2]);
    EXPECT_EQ(ReadFile(set / Name(9)), originals[8]);
    ASSERT_GE(seen.size(), 4u) << "14 good slices, 4 at a time";
    for (const std::set<std::string>& tasks : seen) {
        EXPECT_EQ(tasks, seen.front());
        EXPECT_EQ(tasks.size(), before.size() + 3) << "the caller and three of the crew's own";
    }
    EXPECT_EQ(Tasks(), before) << "the crew is gone with the repair";
}

// A fragment said to be proven is taken as intact without being looked at again: one that is in
// fact damaged then goes unreported, which is what shows the skip. A `proven` that is right
// changes nothing of what the check and the repair find.
TEST_F(RepairTest, ProvenFragmentsAreTakenAsTheyAre) {
    MakeSet(6, 2);
    Damage(3);
    struct Case {
        const char* what;
        std::function<bool(std::uint64_t)> proven;
        std::vector<std::string> damaged;
    };
    const std::vector<Case> cases = {
        {"none proven", {}, {Name(3)}},
        {"all but the damaged one", [](std::uint64_t n) { return n != 3; }, {Name(3)}},
        {"the damaged one called proven", [](std::uint64_t) { return true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RecoveryCheck check = CheckRecovery(folder.get(), "big.zip", 2, {}, c.proven);
        EXPECT_EQ(check.error, 0);
        EXPECT_TRUE(check.missing.empty());
        EXPECT_EQ(check.damaged, c.damaged);
        EXPECT_EQ(check.Intact(), c.damaged.empty());
    }
    const auto before = Snapshot(dir);
    const RepairResult wrong =
        RepairSet(folder.get(), "big.zip", 2, {}, {}, [](std::uint64_t) { return true; });
    EXPECT_TRUE(wrong.rebuilt.empty());
    EXPECT_EQ(Changed(before, Snapshot(dir)), std::vector<std::string>{});

    const RepairResult right =
        RepairSet(folder.get(), "big.zip", 2, {}, {}, [](std::uint64_t n) { return n != 3; });
    ASSERT_TRUE(right.Repaired());
    EXPECT_EQ(right.rebuilt, std::vector<std::string>{Name(3)});
    EXPECT_EQ(ReadFile(set / Name(3)), originals[2]);
    EXPECT_TRUE(CheckRecovery(folder.get(), "big.zip", 2).Intact());
}

// The recovery files' packets are read by many threads where they lie end to end, as we and
// par2 write them, and one by one where anything else lies between: the same slices count
// either way, and a damaged slice is found as damaged.
TEST_F(RepairTest, RecoverySlicesCountTheSameHoweverTheirFilesAreLaidOut) {
    MakeSet(12, 10);
    fs::path largest;
    for (const auto& entry : fs::directory_iterator(set))
        if (IsRecoveryVolumeName("big.zip", entry.path().filename().string()) &&
            (largest.empty() || fs::file_size(entry.path()) > fs::file_size(largest)))
            largest = entry.path();
    ASSERT_FALSE(largest.empty());
    const std::string volume = ReadFile(largest);
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t available;
    };
    std::string damaged = volume;
    damaged[volume.size() / 2] ^= 0x01; // inside one of its slices
    const std::vector<Case> cases = {
        {"end to end", volume, 10},
        {"stray bytes before its packets", "garbage!" + volume, 10},
        {"a slice damaged", damaged, 9},
    };
    Damage(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(largest, c.bytes);
        for (const unsigned threads : {1u, 4u}) {
            const RecoveryCheck check = CheckRecovery(folder.get(), "big.zip", threads);
            EXPECT_EQ(check.error, 0) << check.refused;
            EXPECT_EQ(check.damaged, std::vector<std::string>{Name(2)});
            EXPECT_EQ(check.slicesAvailable, c.available) << threads << " threads";
        }
    }
}

// Holds the job at its first report of progress past 0 until the test lets it go.
class HoldingWindow : public ScriptedWindow {
  public:
    void SetGauge(int percent) override {
        ScriptedWindow::SetGauge(percent);
        if (percent == 0) return;
        std::unique_lock lock(mutex_);
        if (held_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, WaitLimit, [this] { return released_; });
    }
    bool WaitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, WaitLimit, [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// The window's Stop, confirmed while the repair rebuilds (its temporaries made, the set
// locked): the repair ends at its next read as a stopped job, its temporaries removed and the
// lock released, the fragments as they were. Both ways of telling end alike.
TEST_F(RepairTest, AStopThroughTheJobRunnerEndsTheRepairLeavingNothing) {
    MakeSet(16, 2);
    fs::remove(set / Name(5));
    folder = UniqueFd();
    const auto before = Snapshot(dir);
    for (const RepairTelling telling : {RepairTelling::Boxes, RepairTelling::Lines}) {
        SCOPED_TRACE(telling == RepairTelling::Boxes ? "boxes" : "lines");
        HoldingWindow holding;
        InstallFrontEnd(&holding);
        OperationControl runner;
        std::optional<TestThread> worker;
        runner.SetWorkerLauncher([&](JobBody, const JobDescription&, std::function<void()> run) {
            worker.emplace(std::move(run));
        });
        JobDescription description;
        description.source = (dir / "big.zip").string();
        description.folder = set.string();
        ASSERT_EQ(runner.StartRepair(description, telling), StartResult::Started);
        ASSERT_TRUE(holding.WaitUntilHeld()) << "the repair reports its progress";
        EXPECT_TRUE(fs::exists(set / LockFileName("big.zip"))) << "held mid-repair";
        holding.AnswerWith({Answer::Yes});
        EXPECT_TRUE(runner.ConfirmStop());
        holding.Release();
        worker->Join("the stopped repair");
        InstallFrontEnd(&window);
        EXPECT_EQ(runner.LastOutcome().end, JobOutcome::End::Stopped);
        EXPECT_EQ(holding.Unexpected(), 0) << "a Stop asks nothing more";
        EXPECT_EQ(Changed(before, Snapshot(dir)), std::vector<std::string>{});
        if (telling == RepairTelling::Lines) {
            EXPECT_EQ(runner.LastOutcome().lines,
                      std::vector<std::string>{"big.zip: repair stopped; nothing changed"});
        }
    }
}

} // namespace
} // namespace ravelin::test
