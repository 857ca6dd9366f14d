// SPDX-License-Identifier: GPL-3.0-or-later
// The names of a set's fragments: this program's, and those coreutils split writes.
#include "core/files/set_naming.h"

#include <gtest/gtest.h>

#include <string>

namespace ravelin::test {
namespace {

using Kind = SetNaming::Kind;
using Growth = SetNaming::Growth;

// Suffixes at the edges where the names change: the first, the last before a growth, the first
// after it, and the same for the next growth; as coreutils split names its files.
TEST(SetNaming, SuffixesGrowAsCoreutilsSplitGrowsThem) {
    struct Case {
        SetNaming naming;
        std::uint64_t number;
        const char* suffix;
    };
    const SetNaming own2 = SetNaming::Own(2);
    const SetNaming fromZero{Kind::Numeric, 2, 0, Growth::Auto};
    const SetNaming fromOne{Kind::Numeric, 2, 1, Growth::Auto};
    const SetNaming letters{Kind::Alphabetic, 2, 0, Growth::Auto};
    const SetNaming letters3{Kind::Alphabetic, 3, 0, Growth::Full};
    const SetNaming zeros3{Kind::Numeric, 3, 0, Growth::Full};
    const Case cases[] = {
        {own2, 1, "01"},
        {own2, 99, "99"},
        {own2, 100, "100"},
        {fromZero, 1, "00"},
        {fromZero, 90, "89"},
        {fromZero, 91, "9000"},
        {fromZero, 990, "9899"},
        {fromZero, 991, "990000"},
        {fromOne, 89, "89"},
        {fromOne, 90, "9000"},
        {letters, 1, "aa"},
        {letters, 2, "ab"},
        {letters, 27, "ba"},
        {letters, 650, "yz"},
        {letters, 651, "zaaa"},
        {letters, 651 + 16900 - 1, "zyzz"},
        {letters, 651 + 16900, "zzaaaa"},
        {letters3, 1, "aaa"},
        {letters3, 17576, "zzz"},
        {zeros3, 1, "000"},
        {zeros3, 1000, "999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + " " + c.suffix);
        EXPECT_EQ(c.naming.Suffix(c.number), c.suffix);
        EXPECT_EQ(c.naming.NumberOf("f", std::string("f.") + c.suffix), c.number);
    }
}

// Names that no fragment of the naming has: another set's, the growth's prefix without its
// wider suffix, padding a number in full does not have.
TEST(SetNaming, NamesOfNoFragmentHaveNoNumber) {
    struct Case {
        SetNaming naming;
        const char* name;
    };
    const SetNaming fromZero{Kind::Numeric, 2, 0, Growth::Auto};
    const SetNaming letters{Kind::Alphabetic, 2, 0, Growth::Auto};
    const Case cases[] = {
        {SetNaming::Own(2), "f.00"},
        {SetNaming::Own(2), "f.1"},
        {SetNaming::Own(2), "f.0100"},
        {SetNaming::Own(2), "g.01"},
        {SetNaming::Own(2), "f.tal"},
        {fromZero, "f.90"},
        {fromZero, "f.900"},
        {fromZero, "f.0"},
        {letters, "f.za"},
        {letters, "f.zaa"},
        {letters, "f.a"},
        {letters, "f.aB"},
        {letters, "f.sha256"},
        {letters, "f.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.naming.NumberOf("f", c.name).has_value());
    }
}

} // namespace
} // namespace ravelin::test
