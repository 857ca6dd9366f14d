// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/command_line.h"
#include "core/control/operation_control.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravelin::test {
namespace {

// Checks how the program's arguments become a CommandLine and the text for the size box. A
// LineCase holds one argument list with the values expected from it; the parameterized test puts a
// program name in front, reads the line and compares the result field by field. The rows show the
// first three arguments taken by position, as file, folder and size, with switches recognized
// after them in upper, lower or mixed case. A separate test covers the number reader on its own.
struct LineCase {
    std::vector<const char*> args; // after the program name
    std::string source, folder;
    // 0 also stands for text without a usable number, and for the floppy word, which sets its own
    // flag instead.
    std::uint64_t sizeKB;
    bool floppy;
    // There is room for one value, so the later start switch counts: "/MERGE" followed by "/SPLIT"
    // gives Split.
    AutoStart autoStart;
    // The rows fill these fields by position, so reordering the three flags would still compile
    // but swap the expectations.
    bool move, checksums, quit;
    std::string sizeText; // what the size box shows after the unattended start
};

class CommandLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineTest, ReadsEveryValue) {
    const LineCase& c = GetParam();
    std::vector<const char*> argv{"ravelin"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The array has no closing null pointer, so the reader must stay within the count; with no
    // arguments that count is 1.
    const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.file, c.source);
    EXPECT_EQ(line.folder, c.folder);
    EXPECT_EQ(line.sizeKB, c.sizeKB);
    EXPECT_EQ(line.floppy, c.floppy);
    EXPECT_EQ(line.autoStart, c.autoStart);
    EXPECT_EQ(line.remove, c.move);
    EXPECT_EQ(line.checksums, c.checksums);
    EXPECT_EQ(line.quit, c.quit);
    // A size above 0 comes back as plain digits, so "12abc" shows "12"; the floppy word shows
    // "Floppy" however it was typed, and 0 without it shows nothing.
    EXPECT_EQ(SizeTextFromCommandLine(line), c.sizeText);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        LineCase{{"a.zip", "/frag", "1024", "/split", "/quit"},
                 "a.zip",
                 "/frag",
                 1024,
                 false,
                 AutoStart::Split,
                 false,
                 false,
                 true,
                 "1024"},
        LineCase{{"a", "b", "floppy"},
                 "a",
                 "b",
                 0,
                 true,
                 AutoStart::None,
                 false,
                 false,
                 false,
                 "Floppy"},
        LineCase{{"a", "b", "FlOpPy", "/MERGE"},
                 "a",
                 "b",
                 0,
                 true,
                 AutoStart::Merge,
                 false,
                 false,
                 false,
                 "Floppy"},
        LineCase{{"a", "b", "0"}, "a", "b", 0, false, AutoStart::None, false, false, false, ""},
        LineCase{{"a", "b", "abc"}, "a", "b", 0, false, AutoStart::None, false, false, false, ""},
        LineCase{
            {"a", "b", "12abc"}, "a", "b", 12, false, AutoStart::None, false, false, false, "12"},
        LineCase{
            {"a", "b", "  16"}, "a", "b", 16, false, AutoStart::None, false, false, false, "16"},
        LineCase{{"a", "b", "0", "/verify"},
                 "a",
                 "b",
                 0,
                 false,
                 AutoStart::Verify,
                 false,
                 false,
                 false,
                 ""},
        LineCase{{"a", "b", "100", "/MERGE", "/SPLIT"},
                 "a",
                 "b",
                 100,
                 false,
                 AutoStart::Split,
                 false,
                 false,
                 false,
                 "100"},
        LineCase{{"a", "b", "100", "/Move", "/test", "/nonsense"},
                 "a",
                 "b",
                 100,
                 false,
                 AutoStart::None,
                 true,
                 true,
                 false,
                 "100"},
        // A switch in third place is taken as the size: no number, not FLOPPY.
        LineCase{{"a.zip", "/frag", "/SPLIT"},
                 "a.zip",
                 "/frag",
                 0,
                 false,
                 AutoStart::None,
                 false,
                 false,
                 false,
                 ""},
        // Too large to be a size in KB: refused rather than wrapped.
        LineCase{{"a", "b", "99999999999"},
                 "a",
                 "b",
                 0,
                 false,
                 AutoStart::None,
                 false,
                 false,
                 false,
                 ""},
        LineCase{{}, "", "", 0, false, AutoStart::None, false, false, false, ""}));

TEST(ReadLeadingUnsigned, ReadsAsPercentUDoes) {
    EXPECT_EQ(ReadLeadingUnsigned("4294967295"), 4294967295u);
    // 2^32 would also wrap to 0, so this value cannot tell refusal from wrapping. The row with
    // 99999999999 can, since that would wrap to 1215752191.
    EXPECT_EQ(ReadLeadingUnsigned("4294967296"), 0u);
    EXPECT_EQ(ReadLeadingUnsigned(" \t64abc"), 64u);
    // A minus sign is not taken as part of a number, so the result is 0 and not 4294967291.
    EXPECT_EQ(ReadLeadingUnsigned("-5"), 0u);
    // Callers cannot tell an empty text from a typed "0" by the result.
    EXPECT_EQ(ReadLeadingUnsigned(""), 0u);
}

} // namespace
} // namespace ravelin::test
