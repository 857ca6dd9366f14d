// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum.h"
#include "core/checksum/fragment_sum_list.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

namespace ravelin::test {
namespace {

// Checks the two-number sum of a fragment, the comparison of two lists of such sums and the
// checksum file that stores them. SumOf feeds a string to UpdateFragmentSum block by block, and
// one FragmentSum, zero at first, carries the result from call to call, so the tests can compare
// different ways of cutting the same bytes. The block size must be above zero, or the loop would
// not advance. The file tests work on a path in the fixture's folder and check both the raw bytes
// and what is read back from them.
FragmentSum SumOf(const std::string& bytes, std::size_t block) {
    FragmentSum sum;
    for (std::size_t o = 0; o < bytes.size(); o += block) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + o;
        UpdateFragmentSum(p, std::min(block, bytes.size() - o), sum);
    }
    return sum;
}

// The first number XORs the bytes taken as little-endian 32-bit words, a short last word being
// filled with zeros. The second adds and subtracts the bytes in turn, modulo 2^32. For "abc" that
// makes 0x00636261 and 97 - 98 + 99 = 98.
TEST(FragmentSum, KnownValuesAndEachBlockGroupsItsBytesAnew) {
    EXPECT_EQ(SumOf("abc", 64), (FragmentSum{0x00636261, 98}));
    // The length is given because the first byte is NUL, which would end a plain literal. 0 - 255
    // wraps to 0xFFFFFF01.
    EXPECT_EQ(SumOf(std::string("\x00\xff", 2), 64), (FragmentSum{0x0000FF00, 0xFFFFFF01}));
    EXPECT_EQ(SumOf("\x7f", 64), (FragmentSum{0x7f, 0x7f}));
    EXPECT_EQ(SumOf("", 64), (FragmentSum{0, 0}));
    // Grouping restarts with every block: "ab" + "c" and "a" + "bc" differ from "abc".
    EXPECT_EQ(SumOf("abc", 2), (FragmentSum{0x00006202, 98}));
    FragmentSum split;
    UpdateFragmentSum(reinterpret_cast<const unsigned char*>("a"), 1, split);
    UpdateFragmentSum(reinterpret_cast<const unsigned char*>("bc"), 2, split);
    // The sign restarts along with the word: 97 + 98 - 99 = 96, and 0x61 ^ 0x6362 = 0x6303.
    EXPECT_EQ(split, (FragmentSum{0x00006303, 96}));
    FragmentSum untouched{5, 6};
    // A null pointer leaves the sum as it was, even with a length of 10.
    UpdateFragmentSum(nullptr, 10, untouched);
    EXPECT_EQ(untouched, (FragmentSum{5, 6}));
}

TEST(FragmentSum, BlocksOfMultiplesOfFourGiveTheWholeFragmentsPair) {
    const std::string bytes = PatternBytes(65536 + 3);
    const FragmentSum whole = SumOf(bytes, bytes.size());
    EXPECT_EQ(SumOf(bytes, 1024), whole);
    EXPECT_EQ(SumOf(bytes, 65536), whole);
    // Byte 3 is subtracted in the whole fragment, but here it opens the second block and is added;
    // its place in the word changes too.
    EXPECT_NE(SumOf(bytes, 3), whole);
    // A large block, sliced inside; every byte 0xFF at even places and 0x01 at odd ones.
    std::string big(40 << 20, '\x01');
    for (std::size_t i = 0; i < big.size(); i += 2)
        big[i] = '\xff';
    // Each pair of bytes gives 255 - 1 = 254, and 20971520 pairs make 5326766080. The cast reduces
    // that modulo 2^32 to 1031798784, so the running sum has to wrap the same way.
    EXPECT_EQ(SumOf(big, big.size()).diffSum, static_cast<std::uint32_t>(254ull * (20 << 20)));
}

TEST(ControlSum, ClearEmptiesTheList) {
    FragmentSumList list;
    list.Add(1, 2);
    list.Add(3, 4);
    EXPECT_EQ(list.Count(), 2u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.Pairs().empty());
}

// Lists of different length give -2 and leave the text alone, equal lists give 0 and empty it, and
// a difference in either number of a pair gives 1.
TEST(ControlSum, CompareNamesTheDifferingFragments) {
    FragmentSumList a, b;
    std::string text = "untouched";
    a.Add(1, 1);
    EXPECT_EQ(CompareControlSums(a, b, text), -2);
    EXPECT_EQ(text, "untouched");
    b.Add(1, 1);
    EXPECT_EQ(CompareControlSums(a, b, text), 0);
    EXPECT_EQ(text, "");

    FragmentSumList many, other;
    for (std::uint32_t i = 0; i < 150; ++i) {
        many.Add(i, i);
        // Even indexes differ in diffSum, index 3 in xorWord only.
        other.Add(i == 3 ? 7 : i, i + (i % 2 ? 0 : 1));
    }
    EXPECT_EQ(CompareControlSums(many, other, text), 1);
    // Fragment numbers start at 1, so indexes 0, 2, 3, 4 and 6 open the text as "1, 3, 4, 5, 7".
    std::string expected;
    int listed = 0;
    for (int i = 0; i < 150 && listed < 99; ++i)
        if (i % 2 == 0 || i == 3) {
            expected += (expected.empty() ? "" : ", ") + std::to_string(i + 1);
            ++listed;
        }
    EXPECT_EQ(text, expected);
}

class ChecksumFileTest : public JobFixture {
  protected:
    // This builds the name without creating the file, which matters because writing a checksum
    // file fails if one is already there.
    std::string path() const { return (dir / "big.zip.tal").string(); }
};

TEST_F(ChecksumFileTest, WritesTheFormatByteForByteAndReadsItBack) {
    FragmentSumList list;
    list.Add(0x00636261, 98);
    list.Add(0x0000FF00, 0xFFFFFF01);
    ASSERT_EQ(WriteControlSumFile(list, path()), ChecksumFileResult::Done);
    // Nine header bytes, then 8 bytes for each pair with the low byte first, then the length of
    // the whole file, that field included: 9 + 2 * 8 + 4 = 29, or 0x1d.
    EXPECT_EQ(ReadFile(path()), std::string("TALLIES\0\0"
                                            "\x61\x62\x63\x00\x62\x00\x00\x00"
                                            "\x00\xff\x00\x00\x01\xff\xff\xff"
                                            "\x1d\x00\x00\x00",
                                            29));
    FragmentSumList back;
    back.Add(9, 9); // reading clears the list first
    ASSERT_EQ(ReadControlSumFile(back, path()), ChecksumFileResult::Done);
    EXPECT_EQ(back.Pairs(), list.Pairs());
}

TEST_F(ChecksumFileTest, AnEmptyListIsTheHeaderAloneAndAFileIsNeverOverwritten) {
    ASSERT_EQ(WriteControlSumFile(FragmentSumList{}, path()), ChecksumFileResult::Done);
    EXPECT_EQ(ReadFile(path()), std::string("TALLIES\0\0\x0d\0\0\0", 13));
    FragmentSumList list;
    EXPECT_EQ(ReadControlSumFile(list, path()), ChecksumFileResult::Done);
    EXPECT_EQ(list.Count(), 0u);
    list.Add(1, 2);
    EXPECT_EQ(WriteControlSumFile(list, path()),
              ChecksumFileResult::NotOpened); // never overwritten
    // Still the 9 + 4 bytes of the empty list; one pair would have made it 21.
    EXPECT_EQ(ReadFile(path()).size(), 13u);
}

TEST_F(ChecksumFileTest, ReadRejectsWhatIsNotAChecksumFile) {
    const std::string good("TALLIES\0\x7f" // byte 8 is ignored
                           "\1\0\0\0\2\0\0\0"
                           "\x15\0\0\0",
                           21);
    struct Case {
        std::string bytes;
        ChecksumFileResult result;
    } cases[] = {
        {good, ChecksumFileResult::Done},
        {"TALLIEZ" + good.substr(7), ChecksumFileResult::WrongFormat},
        {"TALLIESX" + good.substr(8), ChecksumFileResult::WrongFormat}, // byte 7 not 0
        {good + "x", ChecksumFileResult::WrongFormat},                  // one byte longer
        {good.substr(0, 20), ChecksumFileResult::WrongFormat},          // one byte shorter
        {good.substr(0, 17) + std::string("\x16\0\0\0", 4),
         ChecksumFileResult::WrongFormat}, // wrong stored length
        {"TALL", ChecksumFileResult::WrongFormat},
        {std::string("TALLIES\0\0", 9),
         ChecksumFileResult::WrongFormat}, // cut short after the magic
    };
    for (const Case& c : cases) {
        WriteFile(path(), c.bytes);
        FragmentSumList list;
        // A stale pair shows whether reading clears the list: success must leave 1 pair, not 2,
        // and a rejected file must leave none.
        list.Add(7, 7);
        EXPECT_EQ(ReadControlSumFile(list, path()), c.result) << c.bytes.size();
        EXPECT_EQ(list.Count(), c.result == ChecksumFileResult::Done ? 1u : 0u);
    }
    FragmentSumList list;
    EXPECT_EQ(ReadControlSumFile(list, (dir / "missing.tal").string()),
              ChecksumFileResult::NotOpened);
}

TEST(ChecksumFileTexts, AreTheRussianWords) {
    // The text is compared byte by byte, so the returned strings must use the same encoding as
    // these literals.
    EXPECT_STREQ(ChecksumFileErrorText(ChecksumFileResult::NotOpened), "Ошибка открытия файла");
    EXPECT_STREQ(ChecksumFileErrorText(ChecksumFileResult::WrongFormat), "Неверный формат файла");
    EXPECT_STREQ(ChecksumFileErrorText(ChecksumFileResult::OutOfMemory),
                 "Ошибка распределения памяти");
}

} // namespace
} // namespace ravelin::test
