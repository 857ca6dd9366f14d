// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256.h"
#include "core/checksum/sha256_manifest.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <climits>

#include <cerrno>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Hashes a whole string in one go. The manifest tests below use it on short texts such as "1" or
// "12" to get distinct digests: the manifest only lists names and digests, so no fragments with
// those bytes need to exist.
Sha256Digest DigestOf(const std::string& bytes) {
    Sha256 hash;
    hash.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hash.Finish();
}

// The other tests compare digests made by the same class on both sides, so a wrong hash would pass
// there. The fixed hex texts here are what ties Sha256 to the real algorithm.
TEST(Sha256, KnownDigestsAndAFreshStartAfterFinish) {
    EXPECT_EQ(ToHex(DigestOf("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Feeding "a" and then "bc" must give the digest of "abc": how the input is cut into Update
    // calls must not show in the result.
    Sha256 hash;
    hash.Update(reinterpret_cast<const unsigned char*>("a"), 1);
    hash.Update(reinterpret_cast<const unsigned char*>("bc"), 2);
    EXPECT_EQ(ToHex(hash.Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash.Finish(), DigestOf("")); // Finish starts anew
    Sha256Digest back{};
    // ToHex writes lower case, yet upper case must be read as the same digest. The two calls after
    // it are refused for one reason each: 63 digits are one short of the 64 needed, and a "g" in
    // the last place shows that every position is checked, not just the length.
    EXPECT_TRUE(FromHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", back));
    EXPECT_EQ(back, DigestOf("abc"));
    EXPECT_FALSE(FromHex(std::string(63, 'a'), back));
    EXPECT_FALSE(FromHex(std::string(63, 'a') + "g", back));
}

// Each test works in the fixture's own folder. Several count its entries and expect exactly one,
// so nothing else may be left in `dir` when a test writes its manifest.
class ManifestTest : public JobFixture {
  protected:
    fs::path Path() const { return dir / "big.zip.sha256"; }
    // Puts the text on disk without going through the writer, so that a test can read forms the
    // writer does not produce. The base name is fixed: only "big.zip" and "big.zip.<number>"
    // belong to this manifest.
    ManifestReading Read(const std::string& text) {
        WriteFile(Path(), text);
        return ReadSha256Manifest(Path().string(), "big.zip");
    }
};

// Lines of any names are written as they are: the form of a manifest made before, which ends
// with the whole file's own line, and which is still read.
TEST_F(ManifestTest, WritesSha256sumLinesAndReadsThemBack) {
    // The bare name, without a number, is what makes the last line the whole file's: it is read
    // into `whole` and is not counted among the fragments.
    const std::vector<std::pair<std::string, Sha256Digest>> lines = {
        {"big.zip.01", DigestOf("1")}, {"big.zip.02", DigestOf("2")}, {"big.zip", DigestOf("12")}};
    // The writer returns 0 when it succeeds and an errno value when it does not, such as the
    // EEXIST of the next test.
    ASSERT_EQ(WriteSha256Manifest(Path().string(), lines), 0);
    EXPECT_EQ(ReadFile(Path()), ToHex(DigestOf("1")) + "  big.zip.01\n" + ToHex(DigestOf("2")) +
                                    "  big.zip.02\n" + ToHex(DigestOf("12")) + "  big.zip\n");
    const ManifestReading reading = ReadSha256Manifest(Path().string(), "big.zip");
    EXPECT_EQ(reading.status, ManifestReading::Read);
    EXPECT_TRUE(reading.Lists(2));
    EXPECT_FALSE(reading.Lists(3));
    ASSERT_NE(reading.fragments.Find(2), nullptr);
    EXPECT_EQ(*reading.fragments.Find(2), DigestOf("2"));
    EXPECT_EQ(reading.fragments.Find(3), nullptr);
    // `whole` is an optional, and an empty one never equals a digest, so this also proves that the
    // line was found.
    EXPECT_EQ(reading.whole, DigestOf("12"));
    // Only the manifest is left: no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// The manifest's name is taken in two ways, by a file and by a link. Both must end in EEXIST, with
// what stood there unchanged.
TEST_F(ManifestTest, NeverReplacesAFileOfItsNameNorFollowsALinkThere) {
    WriteFile(Path(), "mine");
    EXPECT_EQ(WriteSha256Manifest(Path().string(), {{"big.zip", DigestOf("")}}), EEXIST);
    EXPECT_EQ(ReadFile(Path()), "mine");
    fs::remove(Path());
    // The link dangles. A check that follows links would find nothing there, and a plain creating
    // open would make the file "elsewhere" through it, so the link itself has to count as the name
    // being taken.
    fs::create_symlink(dir / "elsewhere", Path());
    EXPECT_EQ(WriteSha256Manifest(Path().string(), {{"big.zip", DigestOf("")}}), EEXIST);
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
    // The one entry is the link: the refused write has left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ManifestTest, ReadingTellsTheFirstFaultAndKeepsTheGoodLines) {
    // Two good lines from which the cases are built. Garbled means a line of the wrong form or one
    // that repeats an earlier entry; Foreign means a well-formed line whose name is not of this
    // set. Lines count from 1, comments and empty lines included, and 0 means no fault. The whole
    // file's line may be missing without that being a fault.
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
        {"number far beyond the set",
         one + ToHex(DigestOf("o")) + "  big.zip.9999999999999999999\n", ManifestReading::Read, 0,
         2},
        {"far number twice",
         one + ToHex(DigestOf("o")) + "  big.zip.9999999999999999999\n" + ToHex(DigestOf("o")) +
             "  big.zip.9999999999999999999\n",
         ManifestReading::Garbled, 3, 2},
        {"empty line", one + "\n" + whole, ManifestReading::Garbled, 2, 1},
        // sha256sum -c passes over every comment; ours are read, the others passed over too.
        {"the whole file as our comment", one + "# whole file: " + whole, ManifestReading::Read, 0,
         1},
        {"another comment", "# made by hand\n" + one + "#\n" + whole, ManifestReading::Read, 0, 1},
        {"our whole file's comment garbled", one + "# whole file: abc  big.zip\n",
         ManifestReading::Garbled, 2, 1},
        {"our whole file's comment for another file",
         one + "# whole file: " + ToHex(DigestOf("o")) + "  other.zip\n", ManifestReading::Foreign,
         2, 1},
        {"the whole file twice, as a line and as a comment", one + whole + "# whole file: " + whole,
         ManifestReading::Garbled, 3, 1},
        {"a time that is none", one + "# modified: 2001-02-30 00:00:00.000000000 +0000\n",
         ManifestReading::Garbled, 2, 1},
        {"the time twice",
         one + "# modified: 2001-01-01 00:00:00.000000000 +0000\n" +
             "# modified: 2001-01-01 00:00:00.000000000 +0000\n",
         ManifestReading::Garbled, 3, 1},
        // Longer than any line sha256sum writes: garbled, never held whole, the lines after
        // it still read.
        {"a line of 3 MiB",
         one + ToHex(DigestOf("2")) + "  big.zip.2" + std::string(3 << 20, 'z') + "\n" + whole,
         ManifestReading::Garbled, 2, 1},
        {"a last line of 3 MiB", one + std::string(3 << 20, 'z'), ManifestReading::Garbled, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ManifestReading reading = Read(c.text);
        EXPECT_EQ(reading.status, c.status);
        EXPECT_EQ(reading.line, c.line);
        EXPECT_EQ(reading.fragments.Count(), c.fragments);
    }
    EXPECT_EQ(Read(one + ToHex(DigestOf("o")) + "  other.zip.2\n").foreign, "other.zip.2");
    // A number no set of this manifest's length can reach is kept, but the count is not met.
    const ManifestReading far =
        Read(one + ToHex(DigestOf("o")) + "  big.zip.9999999999999999999\n");
    // Two fragments are listed, but they are 1 and 9999999999999999999. Lists(2) asks for the
    // numbers 1 and 2, so matching the count alone would wrongly accept this manifest.
    EXPECT_FALSE(far.Lists(2));
    // The number fits in 64 bits only when unsigned. It also rules out storage indexed directly by
    // fragment number, which would need memory up to the highest one.
    EXPECT_EQ(far.fragments.Highest(), 9999999999999999999ull);
    ASSERT_NE(far.fragments.Find(9999999999999999999ull), nullptr);
    EXPECT_EQ(*far.fragments.Find(9999999999999999999ull), DigestOf("o"));
    // A number in the gap gives null, not an empty digest that could be taken for a listed one.
    EXPECT_EQ(far.fragments.Find(2), nullptr);
    // A missing manifest has a status of its own, so a caller can tell it from one that is there
    // but damaged.
    fs::remove(Path());
    EXPECT_EQ(ReadSha256Manifest(Path().string(), "big.zip").status, ManifestReading::Absent);
}

TEST_F(ManifestTest, NamesWithABackslashOrALineBreakAreEscapedAsSha256sumDoes) {
    // The name holds one real backslash and one real line break. Written as it is, the break would
    // cut the entry into two lines.
    const std::string base = "a\\b\nc.zip";
    ASSERT_EQ(
        WriteSha256Manifest(Path().string(), {{base + ".1", DigestOf("1")}, {base, DigestOf("1")}}),
        0);
    // A backslash before the digest marks an escaped line. Within the name, the backslash is
    // doubled and the break becomes a backslash and an "n", so each entry stays on one line.
    EXPECT_EQ(ReadFile(Path()), "\\" + ToHex(DigestOf("1")) + "  a\\\\b\\nc.zip.1\n\\" +
                                    ToHex(DigestOf("1")) + "  a\\\\b\\nc.zip\n");
    // The reader is given the unescaped base, so it must undo the escaping before it compares
    // names; otherwise both lines would be Foreign.
    const ManifestReading reading = ReadSha256Manifest(Path().string(), base);
    EXPECT_EQ(reading.status, ManifestReading::Read);
    EXPECT_TRUE(reading.Lists(1));
    EXPECT_TRUE(reading.whole.has_value());
}

// The source's modification time in the manifest's comment is UTC to the nanosecond, in the
// form `touch -d` reads, and is read back exactly; a text of any other form is no time.
TEST(ManifestTime, TextsReadBackToTheNanosecondAndOthersAreNoTime) {
    // The nanoseconds of a timespec count forwards even before the epoch: {-1, 500000000} is half
    // a second before it, hence 23:59:59.5. The year has exactly four digits and starts at 0001,
    // so the cases stand on both sides of each limit, and a time outside them gives no text.
    struct Case {
        const char* name;
        timespec time;
        const char* text; // null: none can be written
    } cases[] = {
        {"the epoch", {0, 0}, "1970-01-01 00:00:00.000000000 +0000"},
        {"a file of 2001", {978307200, 0}, "2001-01-01 00:00:00.000000000 +0000"},
        {"nanoseconds", {1700000000, 123456789}, "2023-11-14 22:13:20.123456789 +0000"},
        {"before the epoch, half a second", {-1, 500000000}, "1969-12-31 23:59:59.500000000 +0000"},
        {"the last second of year 9999",
         {253402300799, 999999999},
         "9999-12-31 23:59:59.999999999 +0000"},
        {"year 10000", {253402300800, 0}, nullptr},
        {"the first second of year 1", {-62135596800, 0}, "0001-01-01 00:00:00.000000000 +0000"},
        {"before year 1", {-62135596801, 0}, nullptr},
        {"a leap day", {951782400, 0}, "2000-02-29 00:00:00.000000000 +0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> text = ManifestTimeText(c.time);
        if (!c.text) {
            EXPECT_FALSE(text.has_value());
            continue;
        }
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.text);
        const std::optional<timespec> back = ManifestTimeFrom(*text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->tv_sec, c.time.tv_sec);
        EXPECT_EQ(back->tv_nsec, c.time.tv_nsec);
    }
    // Each text departs from the form in one place or names a moment that does not exist.
    // Functions such as timegm would quietly turn 31 April into 1 May, so the fields have to be
    // checked against the calendar, not just converted.
    for (const char* none :
         {"2001-01-01 00:00:00.000000000 +0100", "2001-01-01 00:00:00 +0000",
          "2001-13-01 00:00:00.000000000 +0000", "2001-01-01 24:00:00.000000000 +0000",
          "0000-01-01 00:00:00.000000000 +0000", "2001-01-01 00:00:60.000000000 +0000",
          "2001-01-01T00:00:00.000000000 +0000", "2001-01-01 00:00:00.00000000x +0000",
          "2001-01-01 00:00:00.000000000 +00000", "2001-02-29 00:00:00.000000000 +0000",
          "2001-04-31 00:00:00.000000000 +0000", "2001-01-01 00:60:00.000000000 +0000", ""})
        EXPECT_FALSE(ManifestTimeFrom(none).has_value()) << none;
}

// The split's manifest, read back, gives the whole file's digest and the source's time from
// its comments; a manifest without the time has none.
TEST_F(ManifestTest, ASplitsCommentsGiveTheWholeFileAndTheSourcesTime) {
    // The 42 nanoseconds must be written as 000000042. Without the leading zeros, the fraction
    // would read as 0.42 seconds.
    const timespec time{978307200, 42};
    ASSERT_EQ(WriteSha256Manifest(Path().string(), "big.zip", 2, {DigestOf("1"), DigestOf("2")},
                                  DigestOf("12"), false, time),
              0);
    const std::string text = ReadFile(Path());
    // The comparison runs from the first comment to the end of the file, which also proves that
    // the two comments come last, in this order, with nothing after them.
    EXPECT_EQ(text.substr(text.find("\n# whole file: ")),
              "\n# whole file: " + ToHex(DigestOf("12")) +
                  "  big.zip\n# modified: 2001-01-01 00:00:00.000000042 +0000\n");
    ManifestReading reading = ReadSha256Manifest(Path().string(), "big.zip");
    EXPECT_EQ(reading.status, ManifestReading::Read);
    EXPECT_TRUE(reading.Lists(2));
    EXPECT_EQ(reading.whole, DigestOf("12"));
    ASSERT_TRUE(reading.modified.has_value());
    EXPECT_EQ(reading.modified->tv_sec, time.tv_sec);
    EXPECT_EQ(reading.modified->tv_nsec, time.tv_nsec);
    // The writer refuses a name already taken, so the first manifest has to go before the second
    // is written.
    fs::remove(Path());
    ASSERT_EQ(WriteSha256Manifest(Path().string(), "big.zip", 2, {DigestOf("1"), DigestOf("2")},
                                  DigestOf("12")),
              0);
    reading = ReadSha256Manifest(Path().string(), "big.zip");
    EXPECT_EQ(reading.whole, DigestOf("12"));
    EXPECT_FALSE(reading.modified.has_value());
}

// Newer coreutils escape a carriage return in a name too, as \r: such a listing is read.
TEST_F(ManifestTest, ANameWithACarriageReturnAsNewerSha256sumEscapesItIsRead) {
    // The leading backslash turns unescaping on. The backslash and "r" in the name must then
    // become the single carriage return that the base contains, or the line would be Foreign.
    WriteFile(Path(), "\\" + ToHex(DigestOf("1")) + "  a\\rb.zip.1\n");
    const ManifestReading reading = ReadSha256Manifest(Path().string(), "a\rb.zip");
    EXPECT_EQ(reading.status, ManifestReading::Read);
    ASSERT_NE(reading.fragments.Find(1), nullptr);
    EXPECT_EQ(*reading.fragments.Find(1), DigestOf("1"));
}

// The manifest a split writes, line by line as sha256sum prints it: fragments base.N with N
// padded to `width`, then the file's line as a comment.
std::string Sha256sumLines(const std::string& base, int width,
                           const std::vector<Sha256Digest>& fragments, const Sha256Digest& whole) {
    // Builds the expected text apart from the writer, so that the two can be compared. The base
    // alone decides on escaping, since the ".N" added to it holds neither a backslash nor a line
    // break.
    const bool escape = base.find_first_of("\\\n") != std::string::npos;
    std::string shown;
    for (const char c : base)
        shown += c == '\\'   ? std::string("\\\\")
                 : c == '\n' ? std::string("\\n")
                             : std::string(1, c);
    std::string text;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        std::string number = std::to_string(i + 1);
        // The sizes are unsigned, so the subtraction would wrap for a number wider than the
        // padding. With width 5, 12 becomes 00012; with width 1, it stays 12.
        if (number.size() < static_cast<std::size_t>(width))
            number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
        text += (escape ? "\\" : "") + ToHex(fragments[i]) + "  " + shown + "." + number + "\n";
    }
    // Here the escape mark stands before the digest, not at the start of the line, which must
    // begin with "#" for sha256sum -c to pass over it.
    return text + "# whole file: " + (escape ? "\\" : "") + ToHex(whole) + "  " + shown + "\n";
}

TEST_F(ManifestTest, ASplitsManifestHasTheBytesSha256sumPrintsAndReadsBackWhole) {
    struct Case {
        const char* name;
        std::string base;
        int width;
        std::size_t fragments;
    } cases[] = {
        // Many pieces of the text on the way out and in, lines cut at their edges.
        {"many fragments", "big.zip", 5, 12000},
        {"numbers wider than the padding", "big.zip", 1, 12},
        {"a name sha256sum escapes", "a\\b\nc.zip", 4, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path());
        std::vector<Sha256Digest> digests;
        // Every fragment gets a different digest, that of its index as text, so a line lost,
        // repeated or moved shows up below.
        for (std::size_t i = 0; i < c.fragments; ++i)
            digests.push_back(DigestOf(std::to_string(i)));
        const Sha256Digest whole = DigestOf("whole");
        ASSERT_EQ(WriteSha256Manifest(Path().string(), c.base, c.width, digests, whole), 0);
        const std::string expected = Sha256sumLines(c.base, c.width, digests, whole);
        EXPECT_EQ(ReadFile(Path()), expected);
        // The big cases span several of the pieces the text is written and read in.
        if (c.fragments > 100) {
            // 12000 lines of 80 bytes make 960,000 bytes, and 8000 escaped lines of 84 make
            // 672,000; both exceed the 524,288 asked for here.
            EXPECT_GT(expected.size(), 2u * (256u << 10));
        }

        const ManifestReading reading = ReadSha256Manifest(Path().string(), c.base);
        EXPECT_EQ(reading.status, ManifestReading::Read);
        EXPECT_EQ(reading.line, 0u);
        EXPECT_TRUE(reading.Lists(c.fragments));
        ASSERT_TRUE(reading.whole.has_value());
        EXPECT_EQ(*reading.whole, whole);
        // Matches are counted and compared once, so a reader that goes wrong gives one failure
        // instead of thousands.
        std::size_t same = 0;
        for (std::size_t i = 0; i < c.fragments; ++i) {
            const Sha256Digest* listed = reading.fragments.Find(i + 1);
            same += listed != nullptr && *listed == digests[i];
        }
        EXPECT_EQ(same, c.fragments);
    }
}

TEST_F(ManifestTest, LinesEndingInCrLfReadAsSha256sumReadsThem) {
    // The carriage return belongs to the line ending. Kept in the name, it would make
    // "big.zip.1\r", which is no fragment of this set.
    const std::string text = ToHex(DigestOf("1")) + "  big.zip.1\r\n" + ToHex(DigestOf("2")) +
                             "  big.zip.2\r\n" + ToHex(DigestOf("12")) + "  big.zip\r\n";
    const ManifestReading reading = Read(text);
    EXPECT_EQ(reading.status, ManifestReading::Read) << "line " << reading.line;
    EXPECT_TRUE(reading.Lists(2));
    EXPECT_EQ(reading.whole, DigestOf("12"));
}

TEST_F(ManifestTest, AManifestWhoseNameFillsNameMaxIsWrittenThroughATemporaryThatFits) {
    // ".sha256" has 7 characters, so the manifest's own name fits exactly. Adding ".tmp" to it
    // would pass the limit and the file could not be created, so the temporary name must be
    // shortened. The fragment's name is only listed, never created.
    const std::string base(NAME_MAX - 7, 'n'); // "<base>.sha256" is NAME_MAX long
    const fs::path path = dir / (base + ".sha256");
    ASSERT_EQ(WriteSha256Manifest(path.string(), base, 1, {DigestOf("1")}, DigestOf("1")), 0);
    EXPECT_EQ(ReadSha256Manifest(path.string(), base).status, ManifestReading::Read);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A write cut off by a kill leaves part of the manifest under its temporary name: the next
// write of the same manifest takes the next temporary name, then removes that leftover, since
// it begins the very bytes now written. A file of anyone's at such a name that holds other
// bytes stays, as does one longer than the manifest.
TEST_F(ManifestTest, AnInterruptedWritesLeftoverGoesAndOtherFilesAtTheTemporaryNamesStay) {
    const std::vector<Sha256Digest> digests = {DigestOf("1"), DigestOf("2"), DigestOf("3")};
    // Serves both as the expected result and as the source of the cut-off leftovers, so its base,
    // width and digests must match those given to the writer below.
    const std::string manifest = Sha256sumLines("big.zip", 1, digests, DigestOf("123"));
    const fs::path path = dir / "big.zip.sha256";
    struct Case {
        const char* name;
        std::vector<std::string> temporaries; // at .tmp, .tmp1, ...
        std::vector<bool> stays;
    };
    // The first line is 76 bytes long, so 70 bytes end inside its name and 90 inside the second
    // line's digest. An empty file begins any text and therefore goes too. The longer file
    // contains the whole manifest but is not a part of it, so comparing only the shared length
    // would wrongly delete it.
    for (const Case& c : {Case{"a cut-off write", {manifest.substr(0, 70)}, {false}},
                          Case{"an empty one, cut off before its first line", {""}, {false}},
                          Case{"a user's file", {"my notes\n"}, {true}},
                          Case{"a longer file beginning the same", {manifest + "more\n"}, {true}},
                          Case{"a user's file, then a cut-off write",
                               {"my notes\n", manifest.substr(0, 90)},
                               {true, false}}}) {
        SCOPED_TRACE(c.name);
        // The last case's manifest would make this write end in EEXIST, and temporaries that
        // stayed would take names this case needs, so each case starts with an empty folder.
        fs::remove_all(dir);
        fs::create_directory(dir);
        for (std::size_t i = 0; i < c.temporaries.size(); ++i)
            WriteFile(path.string() + ".tmp" + (i > 0 ? std::to_string(i) : ""), c.temporaries[i]);
        // In the last case .tmp and .tmp1 are both taken, so the write has to use a later name. It
        // then removes .tmp1, the cut-off write, and leaves the notes at .tmp.
        ASSERT_EQ(WriteSha256Manifest(path.string(), "big.zip", 1, digests, DigestOf("123")), 0);
        EXPECT_EQ(ReadFile(path), manifest);
        for (std::size_t i = 0; i < c.temporaries.size(); ++i) {
            const fs::path at = path.string() + ".tmp" + (i > 0 ? std::to_string(i) : "");
            EXPECT_EQ(fs::exists(at), c.stays[i]) << at;
            if (c.stays[i]) {
                // Existing is not enough: the bytes show that the file was not overwritten or cut
                // when its name was tried.
                EXPECT_EQ(ReadFile(at), c.temporaries[i]);
            }
        }
    }
}

} // namespace
} // namespace ravelin::test
