// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256.h"
#include "core/checksum/sha256_manifest.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

Sha256Digest DigestOf(const std::string& bytes) {
    Sha256 hash;
    hash.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hash.Finish();
}

TEST(Sha256, KnownDigestsAndAFreshStartAfterFinish) {
    EXPECT_EQ(ToHex(DigestOf("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256 hash;
    hash.Update(reinterpret_cast<const unsigned char*>("a"), 1);
    hash.Update(reinterpret_cast<const unsigned char*>("bc"), 2);
    EXPECT_EQ(ToHex(hash.Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash.Finish(), DigestOf("")); // Finish starts anew
    Sha256Digest back{};
    EXPECT_TRUE(FromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", back));
    EXPECT_EQ(back, DigestOf("abc"));
    EXPECT_FALSE(FromHex(std::string(63, 'a'), back));
    EXPECT_FALSE(FromHex(std::string(63, 'a') + "g", back));
}

class ManifestTest : public JobFixture {
  protected:
    fs::path Path() const { return dir / "big.zip.sha256"; }
    ManifestReading Read(const std::string& text) {
        WriteFile(Path(), text);
        return ReadSha256Manifest(Path().string(), "big.zip");
    }
};

TEST_F(ManifestTest, WritesSha256sumLinesAndReadsThemBack) {
    const std::vector<std::pair<std::string, Sha256Digest>> lines = {
        {"big.zip.01", DigestOf("1")}, {"big.zip.02", DigestOf("2")}, {"big.zip", DigestOf("12")}};
    ASSERT_EQ(WriteSha256Manifest(Path().string(), lines), 0);
    EXPECT_EQ(ReadFile(Path()), ToHex(DigestOf("1")) + "  big.zip.01\n" + ToHex(DigestOf("2")) +
                                    "  big.zip.02\n" + ToHex(DigestOf("12")) + "  big.zip\n");
    const ManifestReading reading = ReadSha256Manifest(Path().string(), "big.zip");
    EXPECT_EQ(reading.status, ManifestReading::Read);
    EXPECT_TRUE(reading.Lists(2));
    EXPECT_FALSE(reading.Lists(3));
    EXPECT_EQ(reading.fragments.at(2), DigestOf("2"));
    EXPECT_EQ(reading.whole, DigestOf("12"));
    // Only the manifest is left: no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ManifestTest, NeverReplacesAFileOfItsNameNorFollowsALinkThere) {
    WriteFile(Path(), "mine");
    EXPECT_EQ(WriteSha256Manifest(Path().string(), {{"big.zip", DigestOf("")}}), EEXIST);
    EXPECT_EQ(ReadFile(Path()), "mine");
    fs::remove(Path());
    fs::create_symlink(dir / "elsewhere", Path());
    EXPECT_EQ(WriteSha256Manifest(Path().string(), {{"big.zip", DigestOf("")}}), EEXIST);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ManifestTest, ReadingTellsTheFirstFaultAndKeepsTheGoodLines) {
    const std::string one = ToHex(DigestOf("1")) + "  big.zip.1\n";
    const std::string whole = ToHex(DigestOf("12")) + "  big.zip\n";
    struct Case {
        const char* name;
        std::string text;
        ManifestReading::Status status;
        std::size_t line;
        std::size_t fragments;
    } cases[] = {
        {"binary mode mark", ToHex(DigestOf("1")) + " *big.zip.1\n" + whole, ManifestReading::Read,
         0, 1},
        {"no final line break", one + ToHex(DigestOf("12")) + "  big.zip", ManifestReading::Read, 0,
         1},
        {"short digest", one + "abc  big.zip.2\n" + whole, ManifestReading::Garbled, 2, 1},
        {"one space", one + ToHex(DigestOf("2")) + " big.zip.2\n", ManifestReading::Garbled, 2, 1},
        {"not hex", std::string(64, 'x') + "  big.zip.1\n" + whole, ManifestReading::Garbled, 1, 0},
        {"fragment twice", one + one + whole, ManifestReading::Garbled, 2, 1},
        {"another file", one + ToHex(DigestOf("o")) + "  other.zip.2\n" + whole,
         ManifestReading::Foreign, 2, 1},
        {"number not digits", one + ToHex(DigestOf("o")) + "  big.zip.2x\n",
         ManifestReading::Foreign, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ManifestReading reading = Read(c.text);
        EXPECT_EQ(reading.status, c.status);
        EXPECT_EQ(reading.line, c.line);
        EXPECT_EQ(reading.fragments.size(), c.fragments);
    }
    EXPECT_EQ(Read(one + ToHex(DigestOf("o")) + "  other.zip.2\n").foreign, "other.zip.2");
    fs::remove(Path());
    EXPECT_EQ(ReadSha256Manifest(Path().string(), "big.zip").status, ManifestReading::Absent);
}

TEST_F(ManifestTest, NamesWithABackslashOrALineBreakAreEscapedAsSha256sumDoes) {
    const std::string base = "a\\b\nc.zip";
    ASSERT_EQ(
        WriteSha256Manifest(Path().string(), {{base + ".1", DigestOf("1")}, {base, DigestOf("1")}}),
        0);
    EXPECT_EQ(ReadFile(Path()), "\\" + ToHex(DigestOf("1")) + "  a\\\\b\\nc.zip.1\n\\" +
                                    ToHex(DigestOf("1")) + "  a\\\\b\\nc.zip\n");
    const ManifestReading reading = ReadSha256Manifest(Path().string(), base);
    EXPECT_EQ(reading.status, ManifestReading::Read);
    EXPECT_TRUE(reading.Lists(1));
    EXPECT_TRUE(reading.whole.has_value());
}

} // namespace
} // namespace ravelin::test
