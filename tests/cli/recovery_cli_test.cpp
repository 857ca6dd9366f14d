// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery data through the real ravelin-cli, against Debian's par2: every set it writes is
// one that par2 verifies and repairs, and ravelin-cli repairs what par2 wrote.
#include "core/recovery/md5.h"
#include "core/recovery/par2_format.h"
#include "tests/support/deadline.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Has to stay equal to the `-b 4K` given to split below: the source length, the width of the
// fragment names and the short-last-fragment rule are all worked out from it.
constexpr std::size_t FragmentBytes = 4096;
// The manifest's fragment lines (its last names the whole file, which a folder of fragments
// does not hold).
const std::string CheckFragments = "grep '  src\\.' src.sha256 | sha256sum --quiet --strict -c -";

// One case of the table. Fragment numbers count from 1, and `missing` and `damaged` must not
// overlap: Damage() removes the missing files before it opens the damaged ones, and the test adds
// the two sizes to get the losses.
struct Row {
    // Also becomes the test's name through the generator at the table, so it must be unique and
    // hold only letters and digits.
    const char* what;
    std::size_t fragments;
    std::size_t lastBytes; // of the last fragment
    const char* recovery;  // as --recovery takes it
    std::set<int> missing;
    std::set<int> damaged;
    std::size_t slices; // what the recovery count comes to
};

// googletest finds this by argument-dependent lookup, so it has to stay in Row's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.what;
}

class RecoveryCli : public JobFixture, public ::testing::WithParamInterface<Row> {
  protected:
    // The appended 2>&1 binds only to the last command of the line, so the command whose messages
    // a test matches has to come last.
    ShellRun Sh(const std::string& command) {
        return RunShell("cd '" + dir.string() + "' && " + command + " 2>&1");
    }
    static std::string Cli() { return RAVELIN_CLI; }
    // The fragment's name as the split writes it: the width of one more than the number of
    // whole fragments.
    static std::string Name(int n, const Row& row) {
        // A last fragment shorter than FragmentBytes is not a whole one. With 100 fragments and a
        // last one of 7 bytes, 99 are whole, 99 + 1 has three digits, and fragment 1 is src.001.
        // Nine fragments that are all full already give two digits, since 9 + 1 is 10.
        const std::size_t whole = row.fragments - (row.lastBytes < FragmentBytes ? 1 : 0);
        const std::size_t width = std::to_string(whole + 1).size();
        std::string text = std::to_string(n);
        return "src." + std::string(width > text.size() ? width - text.size() : 0, '0') + text;
    }

    // Removes and damages fragments of the set in `folder` as the row says.
    void Damage(const std::string& folder, const Row& row) {
        // A failed ASSERT in here returns from Damage() only; the calling test is marked failed
        // but runs on.
        const fs::path at = dir / folder;
        for (int n : row.missing)
            ASSERT_TRUE(fs::remove(at / Name(n, row))) << n;
        for (int n : row.damaged) {
            const fs::path f = at / Name(n, row);
            std::string bytes = ReadFile(f);
            ASSERT_FALSE(bytes.empty());
            // XOR with a nonzero value is certain to change the byte, and the length stays the
            // same, so only the content gives the damage away. The index is valid for the shortest
            // fragment too: 7 / 3 is 2.
            bytes[bytes.size() / 3] ^= 0x21;
            WriteFile(f, bytes);
        }
    }

    // Each line carries a digest and a file name, so comparing two listings shows changed content
    // as well as added, removed or renamed files.
    std::string Listing(const std::string& folder) {
        return Sh("cd " + folder + " && sha256sum * | sort").output;
    }
};

TEST_P(RecoveryCli, Par2AndRavelinRepairTheSetAndRefuseOneLossTooMany) {
    const Row& row = GetParam();
    const std::string source = PatternBytes((row.fragments - 1) * FragmentBytes + row.lastBytes, 9);
    WriteFile(dir / "src", source);
    ShellRun run = Sh(Cli() + " split -q --recovery " + row.recovery + " -b 4K src frag");
    ASSERT_EQ(run.status, 0) << run.output;
    run = Sh("cd frag && par2 verify src.par2");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("All files are correct"));
    run = Sh("ls frag/src.vol*.par2 | sed 's/.*+0*//; s/\\.par2//' | paste -sd+ | bc");
    EXPECT_EQ(run.output, std::to_string(row.slices) + "\n") << "recovery slices written";

    Damage("frag", row);
    ASSERT_EQ(Sh("cp -r frag byPar2 && cp -r frag byRepair && cp -r frag byMerge").status, 0);
    const std::size_t losses = row.missing.size() + row.damaged.size();
    const bool repairable = losses <= row.slices;

    ShellRun verify = Sh(Cli() + " verify frag/src");
    EXPECT_EQ(verify.status, 1) << verify.output;
    EXPECT_THAT(verify.output,
                HasSubstr(repairable ? "; repairable with " + std::to_string(losses) + " of the " +
                                           std::to_string(row.slices) + " recovery slices"
                                     : "more recovery data is needed"));
    if (repairable)
        EXPECT_THAT(verify.output, HasSubstr("to rebuild the set from its recovery data: "
                                             "ravelin-cli repair frag/src"));
    else
        EXPECT_THAT(verify.output, Not(HasSubstr("ravelin-cli repair")));

    ShellRun par2 = Sh("cd byPar2 && par2 repair src.par2");
    ShellRun repair = Sh(Cli() + " repair byRepair/src");
    if (!repairable) {
        EXPECT_NE(par2.status, 0) << par2.output;
        EXPECT_THAT(par2.output, HasSubstr("You need"));
        const std::string before = Listing("frag");
        EXPECT_EQ(repair.status, 1) << repair.output;
        EXPECT_THAT(repair.output, HasSubstr("more recovery data is needed; nothing changed"));
        EXPECT_EQ(Listing("byRepair"), before) << "a repair that cannot be done changes nothing";
        return;
    }
    ASSERT_EQ(par2.status, 0) << par2.output;
    run = Sh("cd byPar2 && " + CheckFragments);
    EXPECT_EQ(run.status, 0) << run.output;

    ASSERT_EQ(repair.status, 0) << repair.output;
    run = Sh("cd byRepair && " + CheckFragments + " && cat src.[0-9]* > ../joined");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(ReadFile(dir / "joined") == source) << "the README's hand join takes no kept file";
    for (int n : row.damaged)
        EXPECT_TRUE(fs::exists(dir / "byRepair" / ("src.damaged." + Name(n, row).substr(4))));
    run = Sh(Cli() + " verify -q byRepair/src");
    EXPECT_EQ(run.status, 0) << run.output;
    run = Sh("cd byRepair && par2 verify src.par2");
    EXPECT_EQ(run.status, 0) << run.output;

    run = Sh(Cli() + " merge -c -o merged byMerge/src");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("Rebuilt from the recovery data"));
    EXPECT_TRUE(ReadFile(dir / "merged") == source);
}

// Covers a short and a full last fragment, a loss at either end and in the middle, and counts
// given as a number or a percentage. Most rows lose exactly as many fragments as there are slices
// (7 missing + 3 damaged = 10); the last loses 4 against 3 and takes the refusal branch.
INSTANTIATE_TEST_SUITE_P(
    Table, RecoveryCli,
    ::testing::Values(
        Row{"TwoFragmentsLastShortFirstLost", 2, 1000, "1", {1}, {}, 1},
        Row{"TwoFragmentsExactLastDamaged", 2, FragmentBytes, "1", {}, {2}, 1},
        Row{"HundredFirstMiddleLast", 100, FragmentBytes, "3", {1}, {50, 100}, 3},
        Row{"HundredLastShortTenLost", 100, 7, "10", {1, 2, 30, 31, 64, 65, 99}, {3, 77, 100}, 10},
        Row{"HundredPercentOfTheCount", 100, 2000, "5%", {5, 6, 7}, {8, 9}, 5},
        Row{"HundredOneLossTooMany", 100, FragmentBytes, "3", {10, 20}, {30, 40}, 3}),
    [](const auto& info) { return std::string(info.param.what); });

// The volume names give the first slice and the number of slices: 00+01 holds slice 0 and 01+02
// holds slices 1 and 2, three in all.
TEST_F(JobFixture, TheSwitchFormWritesRecoveryFilesToo) {
    WriteFile(dir / "src", PatternBytes(30 * 1024, 3));
    ShellRun run = RunShell("cd '" + dir.string() + "' && " + RAVELIN_CLI +
                            " src frag 1 /SPLIT /RECOVERY:10% -q 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "frag/src.tal")) << "recovery data implies the checksums";
    EXPECT_TRUE(fs::exists(dir / "frag/src.vol00+01.par2"));
    EXPECT_TRUE(fs::exists(dir / "frag/src.vol01+02.par2")) << "10% of 30 fragments is 3 slices";
    run = RunShell("cd '" + dir.string() + "/frag' && par2 verify src.par2 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // A recovery count of zero is refused as a usage error, status 2, rather than taken as no
    // recovery data.
    run = RunShell("cd '" + dir.string() + "' && " + RAVELIN_CLI +
                   " src frag 1 /SPLIT /RECOVERY:0 -q 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
}

TEST_F(JobFixture, ASplitOverAnOlderSetLeavesNoneOfItsRecoveryFiles) {
    WriteFile(dir / "src", PatternBytes(300 * 1024, 6));
    const std::string in = "cd '" + dir.string() + "' && " + RAVELIN_CLI;
    ASSERT_EQ(RunShell(in + " split -q --recovery 10 -b 4K src frag").status, 0);
    WriteFile(dir / "src", PatternBytes(300 * 1024, 7));
    // The new set differs in content, fragment size and slice count, so any file left from the
    // first split would not belong to it. Two slices cannot fill a volume that starts at slice 3,
    // which makes src.vol03+04.par2 a sure sign of the older set.
    ShellRun run = RunShell(in + " split -q -f --recovery 2 -b 8K src frag 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(fs::exists(dir / "frag/src.vol03+04.par2")) << "a volume of the older set";
    run = RunShell("cd '" + dir.string() + "/frag' && par2 verify src.par2 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    run = RunShell(in + " verify frag/src 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;

    // Marked unfinished, the set is not repaired from recovery data that may not cover it.
    fs::remove(dir / "frag/src.01");
    // One missing fragment is within reach of the two slices, so it is this marker alone that must
    // bring about the refusal.
    WriteFile(dir / "frag/src.partial", "");
    run = RunShell(in + " repair frag/src 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("the set is incomplete"));
    EXPECT_FALSE(fs::exists(dir / "frag/src.01"));
}

// From a pipe into a folder the recovery data is made from the fragments once the stream has
// ended, and repairs the set; across disks, where it is made from the source again, a pipe is
// refused before anything is written. Standard input redirected from a file is that file.
TEST_F(JobFixture, RecoveryFromAPipeComesFromItsFragmentsAndIsRefusedAcrossDisks) {
    WriteFile(dir / "src", PatternBytes(30 * 1024, 4));
    const std::string in = "cd '" + dir.string() + "' && ";
    ShellRun run = RunShell(in + "cat src | " + RAVELIN_CLI +
                            " split -q --recovery 2 -b 4K --digits 2 --name src - pipe 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    run = RunShell(in + "cd pipe && par2 verify src.par2 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    fs::remove(dir / "pipe/src.02");
    fs::remove(dir / "pipe/src.08");
    run = RunShell(in + "cd pipe && par2 repair src.par2 2>&1 && sha256sum -c --strict "
                        "--ignore-missing src.sha256 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir / "pipe/src.02") && fs::exists(dir / "pipe/src.08"));

    // Found too long for PAR2 only once it has ended, a stream keeps its set, checked and
    // finished, without recovery files.
    run = RunShell(in + "head -c 32769K /dev/zero | " + RAVELIN_CLI +
                   " split -q --recovery 1 -b 1K --name long - long 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("at most 32,768 fragments"));
    EXPECT_TRUE(fs::exists(dir / "long/long.tal"));
    EXPECT_FALSE(fs::exists(dir / "long/long.partial"));
    EXPECT_FALSE(fs::exists(dir / "long/long.par2"));
    fs::remove_all(dir / "long");

    run = RunShell(in + "cat src | " + RAVELIN_CLI +
                   " split -q --recovery 2 --floppy --name src - disks 2>&1");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_THAT(run.output, HasSubstr("not a pipe"));
    EXPECT_FALSE(fs::exists(dir / "disks"));
    run = RunShell(in + RAVELIN_CLI +
                   " split -q --recovery 2 -b 4K --name src - redirected < src 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    run = RunShell(in + "cd redirected && par2 verify src.par2 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
}

TEST_F(JobFixture, MoreFragmentsThanPar2HasSlicesAreRefusedBeforeAnyIsWritten) {
    // A sparse file is enough, as nothing should be read from it: 32,769 KiB in pieces of 1 KiB is
    // one fragment over the limit.
    ASSERT_EQ(RunShell("cd '" + dir.string() + "' && truncate -s 32769K src").status, 0);
    ShellRun run = RunShell("cd '" + dir.string() + "' && " + RAVELIN_CLI +
                            " split -y --recovery 1 -b 1K src frag 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("at most 32,768 fragments"));
    // Either outcome passes, a folder that was never made or one left empty; what matters is that
    // no fragment was written.
    EXPECT_TRUE(!fs::exists(dir / "frag") || fs::is_empty(dir / "frag"));
    // One fewer is fine for the limit (the split itself is not run here: 32,768 files).
}

TEST_F(JobFixture, RecoveryThatPar2MadeIsRepairedByRavelin) {
    const std::string source = PatternBytes(50 * 4096 + 99, 5);
    WriteFile(dir / "src", source);
    const std::string in = "cd '" + dir.string() + "' && ";
    ASSERT_EQ(RunShell(in + RAVELIN_CLI + " split -q -b 4K src frag").status, 0);
    // The slice size equals the fragment size, so each of the 51 fragments is one slice and -c3
    // covers exactly the three losses made below.
    ShellRun run = RunShell(in + "cd frag && par2 create -q -s4096 -c3 src.par2 src.[0-9]* 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // Three kinds of loss: a full fragment, the 99-byte last one, and one that has grown by a byte
    // while its first 4096 bytes are still right.
    run = RunShell(in + "rm frag/src.01 frag/src.51 && printf x >> frag/src.20");
    ASSERT_EQ(run.status, 0);
    run = RunShell(in + RAVELIN_CLI + " verify frag/src 2>&1");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("fragments 1 and 51 missing, fragment 20 damaged; "
                                      "repairable with 3 of the 3 recovery slices"));
    run = RunShell(in + RAVELIN_CLI + " repair frag/src 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    run = RunShell(in + "cat frag/src.[0-9]* > joined && cd frag && par2 verify src.par2 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    // Without a checksum file or a manifest, the recovery data's MD5s are what checks the set.
    run = RunShell(in + RAVELIN_CLI + " verify frag/src 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("present and intact"));
    EXPECT_TRUE(ReadFile(dir / "joined") == source);
}

// A received index that describes the set's three fragments and one more file, named to
// climb out of the folder to an absolute path, with one recovery slice that would rebuild it
// with the sender's bytes: neither repair nor a merge's repair in passing writes it.
TEST_F(JobFixture, ARecoveryFileNamingAPathOutOfTheFolderIsRefused) {
    const std::string in = "cd '" + dir.string() + "' && ";
    WriteFile(dir / "src", PatternBytes(3 * 4096, 7));
    ASSERT_EQ(RunShell(in + RAVELIN_CLI + " split -q -c -b 4K src frag").status, 0);
    const fs::path pwned = dir / "pwned";
    const std::string escape = "/../../../../../../../../../.." + pwned.string();
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"src.1", "src.2", "src.3"})
        files.emplace_back(name, ReadFile(dir / "frag" / name));
    files.emplace_back(escape, "the sender's bytes\n");
    par2::SetIndex index;
    index.sliceSize = 4096;
    std::vector<unsigned char> slice;
    par2::AppendU32(slice, 0); // exponent 0: the XOR of every slice
    slice.resize(4 + 4096, 0);
    for (const auto& [name, bytes] : files) {
        par2::FileEntry entry;
        entry.name = name;
        entry.length = bytes.size();
        entry.hashFull = entry.hash16k = Md5::Of(bytes.data(), bytes.size());
        entry.id = par2::FileId(entry.hash16k, entry.length, entry.name);
        std::string padded = bytes;
        padded.resize(4096, '\0');
        entry.slices.push_back({Md5::Of(padded.data(), padded.size()), 0});
        for (std::size_t i = 0; i < bytes.size(); ++i)
            slice[4 + i] ^= static_cast<unsigned char>(bytes[i]);
        index.files.push_back(entry);
    }
    std::vector<unsigned char> packets = par2::IndexPackets(index, "sender");
    WriteFile(dir / "frag" / "src.par2", std::string(packets.begin(), packets.end()));
    const auto recovery = par2::Packet(index.SetId(), par2::RecoverySliceType, slice);
    packets.insert(packets.end(), recovery.begin(), recovery.end());
    WriteFile(dir / "frag" / "src.vol00+01.par2", std::string(packets.begin(), packets.end()));
    const auto before = Snapshot(dir);

    ShellRun run = RunShell(in + RAVELIN_CLI + " repair frag/src 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "ravelin-cli: src: src.par2 is not a recovery file of this set: it "
                          "describes \"" +
                              escape + "\", which is no fragment of src; nothing changed\n");
    EXPECT_EQ(Changed(before, Snapshot(dir)), std::vector<std::string>{});

    // The merge tells the same line and goes on with the set as it is, which is whole.
    run = RunShell(in + RAVELIN_CLI + " merge -c -y -o joined frag/src 2>&1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("src.par2 is not a recovery file of this set: it describes "
                                      "\"" +
                                      escape + "\""));
    EXPECT_FALSE(fs::exists(pwned));
    EXPECT_EQ(ReadFile(dir / "joined"), ReadFile(dir / "src"));
}

// A signal during a repair: the repair ends at its next read as a stopped job, its temporary
// and the set's lock removed, nothing changed, and the status is 128 + the signal. strace holds
// the rebuilt fragment's first write for 3 s, and the signal comes once strace's child is the
// repair (not strace's own copy before it starts the program), holds SIGINT back and holds its
// temporary (an unnamed file, or one of a temporary name where the file system has none),
// surely at work; started in the background, the repair gets SIGINT's default action back, as
// it has when started from a terminal.
void SignalDuringARepair(const fs::path& dir, const std::string& signal, int status) {
    const std::string in = "cd '" + dir.string() + "' && ";
    WriteFile(dir / "src", PatternBytes(3 * 1048576 - 5, 8));
    ASSERT_EQ(RunShell(in + RAVELIN_CLI + " split -q -c --recovery 1 -b 1M src frag").status, 0);
    fs::remove(dir / "frag" / "src.2");
    const auto before = Snapshot(dir);
    ShellRun run = RunShell(
        "cd '" + dir.string() +
            "' || exit 1; env --default-signal=INT strace -f -qq -o /dev/null -e trace=pwrite64 -e "
            "inject=pwrite64:delay_enter=3s " +
            RAVELIN_CLI +
            " repair frag/src 2>err & s=$!; "
            "for i in $(seq 2000); do p=$(pgrep -P $s) && grep -q '^Name:.ravelin-cli$' "
            "/proc/$p/status && grep -q '^SigBlk:.*[2367abef]$' "
            "/proc/$p/status && ls -l /proc/$p/fd 2>/dev/null | grep -q -e '(deleted)' -e "
            "'rebuilding' && break; sleep 0.01; done; "
            "echo seen; kill -" +
            signal + " $p; wait $s; echo status=$?; cat err",
        std::chrono::seconds(60));
    EXPECT_EQ(run.output, "seen\nstatus=" + std::to_string(status) +
                              "\nravelin-cli: src: repair stopped; nothing changed\n");
    auto after = Snapshot(dir);
    after.erase("err");
    EXPECT_EQ(Changed(before, after), std::vector<std::string>{});
}

TEST_F(JobFixture, SigintDuringARepairEndsItLeavingNoTemporaryAndNoLock) {
    SignalDuringARepair(dir, "INT", 130);
}

// SIGTERM asks nobody: the repair stops as a split does.
TEST_F(JobFixture, SigtermDuringARepairEndsItLeavingNoTemporaryAndNoLock) {
    SignalDuringARepair(dir, "TERM", 143);
}

} // namespace
} // namespace ravelin::test
