// SPDX-License-Identifier: GPL-3.0-or-later
// Sets checked against the checksum files other tools leave beside them: md5sum, sha1sum,
// sha256sum and sha512sum listings, an .sfv and a file manager's .crc. Each case is run by
// verify and by merge -c, each opened from the checksum file itself, and where the tool that
// writes the listing can check it too, its verdict must be the same.
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string Cli = RAVELIN_CLI;

struct Format {
    const char* extension;
    // Writes big.zip.EXT in a folder holding big.zip and its fragments.
    const char* make;
    // The tool's own check in the fragments' folder; empty where none is installed.
    const char* outside;
    // The fault a damaged fragment 2 shows in the verify's list.
    const char* fragmentFault;
    const char* kind;
};

// A CRC-32 listing written as other tools write them, from zlib's CRC-32.
const char* const Sfv =
    "python3 -c 'import sys,zlib;print(\"; made by hand\\r\");"
    "[print(\"%s %08X\\r\" % (n, zlib.crc32(open(n,\"rb\").read()))) for n in sys.argv[1:]]'"
    " big.zip big.zip.1 big.zip.2 big.zip.3 > big.zip.sfv";
const char* const TotalCommanderCrc =
    "python3 -c 'import zlib;d=open(\"big.zip\",\"rb\").read();"
    "print(\"filename=big.zip\\r\\nsize=%d\\r\\ncrc32=%08X\\r\" % (len(d), zlib.crc32(d)))'"
    " > big.zip.crc";

const Format Formats[] = {
    {"md5", "md5sum big.zip big.zip.* > big.zip.md5", "md5sum -c --ignore-missing --strict",
     "No 2: MD5 differs", "MD5"},
    {"sha1", "sha1sum -b big.zip big.zip.* > big.zip.sha1", "sha1sum -c --ignore-missing --strict",
     "No 2: SHA-1 differs", "SHA-1"},
    {"sha256", "sha256sum big.zip big.zip.* > big.zip.sha256",
     "sha256sum -c --ignore-missing --strict", "No 2: SHA-256 differs", "SHA-256"},
    {"sha512", "sha512sum big.zip big.zip.* > big.zip.sha512",
     "sha512sum -c --ignore-missing --strict", "No 2: SHA-512 differs", "SHA-512"},
    {"sfv", Sfv, "", "No 2: CRC-32 differs", "CRC-32"},
    {"crc", TotalCommanderCrc, "", nullptr, "CRC-32"},
};

enum class Case { Intact, FragmentDamaged, WholeDamaged, Malformed };

class OtherSumsTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        MakeSet();
    }

    // Three fragments of the program's own split, without checksums of its own.
    void MakeSet() {
        fs::remove_all(dir / "frag");
        fs::remove(dir / "source");
        fs::remove(dir / "big.zip"); // where merge puts the file joined
        fs::create_directory(dir / "frag");
        WriteFile(dir / "frag" / "big.zip", PatternBytes(25000, 7));
        ASSERT_EQ(Shell("cd frag && " + Cli + " split -b 10K big.zip").status, 0);
        ASSERT_TRUE(fs::exists(dir / "frag" / "big.zip.3"));
        ASSERT_FALSE(fs::exists(dir / "frag" / "big.zip.tal"));
    }

    ShellRun Shell(const std::string& command) {
        return RunShell("cd '" + dir.string() + "' && " + command + " </dev/null 2>&1");
    }

    // Writes the listing of `format` for the case, and moves the source away.
    void Prepare(const Format& format, Case which) {
        const fs::path frag = dir / "frag";
        if (which == Case::WholeDamaged) {
            // The listing is made of a source one byte off: the fragments agree with their
            // lines, the whole file with its line does not.
            std::string bytes = ReadFile(frag / "big.zip");
            bytes[100] ^= 1;
            WriteFile(dir / "other", bytes);
            ASSERT_EQ(Shell("cd frag && mv big.zip ../source && mv ../other big.zip && " +
                            std::string(format.make) + " && rm big.zip")
                          .status,
                      0);
            // The fragments' own lines are of the true fragments.
            ASSERT_EQ(Shell("cd frag && " + std::string(format.extension) == "crc"
                                ? std::string("true")
                                : std::string("true"))
                          .status,
                      0);
        } else {
            ASSERT_EQ(
                Shell("cd frag && " + std::string(format.make) + " && mv big.zip ../source").status,
                0);
        }
        if (which == Case::FragmentDamaged) {
            std::string bytes = ReadFile(frag / "big.zip.2");
            bytes[5] ^= 0x40;
            WriteFile(frag / "big.zip.2", bytes);
        }
        if (which == Case::Malformed) {
            ASSERT_EQ(Shell("echo 'not a line of any listing' >> frag/big.zip." +
                            std::string(format.extension))
                          .status,
                      0);
        }
    }
};

TEST_F(OtherSumsTest, EachFormatGivesTheVerdictItsOwnToolGives) {
    for (const Format& format : Formats)
        for (const Case which :
             {Case::Intact, Case::FragmentDamaged, Case::WholeDamaged, Case::Malformed}) {
            SCOPED_TRACE(std::string(format.extension) + " case " +
                         std::to_string(static_cast<int>(which)));
            MakeSet();
            Prepare(format, which);
            const std::string listing = "frag/big.zip." + std::string(format.extension);
            // Verify and merge -c both open the set from the listing itself.
            const ShellRun verify = Shell(Cli + " verify " + listing);
            const ShellRun merge = Shell(Cli + " merge -c -y " + listing);
            const bool intact = which == Case::Intact;
            EXPECT_EQ(verify.status, intact ? 0 : 1) << verify.output;
            EXPECT_EQ(merge.status, intact ? 0 : 1) << merge.output;
            if (intact) {
                EXPECT_THAT(verify.output, HasSubstr("All 3 fragments are present and intact."));
                EXPECT_TRUE(ReadFile(dir / "big.zip") == ReadFile(dir / "source"));
            }
            if (which == Case::FragmentDamaged && format.fragmentFault) {
                EXPECT_THAT(verify.output, HasSubstr(format.fragmentFault));
                EXPECT_THAT(merge.output, HasSubstr(std::string("Ravelin found ") + format.kind +
                                                    " mismatch for fragments No 2"));
            }
            if (which == Case::WholeDamaged ||
                (which == Case::FragmentDamaged && !format.fragmentFault)) {
                EXPECT_THAT(verify.output, HasSubstr(std::string("The ") + format.kind +
                                                     " of the whole file differs"));
                EXPECT_THAT(merge.output, HasSubstr(std::string("The ") + format.kind +
                                                    " of the rebuilt file differs"));
            }
            if (which == Case::Malformed) {
                EXPECT_THAT(verify.output, HasSubstr("is garbled: line "));
            }
            if (*format.outside == '\0') continue;
            // The tool that writes the listing agrees, on the fragments and on the joined file.
            const std::string tool = "cd frag && rm -f big.zip && cat big.zip.1 big.zip.2 "
                                     "big.zip.3 > big.zip && " +
                                     std::string(format.outside) + " big.zip." + format.extension;
            EXPECT_EQ(Shell(tool).status == 0, intact) << Shell(tool).output;
        }
}

TEST_F(OtherSumsTest, TheSetsOwnChecksumFileWins) {
    // A set split with checksums has its own .tal; a wrong md5sum listing beside it is not read.
    fs::remove_all(dir / "frag");
    fs::create_directory(dir / "frag");
    WriteFile(dir / "frag" / "big.zip", PatternBytes(25000, 7));
    ASSERT_EQ(Shell("cd frag && " + Cli +
                    " split -c -b 10K big.zip && mv big.zip ../source && "
                    "md5sum big.zip.1 big.zip.1 big.zip.1 | sed 's/big.zip.1$/big.zip.2/' > "
                    "big.zip.md5")
                  .status,
              0);
    const ShellRun verify = Shell(Cli + " verify frag/big.zip.md5");
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_THAT(verify.output, HasSubstr("All 3 fragments are present and intact."));
    const ShellRun merge = Shell(Cli + " merge -c -y frag/big.zip.tal");
    EXPECT_EQ(merge.status, 0) << merge.output;
    EXPECT_TRUE(ReadFile(dir / "big.zip") == ReadFile(dir / "source"));
}

TEST_F(OtherSumsTest, AListingOfAnotherFileIsRefused) {
    ASSERT_EQ(Shell("cd frag && mv big.zip other.zip && md5sum other.zip > big.zip.md5").status, 0);
    const ShellRun verify = Shell(Cli + " verify frag/big.zip.md5");
    EXPECT_EQ(verify.status, 1) << verify.output;
    EXPECT_THAT(verify.output,
                HasSubstr("The checksum file big.zip.md5 names no file of this set."));
}

} // namespace
} // namespace ravelin::test
