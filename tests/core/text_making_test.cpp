// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs' texts: Format makes exactly what printf makes, and a text handed to the window can
// be taken apart into its templates and values, for a window that translates them.
#include "core/job/ask_user.h"
#include "core/job/front_end.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace ravelin::test {
namespace {

TEST(TextMaking, FormatMakesWhatPrintfMakes) {
    char expected[256];
    std::snprintf(expected, sizeof expected, "  %llu KB, %5zu|%-4d|%s|%lld%%|%03u|%c", 123456789ULL,
                  std::size_t{42}, -7, "name with %s in it", -9LL, 5u, 'x');
    EXPECT_EQ(Format("  %llu KB, %5zu|%-4d|%s|%lld%%|%03u|%c", 123456789ULL, std::size_t{42}, -7,
                     "name with %s in it", -9LL, 5u, 'x'),
              expected);
    EXPECT_EQ(Format("no values"), "no values");
    EXPECT_EQ(Format("%s", ""), "");
}

// A name from a received file reaches a terminal with no control character in it: ShownName
// escapes them all; a value put in by Format keeps the tab and line break of the layout.
TEST(TextMaking, ControlCharactersOfNamesAndValuesAreShownEscaped) {
    EXPECT_EQ(ShownName("big.zip.1"), "big.zip.1");
    EXPECT_EQ(ShownName("a\x1b[2J\nb\tc\rd\x7f\x01"), "a\\e[2J\\nb\\tc\\rd\\x7f\\x01");
    EXPECT_EQ(Format("   %s \t", "a\x1b[2J\tb\n"), "   a\\e[2J\tb\n \t");
}

TEST(TextMaking, ATextIsTakenApartIntoItsTemplatesAndValues) {
    std::string text = "  Lead: \t";
    text += Format("   All %llu fragments, %s \t", 6ULL, "big.zip");
    text += "\n";
    text += Format("No  %llu: %s", 3ULL, "a 100% cut");
    const std::vector<TextPiece> pieces = MakingOf(text);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].format, "  Lead: \t");
    EXPECT_FALSE(pieces[0].formatted);
    EXPECT_EQ(pieces[1].format, "   All %llu fragments, %s \t");
    EXPECT_EQ(pieces[1].values, (std::vector<std::string>{"6", "big.zip"}));
    EXPECT_TRUE(pieces[1].formatted);
    EXPECT_EQ(pieces[2].format, "\n");
    EXPECT_EQ(pieces[3].format, "No  %llu: %s");
    EXPECT_EQ(pieces[3].values, (std::vector<std::string>{"3", "a 100% cut"}));
    // A text no Format call of this thread made stands as it is.
    const std::vector<TextPiece> plain = MakingOf("    Do you wish to cancel this operation? \t");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].formatted);
    EXPECT_EQ(plain[0].format, "    Do you wish to cancel this operation? \t");
    EXPECT_TRUE(MakingOf("").empty());
}

} // namespace
} // namespace ravelin::test
