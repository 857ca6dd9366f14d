// SPDX-License-Identifier: GPL-3.0-or-later
// Other tools' checksum files read into one list, each format's lines as those tools write
// them, and the digests of each kind against their published test values.
#include "core/checksum/foreign_sums.h"
#include "core/files/file_kind.h"
#include "core/files/set_files.h"
#include "core/files/set_naming.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Checks the reading of other tools' checksum files at three levels: text parsed into entries,
// digests computed from bytes, and files looked up in a folder for a set's name. Parsed and
// computed digests are both raw bytes, so both go through this conversion to lower-case hex before
// they are compared. The parse cases form a table in which each row gives either the entries
// expected or the line that must be refused.
std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        // The high half comes first and each byte gives two digits, so 0x0a becomes "0a" and keeps
        // its leading zero.
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

struct Entry {
    std::string name, digest;
    // Minus one stands for a format that gives no size; of the cases below only the .crc ones set
    // it.
    long long size = -1;
};

struct ParseCase {
    SumFormat format;
    std::string text;
    // Lines count from 1, which leaves 0 free to mean that the text is read whole.
    std::size_t badLine; // 0: read
    std::vector<Entry> entries;
};

// The MD5 of "abc", which the digest test computes. The parse cases use it only as 32 valid hex
// digits, and the sha1sum case as a digest too short for its 40.
const std::string Md5a = "900150983cd24fb0d6963f7d28e17f72";

TEST(ForeignSums, EachFormatReadsItsLinesAndRefusesTheFirstThatIsNone) {
    // Where something is missing rather than wrong, the line expected is the one after the last: 2
    // for an .sfv of one comment, 3 for a .crc that ends before its crc32 key. A size of twenty
    // nines is refused at its own line because it is beyond 64 bits.
    const ParseCase cases[] = {
        // md5sum: text and binary mode, an escaped name, a CR LF ending.
        {SumFormat::Md5sum,
         Md5a + "  a.1\n" + Md5a + " *b c.2\r\n\\" + Md5a + "  x\\\\y\\nz\n",
         0,
         {{"a.1", Md5a}, {"b c.2", Md5a}, {"x\\y\nz", Md5a}}},
        {SumFormat::Md5sum, Md5a + "  a.1\n" + Md5a + "x  a.2\n", 2, {}},
        {SumFormat::Md5sum, Md5a + " a.1\n", 1, {}},
        {SumFormat::Md5sum, Md5a + "  \n", 1, {}},
        {SumFormat::Md5sum, "\\" + Md5a + "  a\\q\n", 1, {}},
        {SumFormat::Md5sum, "", 1, {}},
        {SumFormat::Sha1sum, std::string(40, 'A') + "  s\n", 0, {{"s", std::string(40, 'a')}}},
        {SumFormat::Sha1sum, Md5a + "  s\n", 1, {}},
        {SumFormat::Sha512sum, std::string(128, '0') + " *s\n", 0, {{"s", std::string(128, '0')}}},
        // .sfv: comments, names with spaces, either case of hex, blank lines.
        {SumFormat::Sfv,
         "; made by hand\r\n\r\nbig.zip.001 CBF43926\r\nmy file.002   0a0B0c0D\n",
         0,
         {{"big.zip.001", "cbf43926"}, {"my file.002", "0a0b0c0d"}}},
        {SumFormat::Sfv, "big.zip.001 CBF4392\n", 1, {}},
        {SumFormat::Sfv, "; nothing\n", 2, {}},
        {SumFormat::Sfv, "CBF43926\n", 1, {}},
        // A file manager's .crc: the three keys once each, in any case, CR LF lines.
        {SumFormat::FileManagerCrc,
         "filename=big.zip\r\nsize=300000\r\ncrc32=CBF43926\r\n",
         0,
         {{"big.zip", "cbf43926", 300000}}},
        {SumFormat::FileManagerCrc,
         "FILENAME=a b\nSize=1\nCRC32=cbf43926",
         0,
         {{"a b", "cbf43926", 1}}},
        {SumFormat::FileManagerCrc, "filename=a\nsize=1\n", 3, {}},
        {SumFormat::FileManagerCrc, "filename=a\nfilename=b\nsize=1\ncrc32=cbf43926\n", 2, {}},
        {SumFormat::FileManagerCrc, "filename=a\nsize=12x\ncrc32=cbf43926\n", 2, {}},
        {SumFormat::FileManagerCrc,
         "filename=a\nsize=99999999999999999999\ncrc32=cbf43926\n",
         2,
         {}},
        {SumFormat::FileManagerCrc, "filename=a\nsize=1\ncrc32=cbf43926\nother=1\n", 4, {}},
    };
    for (const ParseCase& test : cases) {
        SCOPED_TRACE(test.text);
        const ForeignSumsParse parse = ParseForeignSums(test.format, test.text);
        EXPECT_EQ(parse.ok, test.badLine == 0);
        if (test.badLine != 0) {
            EXPECT_EQ(parse.line, test.badLine);
            EXPECT_TRUE(parse.entries.empty());
            continue;
        }
        ASSERT_EQ(parse.entries.size(), test.entries.size());
        for (std::size_t i = 0; i < test.entries.size(); ++i) {
            EXPECT_EQ(parse.entries[i].name, test.entries[i].name);
            // Hex writes lower case, so a digest given as forty "A" is expected back as forty "a".
            EXPECT_EQ(Hex(parse.entries[i].digest), test.entries[i].digest);
            // An absent size is turned into -1 to match the table, and a present one is compared
            // as a number, such as 300000.
            EXPECT_EQ(parse.entries[i].size ? static_cast<long long>(*parse.entries[i].size) : -1,
                      test.entries[i].size);
        }
    }
}

TEST(ForeignSums, DigestsOfEachKindMatchTheirTestValues) {
    const std::string abc = "abc";
    const std::string digits = "123456789";
    // The text must not be empty: the first piece takes one byte and the second the rest, 1 and 2
    // for "abc", 1 and 8 for the digits.
    const auto digest = [](SumKind kind, const std::string& text) {
        SumHash hash(kind);
        // In two pieces, as the fragments' bytes come.
        hash.Update(reinterpret_cast<const unsigned char*>(text.data()), 1);
        hash.Update(reinterpret_cast<const unsigned char*>(text.data()) + 1, text.size() - 1);
        return Hex(hash.Final());
    };
    EXPECT_EQ(digest(SumKind::Crc32, digits), "cbf43926");
    EXPECT_EQ(digest(SumKind::Md5, abc), Md5a);
    EXPECT_EQ(digest(SumKind::Sha1, abc), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digest(SumKind::Sha256, abc),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest(SumKind::Sha512, abc),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // Final starts the hash over.
    SumHash again(SumKind::Crc32);
    // These bytes go in first so that anything Final left behind would change the second result
    // from the plain CRC of the digits.
    again.Update(reinterpret_cast<const unsigned char*>(abc.data()), abc.size());
    again.Final();
    again.Update(reinterpret_cast<const unsigned char*>(digits.data()), digits.size());
    EXPECT_EQ(Hex(again.Final()), "cbf43926");
}

class ForeignSumsFiles : public JobFixture {};

TEST_F(ForeignSumsFiles, TheFirstFileThereIsReadAndEachNamesItsSet) {
    // One handle serves all the lookups, though the files are made and removed after it is opened.
    const UniqueFd folder = OpenFolderForLookups(dir.string());
    EXPECT_EQ(ReadForeignSumsAt(folder.get(), "big.zip").status, ForeignSums::Absent);
    WriteFile(dir / "big.zip.md5", Md5a + "  big.zip.1\n");
    WriteFile(dir / "big.zip.sfv", "big.zip.1 CBF43926\nnot a line\n");
    // Both files are there and the .sfv is looked at first. Its bad second line refuses the whole
    // lookup: the good .md5 is not used instead.
    ForeignSums sums = ReadForeignSumsAt(folder.get(), "big.zip");
    EXPECT_EQ(sums.status, ForeignSums::Refused);
    EXPECT_EQ(sums.problem, "   The checksum file big.zip.sfv is garbled: \t\n   line 2 is not a "
                            "line of an .sfv file. \t");
    fs::remove(dir / "big.zip.sfv");
    sums = ReadForeignSumsAt(folder.get(), "big.zip");
    EXPECT_EQ(sums.status, ForeignSums::Read);
    EXPECT_EQ(sums.kind, SumKind::Md5);
    ASSERT_EQ(sums.entries.size(), 1u);
    // A folder of that name is no listing.
    fs::remove(dir / "big.zip.md5");
    fs::create_directory(dir / "big.zip.md5");
    // Refused and not Absent: something does hold the name, so it is not passed over as if no
    // checksum file were there.
    EXPECT_EQ(ReadForeignSumsAt(folder.get(), "big.zip").status, ForeignSums::Refused);

    for (const char* extension : {"crc", "sfv", "md5", "sha1", "sha512"}) {
        const std::string name = std::string("big.zip.") + extension;
        WriteFile(dir / ("x." + std::string(extension)), "x");
        // The extension is taken off as a checksum file's, so x.crc leads to the set named x.
        EXPECT_EQ(SetNamedBy((dir / ("x." + std::string(extension))).string()).name, "x") << name;
        // Not a fragment of a coreutils set with three letters either.
        SetNaming letters{SetNaming::Kind::Alphabetic, 3, 0, SetNaming::Growth::Full};
        // Names like big.zip.crc and big.zip.sfv end in three plain letters, just as a fragment of
        // this naming does, so the known extensions have to be kept from being read as numbers.
        EXPECT_FALSE(letters.NumberOf("big.zip", name)) << name;
    }
}

} // namespace
} // namespace ravelin::test
