// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli's reading of its command line, in process: the job each line starts.
#include "cli/arguments.h"
#include "cli/batch.h"
#include "cli/progress_meter.h"
#include "cli/size_argument.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace ravelin::test {
namespace {

using cli::Command;
using cli::Parsed;
using ::testing::HasSubstr;
using Kind = Parsed::Kind;

// Runs the parser in process on words as a shell would hand them over. `args` is taken by value
// because the argument vector needs writable characters: each pointer leads into a string of this
// copy, which lives until the call returns.
Parsed Parse(std::vector<std::string> args) {
    // The program's name takes argv[0], so the words under test start at index 1. The cast only
    // drops const from the literal to fit the vector's type.
    std::vector<char*> argv{const_cast<char*>("ravelin-cli")};
    for (std::string& a : args)
        argv.push_back(a.data());
    // argv ends with a null pointer that argc doesn't count, hence the size less one below.
    // {"split", "-x", "a"} makes five entries and an argc of 4.
    argv.push_back(nullptr);
    return cli::ParseArguments(static_cast<int>(argv.size() - 1), argv.data());
}

// One row of the table below: a command line, then what the parsed request must hold. Rows are
// filled by position, and several bools stand side by side, so a new field in the middle or two
// swapped values still compile and quietly check the wrong thing. Add new fields at the end, with
// a default.
struct JobCase {
    std::vector<std::string> args;
    Command command;
    // `file` is compared with both the job's named file and the request's `name`. For a merge it
    // is the file to be written, so `-o out` makes it out/big.zip, while `folder` is where the
    // fragments are.
    std::string file, folder;
    bool removableDisks;   // the job's, in place of a size
    std::uint64_t sizeKiB; // the job's fragment size
    bool checksum, move;
    ExistingFiles existing;
    bool yes, quiet, switchForm;
    // The name of the fragments' set where the merged file gets another one: --output=copy.zip on
    // frag/big.zip expects "big.zip" here. Other rows leave it out and so expect an empty text.
    std::string fragmentBase = "";
};

// Tests that touch files work in the fixture's `dir`; the two suites without a fixture further
// down need no folder, since they pass in only texts and made-up times.
class ArgumentsTest : public JobFixture {};

// Command lines of both forms against the job they start. Run in the fixture's folder, so that
// the lines naming a fragment find it.
TEST_F(ArgumentsTest, LinesStartTheirJobs) {
    // The working directory belongs to the whole process, so each test that relies on relative
    // names sets it for itself and doesn't count on what an earlier test left.
    std::filesystem::current_path(dir);
    std::filesystem::create_directory(dir / "frag");
    // With these two in place, frag/big.zip.01 and frag/big.zip.tal are existing files, and the
    // rows naming them expect the set big.zip rather than a set with the longer name.
    WriteFile(dir / "frag" / "big.zip.01", "x");
    WriteFile(dir / "frag" / "big.zip.tal", "x");
    // `-o out` must give out/big.zip, a file inside this folder, whereas copy.zip, which isn't
    // created here, must be taken as the target's own name.
    std::filesystem::create_directory(dir / "out");
    const auto Ask = ExistingFiles::Ask, Keep = ExistingFiles::Keep,
               Replace = ExistingFiles::Replace;
    // Sizes are in KiB: 25M is 25 * 1024 = 25600 and 4G is 4 * 1024 * 1024 = 4194304, while fat32
    // is one KiB less than 4G. The switch form takes the same 25M as 25. Where removable disks are
    // chosen no size applies, and 0 is expected.
    const JobCase cases[] = {
        {{"split", "-b", "25M", "video.mp4", "mail"},
         Command::Split,
         "video.mp4",
         "mail",
         false,
         25600,
         false,
         false,
         Ask,
         false,
         false,
         false},
        // Options after the operands, joined values, the current folder by default.
        {{"split", "video.mp4", "--size=4G", "-c", "--move"},
         Command::Split,
         "video.mp4",
         ".",
         false,
         4194304,
         true,
         true,
         Ask,
         false,
         false,
         false},
        {{"split", "-b4K", "-fq", "a"},
         Command::Split,
         "a",
         ".",
         false,
         4,
         false,
         false,
         Replace,
         false,
         true,
         false},
        {{"split", "-b", "fat32", "disk.img", "/media/stick"},
         Command::Split,
         "disk.img",
         "/media/stick",
         false,
         4194303,
         false,
         false,
         Ask,
         false,
         false,
         false},
        {{"split", "--floppy", "a", "/mnt"},
         Command::Split,
         "a",
         "/mnt",
         true,
         0,
         false,
         false,
         Ask,
         false,
         false,
         false},
        {{"split", "-b", "FLOPPY", "a", "/mnt"},
         Command::Split,
         "a",
         "/mnt",
         true,
         0,
         false,
         false,
         Ask,
         false,
         false,
         false},
        // --yes keeps what exists unless --force says otherwise; the last of -f and -n counts.
        {{"split", "-y", "-b", "1K", "a"},
         Command::Split,
         "a",
         ".",
         false,
         1,
         false,
         false,
         Keep,
         true,
         false,
         false},
        {{"split", "-y", "-n", "-f", "-b", "1K", "a"},
         Command::Split,
         "a",
         ".",
         false,
         1,
         false,
         false,
         Replace,
         true,
         false,
         false},
        {{"split", "-b", "1K", "--", "-odd name"},
         Command::Split,
         "-odd name",
         ".",
         false,
         1,
         false,
         false,
         Ask,
         false,
         false,
         false},
        {{"merge", "frag/big.zip"},
         Command::Merge,
         "big.zip",
         "frag",
         false,
         0,
         false,
         false,
         Ask,
         false,
         false,
         false},
        // A fragment or the checksum file stands for its set.
        {{"merge", "-c", "frag/big.zip.01"},
         Command::Merge,
         "big.zip",
         "frag",
         false,
         0,
         true,
         false,
         Ask,
         false,
         false,
         false},
        {{"merge", "frag/big.zip.tal", "--move"},
         Command::Merge,
         "big.zip",
         "frag",
         false,
         0,
         false,
         true,
         Ask,
         false,
         false,
         false},
        {{"merge", "-o", "out", "frag/big.zip"},
         Command::Merge,
         "out/big.zip",
         "frag",
         false,
         0,
         false,
         false,
         Ask,
         false,
         false,
         false},
        {{"merge", "--output=copy.zip", "frag/big.zip"},
         Command::Merge,
         "copy.zip",
         "frag",
         false,
         0,
         false,
         false,
         Ask,
         false,
         false,
         false,
         "big.zip"},
        {{"merge", "--floppy", "/mnt/big.zip", "-n"},
         Command::Merge,
         "big.zip",
         "/mnt",
         true,
         0,
         false,
         false,
         Keep,
         false,
         false,
         false},
        // A verify writes nothing: only the set's name and where its fragments are count.
        {{"verify", "frag/big.zip.01"},
         Command::Verify,
         "big.zip",
         "frag",
         false,
         0,
         false,
         false,
         Ask,
         false,
         false,
         false},
        {{"verify", "-q", "--floppy", "/mnt/big.zip"},
         Command::Verify,
         "big.zip",
         "/mnt",
         true,
         0,
         false,
         false,
         Ask,
         false,
         true,
         false},
        // The switch form, read as the window reads it: sizes in KB by their leading digits.
        {{"big.zip", "frag", "100", "/SPLIT", "/TEST"},
         Command::Split,
         "big.zip",
         "frag",
         false,
         100,
         true,
         false,
         Ask,
         false,
         false,
         true},
        {{"big.zip", "frag", "25M", "/split"},
         Command::Split,
         "big.zip",
         "frag",
         false,
         25,
         false,
         false,
         Ask,
         false,
         false,
         true},
        {{"big.zip", "frag", "12abc", "/SPLIT", "/MOVE", "/QUIT"},
         Command::Split,
         "big.zip",
         "frag",
         false,
         12,
         false,
         true,
         Ask,
         false,
         false,
         true},
        {{"big.zip", "frag", "floppy", "/MERGE", "/SPLIT"},
         Command::Split,
         "big.zip",
         "frag",
         true,
         0,
         false,
         false,
         Ask,
         false,
         false,
         true},
        {{"big.zip", "frag", "0", "/Verify"},
         Command::Verify,
         "big.zip",
         "frag",
         false,
         0,
         false,
         false,
         Ask,
         false,
         false,
         true},
        {{"big.zip", "frag", "0", "/MERGE", "-y", "--quiet"},
         Command::Merge,
         "big.zip",
         "frag",
         false,
         0,
         false,
         false,
         Keep,
         true,
         true,
         true},
        {{"big.zip", "frag", "0", "/MERGE", "-f", "plain words are ignored"},
         Command::Merge,
         "big.zip",
         "frag",
         false,
         0,
         false,
         false,
         Replace,
         false,
         false,
         true},
    };
    for (const JobCase& c : cases) {
        const Parsed parsed = Parse(c.args);
        // The printed words go with every check, since a failure inside the loop would otherwise
        // not tell which row it came from.
        const std::string line = ::testing::PrintToString(c.args);
        // An assertion rather than an expectation: a line that failed to parse has no job worth
        // comparing. It leaves the whole test, so the rows after a failing one are not tried.
        ASSERT_EQ(parsed.kind, Kind::Run) << line << ": " << parsed.error;
        const cli::Request& r = parsed.request;
        EXPECT_EQ(r.command, c.command) << line;
        EXPECT_EQ(NamedFile(r.job), c.file) << line;
        // Only a merge names a file to write, so `target` must be filled for a merge and empty for
        // a split or a verify. Both sides are bools, which checks the two directions at once.
        EXPECT_EQ(r.job.target.empty(), c.command != Command::Merge) << line;
        EXPECT_EQ(r.job.folder, c.folder) << line;
        EXPECT_EQ(r.job.removableDisks, c.removableDisks) << line;
        // The job counts bytes, the table KiB. The shift is done in 64 bits, which the 4G row
        // needs: 4194304 << 10 is 4294967296, one more than 32 bits can hold.
        EXPECT_EQ(r.job.fragmentSize, c.sizeKiB << 10) << line;
        // A size of 0 in the switch form must not be refused for a merge or a verify, which cut
        // nothing; the rows with "0" and /MERGE or /Verify depend on this.
        EXPECT_FALSE(r.refusal) << line;
        EXPECT_EQ(r.job.checksums, c.checksum) << line;
        EXPECT_EQ(r.job.removeInputs, c.move) << line;
        EXPECT_EQ(r.existing, c.existing) << line;
        EXPECT_EQ(r.yes, c.yes) << line;
        EXPECT_EQ(r.quiet, c.quiet) << line;
        EXPECT_EQ(r.switchForm, c.switchForm) << line;
        EXPECT_EQ(r.fragmentBase, c.fragmentBase) << line;
        // The request's `name` follows the file, not the fragments: with --output=copy.zip it is
        // copy.zip although the set is big.zip.
        EXPECT_EQ(r.name, c.file) << line;
    }
}

// The switch form reads its SIZE as the window's size box: a text that is no size is the
// window's refusal, told when the job would start; a merge ignores it.
TEST_F(ArgumentsTest, TheSwitchFormsSizeIsReadAsTheWindowsBox) {
    // `bytes` is the job's size as it stands, not KiB: 64abc is read by its leading digits as 64
    // KB, so 64 * 1024 = 65536. Refused rows expect 0, and so do the rows for removable disks and
    // the merge.
    const struct {
        std::vector<std::string> args;
        bool refused, removableDisks;
        std::uint64_t bytes;
    } cases[] = {
        {{"a", "frag", "abc", "/SPLIT"}, true, false, 0},
        {{"a", "frag", "0", "/SPLIT"}, true, false, 0},
        {{"a", "frag", "floppy", "/SPLIT"}, false, true, 0}, // the line's word, any case
        {{"a", "frag", "1234567890", "/SPLIT"}, true, false, 0},
        {{"a", "frag", "64abc", "/SPLIT"}, false, false, 65'536},
        {{"a", "frag", "Floppy", "/SPLIT"}, false, true, 0},
        {{"a", "frag", "abc", "/MERGE"}, false, false, 0},
        {{"a", "frag", "Floppy", "/VERIFY"}, false, true, 0},
    };
    for (const auto& c : cases) {
        const std::string line = ::testing::PrintToString(c.args);
        const Parsed parsed = Parse(c.args);
        // Even a refused size parses as a job to run. The refusal travels inside the request and
        // is no usage error, so `kind` alone doesn't tell whether the job can start.
        ASSERT_EQ(parsed.kind, Kind::Run) << line << ": " << parsed.error;
        const cli::Request& r = parsed.request;
        EXPECT_EQ(r.refusal.has_value(), c.refused) << line;
        if (r.refusal) {
            // The text is compared to the letter, with its runs of spaces and the tab at the end;
            // tidying them on one side only breaks the test.
            EXPECT_EQ(r.refusal->text, "     Incorrect  fragment  size \t") << line;
            EXPECT_EQ(r.refusal->field, InputField::Size) << line;
        }
        EXPECT_EQ(r.job.removableDisks, c.removableDisks) << line;
        EXPECT_EQ(r.job.fragmentSize, c.bytes) << line;
    }
}

// split -t FOLDER FILE...: one job per FILE, in the order given, each as the split of that FILE
// alone; --number sizes each by its own length.
TEST_F(ArgumentsTest, SplitOfSeveralFilesIsOneJobPerFile) {
    std::filesystem::current_path(dir);
    // The lengths differ so that a size worked out once and used for both files would show:
    // --number=2 must give 10 / 2 = 5 KiB for a and 40 / 2 = 20 KiB for b.
    WriteFile(dir / "a", std::string(10 * 1024, 'a'));
    WriteFile(dir / "b", std::string(40 * 1024, 'b'));
    // The operands stand b before a, with options between them, so that neither sorting the names
    // nor stopping at the first operand would pass.
    const Parsed parsed = Parse({"split", "--number=2", "-c", "b", "--target-directory=out", "a"});
    ASSERT_EQ(parsed.kind, Kind::Run) << parsed.error;
    const std::vector<cli::Request> jobs = cli::JobsOf(parsed.request);
    // The loop below indexes `expected` by job, so the count has to be right before it starts.
    ASSERT_EQ(jobs.size(), 2u);
    const struct {
        const char* file;
        std::uint64_t sizeKiB;
    } expected[] = {{"b", 20}, {"a", 5}};
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(jobs[i].job.source, expected[i].file);
        EXPECT_EQ(jobs[i].name, expected[i].file);
        EXPECT_EQ(jobs[i].job.folder, "out");
        EXPECT_EQ(jobs[i].job.fragmentSize, expected[i].sizeKiB << 10) << expected[i].file;
        EXPECT_TRUE(jobs[i].job.checksums);
        // Each job made from the list is a request for one file and must not carry the list on.
        EXPECT_TRUE(jobs[i].files.empty());
    }
    // Without -t the command is its one job.
    const Parsed one = Parse({"split", "-b", "1K", "a", "out"});
    // Here the second operand is the folder; with -t, as above, every operand is a file to split.
    // The count is asserted first because the next line reads element 0.
    ASSERT_EQ(cli::JobsOf(one.request).size(), 1u);
    EXPECT_EQ(cli::JobsOf(one.request)[0].job.folder, "out");
}

// A merge named by one fragment takes the set of that fragment's width: exactly it where the
// number has a leading zero, at most it otherwise; by its name or its checksum file, any.
TEST_F(ArgumentsTest, AMergeNamedByAFragmentTakesItsWidth) {
    std::filesystem::current_path(dir);
    std::filesystem::create_directory(dir / "frag");
    // Names of one and two digits lie side by side, so the folder's contents can't settle the
    // width; it has to come from the operand.
    for (const char* name : {"big.zip.01", "big.zip.1", "big.zip.12", "big.zip.tal"})
        WriteFile(dir / "frag" / name, "x");
    const struct {
        std::string operand;
        // 0 means that the operand named no width, as with the set's name or its checksum file.
        int width;
        // In 01 the leading zero proves two digits throughout. 12 has two digits in a padded set
        // as well as in one that runs 1, 2 ... 12, so it only limits the width to 2, and `exact`
        // is false.
        bool exact;
    } cases[] = {
        {"frag/big.zip.01", 2, true}, {"frag/big.zip.1", 1, false},   {"frag/big.zip.12", 2, false},
        {"frag/big.zip", 0, false},   {"frag/big.zip.tal", 0, false},
    };
    for (const auto& c : cases) {
        const Parsed parsed = Parse({"merge", c.operand});
        ASSERT_EQ(parsed.kind, Kind::Run) << c.operand << ": " << parsed.error;
        EXPECT_EQ(parsed.request.job.target, "big.zip") << c.operand;
        EXPECT_EQ(parsed.request.job.fragmentWidth, c.width) << c.operand;
        EXPECT_EQ(parsed.request.job.exactWidth, c.exact) << c.operand;
    }
}

// Help and version win over what is otherwise wrong with the line: `verify` without an operand is
// a usage error, as UsageErrorsSayWhy shows, yet `verify --help` must give the help.
TEST_F(ArgumentsTest, HelpAndVersionEndTheRun) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"-h"},
                                               {"split", "--help"},
                                               {"merge", "-h", "x"},
                                               {"verify", "--help"},
                                               {"a", "b", "1", "--help"}})
        EXPECT_EQ(Parse(args).kind, Kind::Help) << ::testing::PrintToString(args);
    // `--vers` checks that a long option may be shortened, also after a command.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-V"}, {"split", "-V"}, {"merge", "--vers"}})
        EXPECT_EQ(Parse(args).kind, Kind::Version) << ::testing::PrintToString(args);
    EXPECT_THAT(cli::VersionText(), HasSubstr("License GPL-3.0-or-later"));
    const std::string help = cli::HelpText();
    // Only fragments of the help are compared, so the rest can be reworded freely. Where a newline
    // is part of the fragment, it pins the text to the start or the end of a line.
    EXPECT_THAT(help, HasSubstr(" 3  if there was nothing to do"));
    EXPECT_THAT(help, HasSubstr("  -b, --size=SIZE"));
    EXPECT_THAT(help, HasSubstr("  or:  ravelin-cli verify [OPTION]... FOLDER/NAME\n"));
    EXPECT_THAT(help, HasSubstr("\nThe switch form, FILE FOLDER SIZE /SWITCH..., reads SIZE"));
}

// Every usage error, with the reason its one line gives.
TEST_F(ArgumentsTest, UsageErrorsSayWhy) {
    std::filesystem::current_path(dir);
    // The first rows show how the form is chosen: `big.zip frag 100` has no switch, so its first
    // word is taken as a command, and an unknown one. With /TEST added the same words are the
    // switch form, which then lacks a switch for the job.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "missing command: split, merge or verify"},
        {{"big.zip", "frag", "100"}, "unknown command 'big.zip'"},
        {{"big.zip", "frag", "100", "/TSET", "/SPLIT"}, "unknown switch '/TSET'"},
        {{"big.zip", "frag", "100", "/TEST"}, "missing switch /SPLIT, /MERGE or /VERIFY"},
        {{"big.zip", "frag", "100", "/SPLIT", "-x"}, "unrecognized option '-x'"},
        {{"--bogus"}, "unrecognized option '--bogus'"},
        {{"-x"}, "invalid option -- 'x'"},
        {{"split", "-x", "a"}, "invalid option -- 'x'"},
        {{"split", "--bogus", "a"}, "unrecognized option '--bogus'"},
        {{"split", "-o", "b", "a"}, "invalid option -- 'o'"},
        {{"split", "a", "-b"}, "option requires an argument -- 'b'"},
        {{"split", "a", "--size"}, "option '--size' requires an argument"},
        {{"split", "--move=yes", "-b1K", "a"}, "option '--move' doesn't allow an argument"},
        {{"split", "-b", "1K"}, "missing file operand"},
        {{"split", "-b", "1K", "a", "b", "c"}, "extra operand 'c'"},
        {{"split", "-b", "1K", "-t", "out", "a", "-"},
         "-t splits files; standard input is split without it"},
        {{"split", "--floppy", "-t", "drive", "a", "b"},
         "--floppy splits one FILE, not -t FOLDER FILE..."},
        {{"split", "-b", "1K", "-t", "", "a"}, "invalid folder '' for -t"},
        {{"split", "-b", "1K", "-t", "out"}, "missing file operand"},
        {{"split", "a"}, "missing fragment size: -b SIZE or --floppy"},
        {{"split", "-b", "1M", "--floppy", "a"}, "--size and --floppy exclude each other"},
        {{"split", "-b", "1M", "a", "/TEST"}, "unknown switch '/TEST'"},
        {{"split", "-b", "1.5", "a"},
         "invalid size '1.5': a whole number with an optional unit (K, M, G, T, KB, MB, GB) "
         "expected"},
        {{"merge"}, "missing operand FOLDER/NAME"},
        {{"merge", "a", "b"}, "extra operand 'b'"},
        {{"merge", "frag/"}, "the fragments' name is missing in 'frag/': FOLDER/NAME"},
        {{"merge", "-b", "1K", "frag/a"}, "invalid option -- 'b'"},
        {{"verify"}, "missing operand FOLDER/NAME"},
        {{"verify", "frag/a", "frag/b"}, "extra operand 'frag/b'"},
        {{"verify", "-o", "x", "frag/a"}, "invalid option -- 'o'"},
        {{"verify", "-n", "frag/a"}, "invalid option -- 'n'"},
        {{"verify", "frag/a", "/TEST"}, "unknown switch '/TEST'"},
    };
    for (const auto& c : cases) {
        const Parsed parsed = Parse(c.args);
        // Expectations, not assertions, so one run reports every row whose message has changed.
        EXPECT_EQ(parsed.kind, Kind::UsageError) << ::testing::PrintToString(c.args);
        EXPECT_EQ(parsed.error, c.error) << ::testing::PrintToString(c.args);
    }
}

// The form that reads units says so when the switch form is given one.
TEST_F(ArgumentsTest, SwitchFormNotesASizeWithAUnit) {
    // The job still starts, with 25 KB fragments, so the note is what tells the user that the unit
    // was not read. It quotes the size as typed, in a command that would read it.
    EXPECT_EQ(Parse({"v.mp4", "mail", "25M", "/SPLIT"}).request.note,
              "note: this form reads '25M' as 25 KB; units are read by: ravelin-cli split -b 25M "
              "FILE FOLDER");
    EXPECT_EQ(Parse({"v.mp4", "mail", "25", "/SPLIT"}).request.note, "");
}

// Without a unit the number is bytes; K, M, G and T go by 1024, KB and MB by 1000. So 1024KB is
// 1024000 bytes, or 1000 KiB exactly, and needs no note, while 25MB is 24414.06 KiB and gets
// rounded down with one. The largest size is 4294967295K: 4T is a single KiB above it, and 2T
// still fits.
TEST(SizeArgument, ReadsTheUnitsOfSplit) {
    const struct {
        const char* text;
        bool ok;
        std::uint64_t kib;
        bool floppy;
        std::string error;
        // The default lets a row without a note end at its error, so such a row also checks that
        // no note is given.
        std::string note = "";
    } cases[] = {
        {"25M", true, 25600, false, ""},
        {"25m", true, 25600, false, ""},
        {"25MiB", true, 25600, false, ""},
        {"4G", true, 4194304, false, ""},
        {"2T", true, 2147483648, false, ""},
        {"1024", true, 1, false, ""},
        {"1K", true, 1, false, ""},
        {"1024KB", true, 1000, false, ""},
        {"fat32", true, 4194303, false, ""},
        {"FAT32", true, 4194303, false, ""},
        {"cd", true, 716800, false, ""},
        {"DVD", true, 4587520, false, ""},
        {"bd", true, 23592960, false, ""},
        {"floppy", true, 0, true, ""},
        {"4294967295K", true, 4294967295, false, ""},
        // A limit that is no whole number of KiB: the whole KiB below it, and a note.
        {"25MB", true, 24414, false, "",
         "note: size '25MB' (25000000 bytes) rounded down to whole KiB: 24414K (24999936 "
         "bytes) in each fragment"},
        {"2047", true, 1, false, "",
         "note: size '2047' (2047 bytes) rounded down to whole KiB: 1K (1024 bytes) in each "
         "fragment"},
        {"1000", false, 0, false, "size '1000' too small: at least 1K"},
        {"1KB", false, 0, false, "size '1KB' too small: at least 1K"},
        {"1.5", false, 0, false,
         "invalid size '1.5': a whole number with an optional unit (K, M, G, T, KB, MB, GB) "
         "expected"},
        {"0", false, 0, false, "size '0' too small: at least 1K"},
        {"-1", false, 0, false,
         "invalid size '-1': a whole number with an optional unit (K, M, G, T, KB, MB, GB) "
         "expected"},
        {"", false, 0, false,
         "invalid size '': a whole number with an optional unit (K, M, G, T, KB, MB, GB) "
         "expected"},
        {"cdrom", false, 0, false,
         "invalid size 'cdrom': a whole number with an optional unit "
         "(K, M, G, T, KB, MB, GB) expected"},
        {"99999999T", false, 0, false, "size '99999999T' too large: at most 4294967295K"},
        {"4T", false, 0, false, "size '4T' too large: at most 4294967295K"},
        {"99999999999999999999999K", false, 0, false,
         "size '99999999999999999999999K' too large: at most 4294967295K"},
        {"12abc", false, 0, false, "invalid size '12abc': unknown unit 'abc'"},
        {"5 M", false, 0, false, "invalid size '5 M': unknown unit ' M'"},
    };
    for (const auto& c : cases) {
        const cli::SizeArgument size = cli::ParseSizeArgument(c.text);
        EXPECT_EQ(size.ok, c.ok) << c.text;
        // A refused text must leave `kib` at 0 and `floppy` false, so nothing half read, such as
        // the 12 of 12abc, gets through.
        EXPECT_EQ(size.kib, c.kib) << c.text;
        EXPECT_EQ(size.floppy, c.floppy) << c.text;
        EXPECT_EQ(size.error, c.error) << c.text;
        EXPECT_EQ(size.note, c.note) << c.text;
    }
}

TEST(ProgressMeter, SpeedAndTimeLeftOverTheLastSeconds) {
    using namespace std::chrono_literals;
    // The meter is handed its times, so the test needs neither sleeping nor a real clock and the
    // figures come out the same on every run. The hour keeps t0 off the clock's zero point.
    const auto t0 = cli::ProgressMeter::Clock::time_point{} + 1h;
    cli::ProgressMeter meter;
    // Speed and time left are joined into one text, so that a single comparison covers both; a
    // lone bar means that neither is known.
    const auto text = [&] { return meter.Speed() + "|" + meter.TimeLeft(); };
    meter.Add(t0, 0, 100 << 20);
    meter.Add(t0 + 500ms, 5 << 20, 100 << 20);
    EXPECT_EQ(text(), "|"); // too early to tell
    meter.Add(t0 + 2s, 20 << 20, 100 << 20);
    // 20 MiB in 2 s is 10 MiB/s, and the 80 MiB still to go take 8 s at that speed.
    EXPECT_EQ(text(), "10.0 MiB/s|0:08 left");
    // Only the last seconds count: a disk that slows down shows at once.
    for (int second = 10; second <= 16; ++second)
        meter.Add(t0 + std::chrono::seconds(second), std::uint64_t(50 + second) << 20, 100 << 20);
    // From second 10 to 16 the position goes from 60 to 66 MiB, 1 MiB a second, which leaves 34
    // MiB for 34 s. An average since t0 would give about 4.1 MiB/s, so this fails if old reports
    // are still counted.
    EXPECT_EQ(text(), "1.0 MiB/s|0:34 left");
    // A position behind the last one is a new job.
    meter.Add(t0 + 13s, 0, 0);
    // The position fell from 66 MiB to 0, so the earlier reports are dropped, and a single report
    // gives no speed yet. Its time is also before the last one, which must not upset the figures.
    EXPECT_EQ(text(), "|");
    meter.Add(t0 + 15s, 3 << 10, 0);
    // 3 KiB in 2 s, measured from the new job's first report alone. The total of 0 stands for an
    // unknown one.
    EXPECT_EQ(text(), "1.5 KiB/s|"); // no total known: no time left
    EXPECT_EQ(cli::Duration(3 * 3600 + 62), "3:01:02");
    EXPECT_EQ(cli::BinarySize(1000), "1000 B");
}

// A question that waits a minute for its answer, the job waiting with it, is no time of work:
// the speed after it is the speed of the work, wherever the pause falls among the reports.
TEST(ProgressMeter, TheWaitForAnAnswerIsNoTimeOfWork) {
    using namespace std::chrono_literals;
    const auto t0 = cli::ProgressMeter::Clock::time_point{} + 1h;
    // The pause falls once exactly on the last report and once half a second after it. In the
    // second case that half second was work and has to be counted, although no report marks its
    // end.
    for (const auto pauseAt : {1500ms, 2000ms}) {
        cli::ProgressMeter meter;
        meter.Add(t0, 0, 100 << 20);
        meter.Add(t0 + 1s, 10 << 20, 100 << 20);
        meter.Add(t0 + 1500ms, 15 << 20, 100 << 20);
        meter.Pause(t0 + pauseAt);
        // This report comes during the pause with the position unchanged; taken as a normal one,
        // it would add 30 s without progress.
        meter.Add(t0 + pauseAt + 30s, 15 << 20, 100 << 20); // a late report of the last block
        // If the second call moved the start of the pause, the 40 s before it would count as work.
        meter.Pause(t0 + pauseAt + 40s);                    // a second Pause changes nothing
        meter.Resume(t0 + pauseAt + 60s);
        meter.Add(t0 + pauseAt + 60s + 500ms, 20 << 20, 100 << 20);
        // Work is the time up to the pause plus the half second after Resume: 2 s or 2.5 s, so 20
        // MiB make 10.0 or 8.0 MiB/s. With the wait counted in, the first case would show 20 / 62,
        // about 0.3.
        const double worked = std::chrono::duration<double>(pauseAt + 500ms).count();
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.1f MiB/s", 20 / worked);
        EXPECT_EQ(meter.Speed(), expected) << pauseAt.count();
        // The time left differs between the two cases, so only its presence is checked: the pause
        // must not make the meter forget the job.
        EXPECT_NE(meter.TimeLeft(), "");
    }
}

} // namespace
} // namespace ravelin::test
