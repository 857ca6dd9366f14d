// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged sets, each checked by the merge with checksums and by the verify job, and the
// manifest of a round trip checked by coreutils sha256sum itself.
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/verify_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

using Box = std::pair<std::string, std::string>; // caption, text

// Damages a set of fragments in known ways and checks what the merge with checksums and the verify
// job report. SetUp cuts a pattern file with the real split, so fragments, checksum file and
// manifest come from the program itself. Check then runs a worker over the folder, answers OK to
// its boxes and returns their captions and texts in order, to be compared whole with the strings
// below, blanks and tabs included. Fragments, window and job description are shared within a test,
// so a test that makes several runs must restore the set between them.
const std::string Error = "Error  - Ravelin";
const std::string Equal = "   Check sums of the file fragments are equal \t\n   to check sums "
                          "which were read from the file. \t";
const std::string ShaMatches = "   The SHA-256 of the rebuilt file matches. \t";
const std::string CountsDiffer = "   The number of found fragments is not \t\n   equal to the "
                                 "number of stored checksums. \t";
const std::string ManifestMiscounted = "   The number of found fragments is not \t\n   equal to "
                                       "the number listed in the SHA-256 manifest. \t";
const std::string WholeDiffers = "   The SHA-256 of the rebuilt file differs \t\n   from the one "
                                 "in the manifest. \t";
// A verify gathers its findings in one box: this heading, then a line for each bad fragment, then
// what concerns the manifest or the whole file.
const std::string Faults = "   Ravelin found faults in the set of fragments: \t";
const std::string WholeFileDiffers = "\n   The SHA-256 of the whole file differs \t\n   from the "
                                     "one in the manifest. \t";
// The line number belongs to the damage case that spoils the line after the first line break.
const std::string Garbled = "   The SHA-256 manifest is garbled: \t\n   line 2 is not a line of "
                            "sha256sum. \t";
// The damage case replaces just the base name in the manifest, so the fragment's own ".1" remains
// at the end.
const std::string Foreign = "   The SHA-256 manifest names a file \t\n   of another set: "
                            "other.zip.1 \t";

std::string ForeignName(const std::string& shown) {
    return "   The SHA-256 manifest names a file \t\n   of another set: " + shown + " \t";
}

std::string Crc(int n) {
    return "   Ravelin found CRC error for fragments \t\n   No  " + std::to_string(n) + " \t";
}
// Used where the count of fragments is right but the bytes of one are wrong. The hash of the
// rebuilt file then differs as well, and the merge says both in one box.
std::string ShaMismatch(int n) {
    return "   Ravelin found SHA-256 mismatch for fragments \t\n   No  " + std::to_string(n) +
           " \t\n   The SHA-256 of the rebuilt file differs too. \t";
}

// Writes the number without leading zeros, which fits sets of up to nine fragments. In a set of 81
// the seventh is "big.zip.07", and a test must spell that name out.
fs::path In(const fs::path& folder, int n) {
    return folder / ("big.zip." + std::to_string(n));
}

// Five fragments of 10 KiB but the last, cut by the program's own split with checksums.
class SetCheckTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        frag = dir / "frag";
        target = dir / "restored" / "big.zip";
        fs::create_directory(dir / "restored");
        // 4 * 10240 + 3000 = 43,960 bytes: four full fragments and a last one of 3,000. The bytes
        // are kept in memory, because the source file is removed after the split.
        original = PatternBytes(4 * 10240 + 3000, 21);
        WriteFile(dir / "big.zip", original);
        description.kind = Direction::Split;
        Run(SplitToFolder, dir / "big.zip", frag, 10240, false, true);
        ASSERT_TRUE(window.Boxes().empty());
        fs::remove(dir / "big.zip");
        window.Reset();
    }

    fs::path Fragment(int n) const { return In(frag, n); }

    std::vector<Box> Check(JobBody body, Direction direction) {
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        description.kind = direction;
        JobFixture::Run(body, target, frag, 0, false, true);
        std::vector<Box> boxes;
        for (const RecordedBox& box : window.Boxes())
            boxes.emplace_back(box.caption, box.text);
        return boxes;
    }

    // Names with their sizes, sorted because a directory is read in no fixed order. Two listings
    // taken around a verify can then be compared directly.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(frag))
            names.push_back(entry.path().filename().string() + " " +
                            std::to_string(fs::file_size(entry.path())));
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path frag, target;
    std::string original;
};

void Edit(const fs::path& path, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFile(path);
    change(bytes);
    WriteFile(path, bytes);
}

// The merge may show several boxes, listed in the order they appear; a verify ends in a single
// one.
struct DamageCase {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::vector<Box> merge;
    Box verify;
};

TEST_F(SetCheckTest, EachDamageIsFoundByTheMergeAndByVerify) {
    const fs::path manifest = frag / "big.zip.sha256";
    const DamageCase cases[] = {
        // The checksum pair cannot see two aligned words that trade places.
        {"swapped aligned words",
         [](const fs::path& f) {
             Edit(In(f, 2), [](std::string& b) {
                 std::swap_ranges(b.begin() + 8, b.begin() + 12, b.begin() + 16);
             });
         },
         {{"Check result", Equal}, {"WARNING!", ShaMismatch(2)}},
         {"WARNING!", Faults + "\n   No  2: SHA-256 differs \t" + WholeFileDiffers}},
        {"one flipped bit",
         [](const fs::path& f) { Edit(In(f, 3), [](std::string& b) { b[100] ^= 0x10; }); },
         {{"WARNING!", Crc(3)}, {"WARNING!", ShaMismatch(3)}},
         {"WARNING!",
          Faults + "\n   No  3: checksum pair differs, SHA-256 differs \t" + WholeFileDiffers}},
        {"truncated fragment",
         [](const fs::path& f) { fs::resize_file(In(f, 2), 10000); },
         {{"WARNING!", Crc(2)}, {"WARNING!", ShaMismatch(2)}},
         {"WARNING!", Faults + "\n   No  2: wrong size, checksum pair differs, SHA-256 differs \t" +
                          WholeFileDiffers}},
        {"fragment one byte longer",
         [](const fs::path& f) { Edit(In(f, 2), [](std::string& b) { b += 'x'; }); },
         {{"WARNING!", Crc(2)}, {"WARNING!", ShaMismatch(2)}},
         {"WARNING!", Faults + "\n   No  2: wrong size, checksum pair differs, SHA-256 differs \t" +
                          WholeFileDiffers}},
        {"missing middle fragment",
         [](const fs::path& f) { fs::remove(In(f, 3)); },
         {{"WARNING!", "   The file fragment No 3 is missing: \t\n   the fragments after it were "
                       "not joined. \t"},
          {"WARNING!", CountsDiffer},
          {Error, ManifestMiscounted},
          {"WARNING!", WholeDiffers}},
         {"WARNING!", Faults + "\n   No  3: missing \t"}},
        {"missing last fragment",
         [](const fs::path& f) { fs::remove(In(f, 5)); },
         {{"WARNING!", CountsDiffer}, {Error, ManifestMiscounted}, {"WARNING!", WholeDiffers}},
         {"WARNING!", Faults + "\n   No  5: missing \t"}},
        {"extra fragment",
         [](const fs::path& f) { WriteFile(In(f, 6), "more"); },
         {{"WARNING!", CountsDiffer}, {Error, ManifestMiscounted}, {"WARNING!", WholeDiffers}},
         {"WARNING!", Faults + "\n   No  6: extra \t"}},
        {"garbled manifest line",
         [&](const fs::path&) {
             Edit(manifest, [](std::string& m) { m[m.find('\n') + 3] = 'x'; });
         },
         {{"Check result", Equal}, {Error, Garbled}},
         {"WARNING!", Faults + "\n" + Garbled}},
        {"manifest naming another file",
         [&](const fs::path&) {
             Edit(manifest, [](std::string& m) { m.replace(m.find("big.zip.1"), 7, "other.zip"); });
         },
         {{"Check result", Equal}, {Error, Foreign}},
         {"WARNING!", Faults + "\n" + Foreign}},
        // sha256sum's own escape for a name with a line break, and a terminal's escape
        // sequence: both are shown escaped, on the line of the message.
        {"manifest naming big.zip\\n.1",
         [&](const fs::path&) {
             Edit(manifest, [](std::string& m) {
                 const std::size_t at = m.find("big.zip.1");
                 m.replace(at, 9, "big.zip\\n.1");
                 m.insert(m.rfind('\n', at) + 1, "\\");
             });
         },
         {{"Check result", Equal}, {Error, ForeignName("big.zip\\n.1")}},
         {"WARNING!", Faults + "\n" + ForeignName("big.zip\\n.1")}},
        {"manifest naming a file with an escape sequence",
         [&](const fs::path&) {
             Edit(manifest,
                  [](std::string& m) { m.replace(m.find("big.zip.1"), 9, "big.zip\x1b[2J\r.1"); });
         },
         {{"Check result", Equal}, {Error, ForeignName("big.zip\\e[2J\\r.1")}},
         {"WARNING!", Faults + "\n" + ForeignName("big.zip\\e[2J\\r.1")}},
        {"no manifest",
         [&](const fs::path&) { fs::remove(manifest); },
         {{"Check result", Equal}},
         {"Check result", "   All 5 fragments are present and intact. \t"}},
        {"intact",
         [](const fs::path&) {},
         {{"Check result", Equal + "\n" + ShaMatches}},
         {"Check result", "   All 5 fragments are present and intact. \t"}},
    };
    const std::string pristine = ReadFile(manifest);
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same set each time, damaged once.
        for (int n = 1; n <= 6; ++n)
            fs::remove(Fragment(n));
        for (int n = 1; n <= 5; ++n)
            WriteFile(Fragment(n), original.substr((n - 1) * 10240, 10240));
        WriteFile(manifest, pristine);
        c.damage(frag);
        const bool intact = c.verify.first == "Check result";

        const std::vector<std::string> before = Listing();
        EXPECT_THAT(Check(VerifyFromFolder, Direction::Verify), ::testing::ElementsAre(c.verify));
        EXPECT_EQ(GaveUpOnError(), !intact); // the terminal's exit status
        EXPECT_TRUE(Completed());
        EXPECT_EQ(Listing(), before); // read only
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(window.Unexpected(), 0);

        EXPECT_EQ(Check(MergeFromFolder, Direction::Merge), c.merge);
        EXPECT_EQ(GaveUpOnError(), c.merge.size() > 1 || c.merge[0].first != "Check result");
        EXPECT_TRUE(Completed());
        fs::remove(target);
    }
}

// A folder without a set: verify says so as the merge does, and ends as given up.
TEST_F(SetCheckTest, VerifyOfAFolderWithoutASetFindsNoFirstFragment) {
    fs::remove_all(frag);
    fs::create_directory(frag);
    // The name begins like a fragment's but does not end in a number, so it must not be taken for
    // one.
    WriteFile(frag / "big.zip.x", "not a fragment");
    EXPECT_THAT(Check(VerifyFromFolder, Direction::Verify),
                ::testing::ElementsAre(Box{Error, "    Can't find the first fragment \t "}));
    EXPECT_TRUE(GaveUpOnError());
    // Unlike a verify that finds faults, this one had no set to go through and so does not count
    // as completed.
    EXPECT_FALSE(Completed());
}

// A set with neither record: the numbers and sizes are checked, but the box does not call it
// intact, and the terminal's status is not 0.
TEST_F(SetCheckTest, VerifyWithoutRecordsFindsGapsButPromisesNothing) {
    // Both records have to go: with the manifest alone removed, the checksum file is enough for
    // the set to be called intact.
    fs::remove(frag / "big.zip.sha256");
    fs::remove(frag / "big.zip.tal");
    EXPECT_THAT(Check(VerifyFromFolder, Direction::Verify),
                ::testing::ElementsAre(Box{"WARNING!", "   All 5 fragments are there, but the set "
                                                       "has \t\n   no checksum file and no "
                                                       "SHA-256 manifest: \t\n   their contents "
                                                       "cannot be checked. \t"}));
    EXPECT_TRUE(GaveUpOnError());
    EXPECT_TRUE(Completed());

    // Without records a gap still shows in the numbering and a wrong size in the comparison with
    // the other fragments. The faults are listed by fragment number, not in the order they were
    // made here.
    fs::remove(Fragment(3));
    fs::resize_file(Fragment(2), 100);
    EXPECT_THAT(Check(VerifyFromFolder, Direction::Verify),
                ::testing::ElementsAre(Box{"WARNING!", Faults + "\n   No  2: wrong size \t"
                                                                "\n   No  3: missing \t"}));
}

// A pipe in place of a fragment or of the manifest holds neither the verify nor the checked
// merge: it is refused as no regular file, and told.
TEST_F(SetCheckTest, APipeAsAFragmentOrAsTheManifestIsRefusedNotRead) {
    const fs::path manifest = frag / "big.zip.sha256";
    fs::remove(Fragment(2));
    // Opening a pipe for reading normally waits until someone opens it for writing, and nobody
    // does here. A plain open would hang the test.
    ASSERT_EQ(::mkfifo(Fragment(2).c_str(), 0666), 0);
    // No line about the whole file is expected: as with a missing fragment, its hash is not
    // reported when a fragment could not be read.
    EXPECT_THAT(Check(VerifyFromFolder, Direction::Verify),
                ::testing::ElementsAre(Box{
                    "WARNING!", Faults + "\n   No  2: cannot be opened (Not a regular file) \t"}));
    fs::remove(Fragment(2));
    // Fragment 2 covers the bytes from 10,240 on, so the set is whole again before the manifest
    // becomes the pipe.
    WriteFile(Fragment(2), original.substr(10240, 10240));

    fs::remove(manifest);
    ASSERT_EQ(::mkfifo(manifest.c_str(), 0666), 0);
    const Box unreadable{Error,
                         "   Error reading the SHA-256 manifest: \t\n   Not a regular file \t"};
    EXPECT_THAT(Check(VerifyFromFolder, Direction::Verify),
                ::testing::ElementsAre(Box{"WARNING!", Faults + "\n" + unreadable.second}));
    // The checksum file is still there, so the merge reports its result first and the unreadable
    // manifest after it. The file is rebuilt in full all the same.
    EXPECT_THAT(Check(MergeFromFolder, Direction::Merge),
                ::testing::ElementsAre(Box{"Check result", Equal}, unreadable));
    EXPECT_EQ(ReadFile(target), original);
}

// The fragment folder and the manifest written for a source whose name sha256sum must
// escape; sha256sum runs where the user would run it: in the fragment folder, then beside
// the rebuilt file.
// The manifest a split writes checks the set with coreutils sha256sum in the fragments'
// folder, every line of it and --strict, and fails on a damaged fragment. The joined file is
// checked with its whole-file comment by the command docs/checking-a-set.md gives. The merge
// gives the joined file the source's modification time, which the manifest records, only once
// the file is shown whole; a merge of a damaged set leaves its own time.
TEST_F(SetCheckTest, Sha256sumChecksTheSetAndTheJoinedFileWhichTakesTheSourcesTime) {
    const timespec cut{978307200, 123456789}; // 2001-01-01, to the nanosecond
    for (const std::string name : {"big.zip", "odd \\name.zip"}) {
        SCOPED_TRACE(name);
        fs::remove_all(frag);
        fs::remove_all(dir / "restored");
        fs::create_directory(dir / "restored");
        window.Reset();
        const fs::path source = dir / name;
        WriteFile(source, original);
        const timespec times[2] = {cut, cut};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        description.kind = Direction::Split;
        JobFixture::Run(SplitToFolder, source, frag, 10240, false, true);
        ASSERT_TRUE(window.Boxes().empty());
        fs::remove(source);
        const std::string manifest = (frag / (name + ".sha256")).string();
        const auto sha256sum = [&](const fs::path& where) {
            return RunShell("cd '" + where.string() + "' && sha256sum -c --strict '" + manifest +
                            "'");
        };
        // In docs/checking-a-set.md, run in the folder that holds the joined file.
        const auto joinedCheck = [&](const fs::path& where) {
            return RunShell("cd '" + where.string() + "' && sed -n 's/^# whole file: //p' '" +
                            manifest + "' | sha256sum -c --strict");
        };
        const ShellRun intact = sha256sum(frag);
        EXPECT_EQ(intact.status, 0) << intact.output;
        EXPECT_EQ(std::count(intact.output.begin(), intact.output.end(), '\n'), 5) << intact.output;
        const fs::path third = frag / (name + ".3");
        const std::string kept = ReadFile(third);
        std::string damaged = kept;
        damaged[100] ^= 1;
        WriteFile(third, damaged);
        const ShellRun failed = sha256sum(frag);
        EXPECT_EQ(failed.status, 1) << failed.output;
        EXPECT_THAT(failed.output, ::testing::HasSubstr(".3: FAILED"));

        // Merged while damaged: nothing shows the file whole, so it keeps the merge's time.
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        description.kind = Direction::Merge;
        const fs::path rebuilt = dir / "restored" / name;
        JobFixture::Run(MergeFromFolder, rebuilt, frag, 0, false, true);
        struct stat info {};
        ASSERT_EQ(::stat(rebuilt.c_str(), &info), 0);
        EXPECT_NE(info.st_mtim.tv_sec, cut.tv_sec);
        EXPECT_NE(joinedCheck(dir / "restored").status, 0);
        fs::remove(rebuilt);

        WriteFile(third, kept);
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        JobFixture::Run(MergeFromFolder, rebuilt, frag, 0, false, true);
        ASSERT_EQ(ReadFile(rebuilt), original);
        EXPECT_THAT(window.Texts(), ::testing::ElementsAre(Equal + "\n" + ShaMatches));
        ASSERT_EQ(::stat(rebuilt.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, cut.tv_sec);
        EXPECT_EQ(info.st_mtim.tv_nsec, cut.tv_nsec);
        const ShellRun joined = joinedCheck(dir / "restored");
        EXPECT_EQ(joined.status, 0) << joined.output;
        EXPECT_EQ(std::count(joined.output.begin(), joined.output.end(), '\n'), 1) << joined.output;
        std::ofstream(rebuilt, std::ios::app) << 'x';
        EXPECT_EQ(joinedCheck(dir / "restored").status, 1);
    }
}

// A manifest made before the whole file's line became a comment ends with that line itself: a
// merge still checks the joined file with it and a verify still reads it; its line changed,
// the merge tells the difference.
TEST_F(SetCheckTest, AManifestMadeBeforeStillChecksTheJoinedFile) {
    const fs::path manifest = frag / "big.zip.sha256";
    Edit(manifest, [](std::string& text) {
        const std::size_t comment = text.find("# whole file: ");
        ASSERT_NE(comment, std::string::npos);
        text = text.substr(0, comment) +
               text.substr(comment + 14, text.find('\n', comment) + 1 - comment - 14);
    });
    const std::string old = ReadFile(manifest);
    ASSERT_EQ(old.find('#'), std::string::npos) << old;
    EXPECT_EQ(std::count(old.begin(), old.end(), '\n'), 6);
    EXPECT_EQ(
        Check(VerifyFromFolder, Direction::Verify),
        std::vector<Box>({{"Check result", "   All 5 fragments are present and intact. \t"}}));
    EXPECT_EQ(Check(MergeFromFolder, Direction::Merge),
              std::vector<Box>({{"Check result", Equal + "\n" + ShaMatches}}));
    EXPECT_EQ(ReadFile(target), original);
    fs::remove(target);

    Edit(manifest, [](std::string& text) {
        char& last = text[text.rfind("  big.zip\n") - 1]; // of the whole file's digest
        last = last == '0' ? '1' : '0';
    });
    EXPECT_EQ(Check(MergeFromFolder, Direction::Merge),
              std::vector<Box>({{"Check result", Equal}, {"WARNING!", WholeDiffers}}));
}

// A verify of many small fragments, read in batches of 20 (a descriptor limit of 40) and the
// plain way, finds the same faults: one missing, one that cannot be opened (a link to nowhere,
// which a batch leaves to the plain open), a pipe, and one with a byte changed.
TEST_F(SetCheckTest, BatchedAndPlainVerifyOfSmallFragmentsFindTheSameFaults) {
    fs::remove_all(frag);
    // Cut at 1,024 bytes this gives 80 full fragments and one of 500 bytes, 81 together, so the
    // numbers in the names have two digits.
    original = PatternBytes(80 * 1024 + 500, 5);
    WriteFile(dir / "big.zip", original);
    description.kind = Direction::Split;
    JobFixture::Run(SplitToFolder, dir / "big.zip", frag, 1024, false, true);
    fs::remove(dir / "big.zip");
    // Asserted because removing a name that does not exist is no error: with the wrong number of
    // digits the set would stay whole.
    ASSERT_TRUE(fs::remove(frag / "big.zip.07")); // 81 fragments: two digits
    fs::remove(Fragment(15));
    // The link is listed in the folder, but opening it fails with "No such file". The fragment
    // must therefore be reported as one that cannot be opened and not as missing.
    fs::create_symlink(dir / "nowhere", Fragment(15));
    fs::remove(Fragment(33));
    ASSERT_EQ(::mkfifo(Fragment(33).c_str(), 0600), 0);
    std::string changed = ReadFile(Fragment(50));
    changed[10] ^= 1;
    WriteFile(Fragment(50), changed);
    std::vector<std::vector<Box>> found;
    for (bool batched : {true, false}) {
        SCOPED_TRACE(batched ? "batched" : "plain");
        // The flag is the one thing that differs between the two rounds; a verify leaves the set
        // as it was, so both see the same damage.
        description.batchedReads = batched;
        rlimit old{};
        ::getrlimit(RLIMIT_NOFILE, &old);
        rlimit lowered = old;
        // Lowers just the soft limit, which a process may raise again up to its hard one. The
        // limit holds for the whole test process, so it is put back right after the run.
        lowered.rlim_cur = 40;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        found.push_back(Check(VerifyFromFolder, Direction::Verify));
        ::setrlimit(RLIMIT_NOFILE, &old);
        EXPECT_TRUE(Completed());
    }
    EXPECT_EQ(found[0], found[1]);
    // The text is read from the first box below, so the test must stop here if there is none.
    ASSERT_EQ(found[0].size(), 1u);
    const std::string& text = found[0][0].second;
    // Comparing the two rounds shows that they agree, not that they are right, so each planted
    // fault is also looked for in the text.
    for (const std::string& fault :
         {std::string("No  7: missing"), std::string("No  15: cannot be opened (No such file"),
          std::string("No  33: cannot be opened"), std::string("No  50")})
        EXPECT_NE(text.find(fault), std::string::npos) << fault << " not in " << text;
}

} // namespace
} // namespace ravelin::test
