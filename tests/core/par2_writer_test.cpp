// SPDX-License-Identifier: GPL-3.0-or-later
// The recovery files as Debian's par2 reads them: it verifies every fresh set and repairs the
// losses the set was made for, and refuses one more.
#include "core/files/file_io.h"
#include "core/recovery/disk_recovery.h"
#include "core/recovery/gf16.h"
#include "core/recovery/recovery_files.h"
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <numeric>
#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// One row of the parameterised test. `missing` and `damaged` must not share a number: the damaged
// files are written after the missing ones are removed, so a shared one would come back, and the
// two sizes are added to get the losses. `what` becomes the test's name, so it must be unique and
// hold no spaces.
struct Case {
    const char* what;
    std::size_t count;
    std::size_t fragment; // bytes of every fragment but the last
    std::size_t last;     // bytes of the last
    // Recovery slices to write. The test takes each lost or damaged fragment to cost one, so up to
    // `k` losses must be repairable.
    std::uint32_t k;
    std::set<std::size_t> missing; // fragment numbers, from 1
    std::set<std::size_t> damaged;
    std::uint64_t memoryBound = RecoveryMemoryBound;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

// GoogleTest builds a new fixture for every row, so `originals` and `names` start empty each time.
class Par2Writer : public JobFixture, public ::testing::WithParamInterface<Case> {
  protected:
    // Pads to at least three digits and lets longer numbers grow: 1 gives data.001 and 1000 gives
    // data.1000.
    std::string Name(std::size_t n) const {
        char text[16];
        std::snprintf(text, sizeof text, ".%03zu", n);
        return "data" + std::string(text);
    }

    // Writes the fragments, seeding each one's pattern with its number, and then the recovery
    // files over them. The bytes stay in `originals`, at index n - 1 for fragment n, to be
    // compared after the repair. It returns void because the ASSERT macros need that.
    void MakeSet(const Case& c) {
        for (std::size_t n = 1; n <= c.count; ++n) {
            const std::string bytes =
                PatternBytes(n == c.count ? c.last : c.fragment, static_cast<unsigned>(n));
            WriteFile(dir / Name(n), bytes);
            originals.push_back(bytes);
            names.push_back(Name(n));
        }
        UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.valid());
        RecoveryOptions options;
        options.slices = c.k;
        options.memoryBound = c.memoryBound;
        const RecoveryResult r = WriteRecoveryFiles(folder.get(), "data", names, options);
        ASSERT_EQ(r.error, 0) << r.file;
        ASSERT_EQ(r.written.front(), "data.par2");
    }

    // Runs par2 inside the test's folder, where it finds the fragments by their bare names.
    // Standard error is joined to the output so that the texts searched for are found whichever
    // stream they come on.
    ShellRun Par2(const std::string& command) {
        return RunShell("cd '" + dir.string() + "' && par2 " + command + " data.par2 2>&1");
    }

    std::vector<std::string> originals;
    std::vector<std::string> names;
};

TEST_P(Par2Writer, Par2VerifiesTheSetAndRepairsTheLosses) {
    const Case& c = GetParam();
    MakeSet(c);
    ShellRun fresh = Par2("verify");
    ASSERT_EQ(fresh.status, 0) << fresh.output;
    EXPECT_NE(fresh.output.find("All files are correct"), std::string::npos) << fresh.output;

    for (std::size_t n : c.missing)
        fs::remove(dir / Name(n));
    for (std::size_t n : c.damaged) {
        std::string bytes = originals[n - 1];
        // XOR with a value that is not zero always changes the byte, and the length stays the
        // same, so only the content gives the damage away. Half the size is a valid index even for
        // the 3-byte fragment, where it is 1.
        bytes[bytes.size() / 2] ^= 0x5A;
        WriteFile(dir / Name(n), bytes);
    }
    const std::size_t losses = c.missing.size() + c.damaged.size();
    ShellRun repair = Par2("repair");
    if (losses <= c.k) {
        ASSERT_EQ(repair.status, 0) << repair.output;
        // Every fragment is compared, not just the lost ones, so a repair that spoils an intact
        // neighbour fails too.
        for (std::size_t n = 1; n <= c.count; ++n)
            ASSERT_EQ(ReadFile(dir / Name(n)), originals[n - 1]) << Name(n);
    } else {
        EXPECT_NE(repair.status, 0) << repair.output;
        EXPECT_NE(repair.output.find("You need"), std::string::npos) << repair.output;
        // A refused repair must not leave a partly rebuilt fragment under the real name.
        for (std::size_t n : c.missing)
            EXPECT_FALSE(fs::exists(dir / Name(n))) << Name(n);
    }
}

// Seven rows lose exactly `k` fragments, the most that can be repaired: HundredExactTenLost has 7
// missing and 3 damaged for 10 slices. HundredOneTooMany loses 3 + 1 = 4 against 3 and takes the
// refusal branch.
INSTANTIATE_TEST_SUITE_P(
    Sets, Par2Writer,
    ::testing::Values(
        Case{"OneFragmentLost", 1, 40000, 40000, 1, {1}, {}},
        Case{"TwoLastShortDamaged", 2, 30000, 777, 1, {}, {2}},
        Case{"TwoFirstLost", 2, 30000, 30000, 1, {1}, {}},
        // Not a multiple of 4: every slice is padded.
        Case{"OddFragmentSizeFirstLastMiddle", 100, 10001, 3, 3, {1, 50}, {100}},
        Case{"HundredExactTenLost", 100, 8192, 8192, 10, {2, 3, 5, 7, 11, 13, 17}, {19, 23, 99}},
        Case{"HundredOneTooMany", 100, 8192, 5000, 3, {1, 2, 3}, {100}},
        // A bound that forces stripes of 4 KiB over 64 KiB fragments.
        Case{"StripeByStripe", 12, 65536, 40000, 3, {4, 12}, {1}, 4096 * 6},
        Case{"ThousandFragments", 1000, 1000, 10, 3, {1, 500}, {1000}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(JobFixture, AStoppedOrFailedWriteLeavesNoRecoveryFile) {
    std::vector<std::string> names;
    for (int n = 1; n <= 6; ++n) {
        names.push_back("s." + std::to_string(n));
        WriteFile(dir / names.back(), PatternBytes(20000, n));
    }
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RecoveryOptions options;
    options.slices = 3;
    options.threads = 2;
    int asked = 0;
    // Lets the first question pass and stops at the second, so the write is already under way when
    // it ends. The count checked below also shows that nothing asks again once the answer was yes.
    options.stopped = [&] { return ++asked == 2; };
    RecoveryResult r = WriteRecoveryFiles(folder.get(), "s", names, options);
    EXPECT_EQ(r.error, ECANCELED);
    EXPECT_EQ(asked, 2);
    // A fragment that is not there fails the same way, after the volumes were made.
    options.stopped = nullptr;
    names.push_back("s.7");
    r = WriteRecoveryFiles(folder.get(), "s", names, options);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_EQ(r.file, "s.7");
    // One scan serves both failures, since neither may leave a recovery file behind.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".par2") << entry.path();
}

TEST_F(JobFixture, RecoveryFilesAreTheSameWhateverTheStripeAndThreads) {
    // The stripes, the threads and each kernel change how the sums are made, not what they are.
    std::vector<std::string> names;
    for (int n = 1; n <= 9; ++n) {
        names.push_back("s." + std::to_string(n));
        WriteFile(dir / names.back(), PatternBytes(n == 9 ? 30001 : 70000, n));
    }
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string reference;
    // Run 0 is the reference, with one thread. Run 1 changes only the threads, run 2 also cuts the
    // memory bound to 32768 bytes, and run 3 goes back to the full bound but forces the scalar
    // kernel.
    for (int run = 0; run < 4; ++run) {
        RecoveryOptions options;
        options.slices = 5;
        options.threads = run == 0 ? 1 : 3;
        options.memoryBound = run == 2 ? 8 * 4096 : RecoveryMemoryBound;
        gf16::ForceKernel(run == 3 ? gf16::Kernel::Scalar : gf16::BestKernel());
        ASSERT_EQ(WriteRecoveryFiles(folder.get(), "s", names, options).error, 0);
        std::string all;
        // The volume names give the first slice and the count: 1 + 2 + 2 makes the five slices
        // asked for.
        for (const char* f : {"s.par2", "s.vol00+01.par2", "s.vol01+02.par2", "s.vol03+02.par2"})
            all += ReadFile(dir / f);
        if (run == 0)
            reference = all;
        else
            EXPECT_EQ(all, reference) << "run " << run;
    }
    // The forced kernel outlives the loop, so the best one is put back for the tests that follow
    // in this process.
    gf16::ForceKernel(gf16::BestKernel());
}

// The recovery files of a split across disks, computed from the source: odd lengths, a short
// last fragment, two "disks" (folders) of them; the same bytes whether each disk's slices are
// computed whole or a stripe at a time, and par2 repairs the gathered set.
TEST_F(JobFixture, RecoveryFromTheSourceOnTwoDisksIsWholeAndStripedTheSame) {
    const std::vector<std::uint64_t> lengths = {70001, 70001, 69999, 1235};
    std::string original;
    std::vector<DiskRecovery::Fragment> fragments;
    for (std::size_t n = 1; n <= lengths.size(); ++n) {
        const std::string bytes = PatternBytes(lengths[n - 1], static_cast<unsigned>(n));
        WriteFile(dir / ("d." + std::to_string(n)), bytes);
        original += bytes;
        fragments.push_back({"d." + std::to_string(n), lengths[n - 1]});
    }
    WriteFile(dir / "source", original);
    const UniqueFd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(source.valid());
    std::string reference;
    for (const std::uint64_t bound : {RecoveryMemoryBound, std::uint64_t{3 * 4096}}) {
        SCOPED_TRACE(bound);
        DiskRecovery recovery(source.get(), "d", fragments, 2, bound);
        ASSERT_TRUE(recovery.Possible());
        EXPECT_EQ(recovery.SliceSize(), 4376u) << "70001 / 16, rounded up to a multiple of 4";
        // Two fragments' worth of recovery: the longest fragment spans 16 slices of 4376 bytes,
        // and 2 * 16 = 32.
        EXPECT_EQ(recovery.TotalSlices(), 32u);
        Sha256Digest whole{};
        ASSERT_EQ(recovery.ReadIndex(nullptr, whole), 0);
        Sha256 sum;
        sum.Update(reinterpret_cast<const unsigned char*>(original.data()), original.size());
        EXPECT_EQ(whole, sum.Finish());
        std::string all;
        for (const char* disk : {"a", "b"}) {
            // The folders still hold the previous bound's files, so they are emptied to have each
            // pass write its own.
            fs::remove_all(dir / disk);
            fs::create_directory(dir / disk);
            const UniqueFd folder(::open((dir / disk).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const bool first = disk[0] == 'a';
            // The first disk takes 9 slices. The second is offered 99 but only 32 - 9 = 23 remain,
            // hence vol09+23.
            const RecoveryResult r =
                recovery.WriteDisk(folder.get(), first ? 9 : 99, first, nullptr);
            ASSERT_EQ(r.error, 0) << r.file;
            EXPECT_EQ(r.written.back(), first ? "d.vol00+09.par2" : "d.vol09+23.par2");
            for (const std::string& name : r.written)
                all += ReadFile(dir / disk / name);
        }
        EXPECT_TRUE(recovery.Done());
        if (reference.empty())
            reference = all;
        else
            EXPECT_TRUE(SameBytes(all, reference));
    }
    // par2 is run in one folder, so both disks' files are moved in beside the fragments.
    for (const char* disk : {"a", "b"})
        for (const auto& entry : fs::directory_iterator(dir / disk))
            fs::rename(entry.path(), dir / entry.path().filename());
    ShellRun run = RunShell("cd '" + dir.string() + "' && par2 verify d.par2 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // Any two fragments: one lost whole, the short last one damaged.
    fs::remove(dir / "d.2");
    std::string damaged = ReadFile(dir / "d.4");
    // Within the 1235 bytes of d.4, which fit in one slice. With the 16 of d.2 that makes 17 lost
    // slices, within the 32 available.
    damaged[600] ^= 0x21;
    WriteFile(dir / "d.4", damaged);
    run = RunShell("cd '" + dir.string() + "' && par2 repair d.par2 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // A fragment's place in the source is the sum of the lengths before it: d.3 starts at 140002.
    for (std::size_t n = 1; n <= lengths.size(); ++n)
        EXPECT_EQ(ReadFile(dir / ("d." + std::to_string(n))),
                  original.substr(
                      std::accumulate(lengths.begin(), lengths.begin() + n - 1, std::uint64_t{0}),
                      lengths[n - 1]));
}

TEST_F(JobFixture, RecoveryFromTheSourceLeavesNothingWhenStoppedOrShort) {
    WriteFile(dir / "source", PatternBytes(50000, 9));
    const UniqueFd source(::open((dir / "source").c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    {
        DiskRecovery recovery(source.get(), "s", {{"s.1", 30000}, {"s.2", 20000}}, 1);
        Sha256Digest whole{};
        ASSERT_EQ(recovery.ReadIndex(nullptr, whole), 0);
        int asked = 0;
        const RecoveryResult r =
            recovery.WriteDisk(folder.get(), 16, true, [&] { return ++asked == 3; });
        EXPECT_EQ(r.error, ECANCELED);
        // Slices count as written only when the disk's write succeeds, so a stopped disk does not
        // move the numbering on.
        EXPECT_EQ(recovery.SlicesWritten(), 0u) << "the same slices come next again";
    }
    // A source shorter than the fragments the split stored is not taken for them.
    DiskRecovery longer(source.get(), "s", {{"s.1", 30000}, {"s.2", 20001}}, 1);
    Sha256Digest whole{};
    // The fragments add up to 50001 bytes and the source has 50000, so one missing byte is enough
    // for the error.
    EXPECT_EQ(longer.ReadIndex(nullptr, whole), EIO);
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".par2") << entry.path();
    // Past PAR2's input slices the set cannot be made at all.
    EXPECT_FALSE(
        DiskRecovery(source.get(), "s", std::vector<DiskRecovery::Fragment>(32769, {"x", 1}), 1)
            .Possible());
}

} // namespace
} // namespace ravelin::test
