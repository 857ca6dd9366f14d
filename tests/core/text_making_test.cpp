// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs' texts: Format makes exactly what printf makes, and a message keeps how it was made,
// so that a window translates each of its templates and pieces and the terminal shows the
// English text unchanged.
#include "core/job/ask_user.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace ravelin::test {
namespace {

TEST(TextMaking, FormatMakesWhatPrintfMakes) {
    char expected[256];
    std::snprintf(expected, sizeof expected, "  %llu KB, %5zu|%-4d|%s|%lld%%|%03u|%c", 123456789ULL,
                  std::size_t{42}, -7, "name with %s in it", -9LL, 5u, 'x');
    EXPECT_EQ(Format("  %llu KB, %5zu|%-4d|%s|%lld%%|%03u|%c", 123456789ULL, std::size_t{42}, -7,
                     "name with %s in it", -9LL, 5u, 'x')
                  .Text(),
              expected);
    EXPECT_EQ(Format("no values").Text(), "no values");
    EXPECT_EQ(Format("%s", "").Text(), "");
    // With a piece that is a text of its own, the values around it are formatted the same.
    EXPECT_EQ(Format("%-4d|%5zu|%s|%llu%%", -7, std::size_t{42}, Format("in %s", "x"), 9ULL).Text(),
              "-7  |   42|in x|9%");
}

// A name from a received file reaches a terminal with no control character in it: ShownName
// escapes them all; a value put in by Format keeps the tab and line break of the layout.
TEST(TextMaking, ControlCharactersOfNamesAndValuesAreShownEscaped) {
    EXPECT_EQ(ShownName("big.zip.1"), "big.zip.1");
    EXPECT_EQ(ShownName("a\x1b[2J\nb\tc\rd\x7f\x01"), "a\\e[2J\\nb\\tc\\rd\\x7f\\x01");
    EXPECT_EQ(Format("   %s \t", "a\x1b[2J\tb\n").Text(), "   a\\e[2J\tb\n \t");
    EXPECT_EQ(Format("   %s \t", Message::Value("a\x1b[2J")).Text(), "   a\\e[2J \t");
}

// A translator that knows a few templates, in capitals; every other text it gives back as is.
std::string Shouted(const std::string& english) {
    static const std::map<std::string, std::string> known = {
        {"   Found: \t", "   GEFUNDEN: \t"},
        {"\n   No  %llu: %s \t", "\n   NR.  %llu: %s \t"},
        {"missing", "FEHLT"},
        {"cannot be opened (%s)", "NICHT ZU OEFFNEN (%s)"},
        {"%s missing", "FEHLEND: %s"},
        {"fragment %s", "FRAGMENT %s"},
    };
    const auto found = known.find(english);
    return found == known.end() ? english : found->second;
}

// A text built of pieces, each a template with its own values and some with texts inside,
// is translated piece by piece, each template before its values go in; the English text is
// what the pieces make when nothing is translated.
TEST(TextMaking, ATextOfPiecesIsTranslatedPieceByPiece) {
    Message faults = Format("missing") + ", " + Format("cannot be opened (%s)", "No such file");
    Message text = English("   Found: \t");
    text += Format("\n   No  %llu: %s \t", 2ULL, faults);
    text += "\n" + Format("%s missing", Format("fragment %s", "4"));
    EXPECT_EQ(text.Text(), "   Found: \t\n   No  2: missing, cannot be opened (No such file) \t\n"
                           "fragment 4 missing");
    EXPECT_EQ(text.Rendered(Shouted), "   GEFUNDEN: \t\n   NR.  2: FEHLT, NICHT ZU OEFFNEN (No "
                                      "such file) \t\nFEHLEND: FRAGMENT 4");
}

// A value is never taken for a template: a name that holds one, or a "%s", stays as it is.
TEST(TextMaking, AValueIsNeverTranslatedNorFilled) {
    const Message named = Format("\n   No  %llu: %s \t", 3ULL, "missing");
    EXPECT_EQ(named.Rendered(Shouted), "\n   NR.  3: missing \t");
    const Message percent = Format("%s missing", "a %s b %llu");
    EXPECT_EQ(percent.Text(), "a %s b %llu missing");
    EXPECT_EQ(percent.Rendered(Shouted), "FEHLEND: a %s b %llu");
    EXPECT_EQ(Message::Value("missing").Rendered(Shouted), "missing");
    // A whole text is looked up whole, and a '%' in it is no conversion.
    EXPECT_EQ(Message("missing").Rendered(Shouted), "FEHLT");
    EXPECT_EQ(Message("100% %s").Rendered(Shouted), "100% %s");
}

} // namespace
} // namespace ravelin::test
