// SPDX-License-Identifier: GPL-3.0-or-later
// Recovery files as someone else may hand them over: made with the writer's own helpers, then
// given names, counts and lengths that no set of this program has. Each is refused in one line
// that names it, and nothing in the folder or beside it changes; each is met in bounded time
// and memory.
#include "core/files/file_io.h"
#include "core/recovery/md5.h"
#include "core/recovery/par2_format.h"
#include "core/recovery/par2_repair.h"
#include "tests/support/deadline.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

inline constexpr std::uint64_t Slice = 1024;

// A file the index describes: its name as written there and the bytes it stands for.
struct Described {
    std::string name;
    std::string bytes;
};

// The set as the index describes it, and what a case does to it before it is written.
struct Made {
    par2::SetIndex index;
    // The main packet's body, written in place of the one the index gives when not empty.
    Bytes main;
    // Recovery slice packets' bodies (exponent, then the data) for x.vol00+01.par2.
    std::vector<Bytes> slices;
    // Where not empty, x.par2's copy of the index describes x.2 under this name, its id kept:
    // the volume's copy says otherwise.
    std::string nameInIndexFile;
};

struct Case {
    const char* what;
    std::function<void(std::vector<Described>&)> files;
    std::function<void(Made&)> change;
    std::string refusedFile;
    std::string reason; // the part of the line after "… is not a recovery file of this set: "
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

par2::FileEntry EntryOf(const Described& file, std::uint64_t sliceSize) {
    par2::FileEntry entry;
    entry.name = file.name;
    entry.length = file.bytes.size();
    entry.hashFull = Md5::Of(file.bytes.data(), file.bytes.size());
    entry.hash16k = Md5::Of(file.bytes.data(), std::min<std::size_t>(file.bytes.size(), 16384));
    entry.id = par2::FileId(entry.hash16k, entry.length, entry.name);
    for (std::uint64_t at = 0; at < file.bytes.size(); at += sliceSize) {
        std::string slice = file.bytes.substr(at, sliceSize);
        slice.resize(sliceSize, '\0');
        entry.slices.push_back({Md5::Of(slice.data(), slice.size()), 0});
    }
    return entry;
}

// The recovery slice of exponent 0: every input constant to the power 0 is 1, so it is the
// sum, that is the XOR, of every input slice zero-padded. One lost slice is that sum with the
// others taken out again.
Bytes SliceZero(const std::vector<Described>& files) {
    Bytes body;
    par2::AppendU32(body, 0);
    Bytes sum(Slice, 0);
    for (const Described& file : files)
        for (std::size_t i = 0; i < file.bytes.size(); ++i)
            sum[i % Slice] ^= static_cast<unsigned char>(file.bytes[i]);
    body.insert(body.end(), sum.begin(), sum.end());
    return body;
}

Bytes MainWith(std::uint64_t sliceSize, std::uint32_t count, const std::vector<Md5Digest>& ids) {
    Bytes body;
    par2::AppendU64(body, sliceSize);
    par2::AppendU32(body, count);
    for (const Md5Digest& id : ids)
        body.insert(body.end(), id.begin(), id.end());
    return body;
}

std::function<void(std::vector<Described>&)> Naming(const std::string& name) {
    return [name](std::vector<Described>& files) { files[1].name = name; };
}

std::string Escape() {
    // As many ".." as reach the root from anywhere, then the absolute path of a file outside.
    return "/../../../../../../../../../.." + fs::temp_directory_path().string() + "/pwned";
}

// Fragment 2 is lost, and one recovery slice would rebuild it: where nothing refused the
// index, the repair would write.
class ReceivedPar2 : public JobFixture, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        set = dir / "set";
        fs::create_directories(set);
        fs::create_directories(dir / "outside");
        WriteFile(set / "thesis.txt", "my own work\n");
        folder = UniqueFd(::open(set.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(folder.valid());
    }

    std::vector<Described> Fragments() const {
        return {{"x.1", PatternBytes(Slice, 1)},
                {"x.2", PatternBytes(Slice, 2)},
                {"x.3", PatternBytes(600, 3)}};
    }

    void Write(const Case& c) {
        std::vector<Described> files = Fragments();
        for (const Described& file : files)
            WriteFile(set / file.name, file.bytes);
        fs::remove(set / "x.2");
        if (c.files) c.files(files);
        Made made;
        made.index.sliceSize = Slice;
        for (const Described& file : files)
            made.index.files.push_back(EntryOf(file, Slice));
        made.slices.push_back(SliceZero(files));
        if (c.change) c.change(made);
        const Md5Digest setId = made.index.SetId();
        Bytes index = par2::IndexPackets(made.index, "test");
        if (!made.main.empty()) {
            const Bytes main = par2::Packet(setId, par2::MainType, made.main);
            index.erase(index.begin(),
                        index.begin() + static_cast<long>(par2::HeaderLength +
                                                          par2::MainBody(made.index).size()));
            index.insert(index.begin(), main.begin(), main.end());
        }
        Bytes indexFile = index;
        if (!made.nameInIndexFile.empty()) {
            par2::SetIndex other = made.index;
            other.files[1].name = made.nameInIndexFile;
            indexFile = par2::IndexPackets(other, "test");
        }
        WriteFile(set / "x.par2", std::string(indexFile.begin(), indexFile.end()));
        Bytes volume = index;
        for (const Bytes& slice : made.slices) {
            const Bytes packet = par2::Packet(setId, par2::RecoverySliceType, slice);
            volume.insert(volume.end(), packet.begin(), packet.end());
        }
        WriteFile(set / "x.vol00+01.par2", std::string(volume.begin(), volume.end()));
    }

    fs::path set;
    UniqueFd folder;
};

TEST_P(ReceivedPar2, IsRefusedInOneLineThatNamesItAndNothingChanges) {
    const Case& c = GetParam();
    Write(c);
    const auto before = Snapshot(dir);
    const std::string line = c.refusedFile + " is not a recovery file of this set: " + c.reason;

    const RecoveryCheck check = CheckRecovery(folder.get(), "x", 2);
    EXPECT_EQ(check.Summary("x"), line);
    EXPECT_FALSE(check.Repairable());
    EXPECT_FALSE(check.Intact());

    const RepairResult repair = RepairSet(folder.get(), "x", 2);
    EXPECT_EQ(repair.error, EINVAL);
    EXPECT_EQ(repair.file, c.refusedFile);
    EXPECT_EQ(repair.before.refused, line);
    EXPECT_FALSE(repair.Repaired());
    EXPECT_TRUE(repair.rebuilt.empty());
    EXPECT_EQ(Changed(before, Snapshot(dir)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReceivedPar2,
    ::testing::Values(
        Case{"RelativePathOutOfTheFolder",
             Naming("../outside/rel"),
             {},
             "x.par2",
             "it describes \"../outside/rel\", which is no fragment of x"},
        Case{"Separator",
             Naming("sub/x.2"),
             {},
             "x.par2",
             "it describes \"sub/x.2\", which is no fragment of x"},
        Case{"Dot", Naming("."), {}, "x.par2", "it describes \".\", which is no fragment of x"},
        Case{
            "DotDot", Naming(".."), {}, "x.par2", "it describes \"..\", which is no fragment of x"},
        Case{"NulInTheName",
             Naming(std::string("x.2\0/etc", 8)),
             {},
             "x.par2",
             "it describes a file whose name holds a NUL byte: \"x.2\\x00/etc\""},
        Case{"AnotherFileOfTheFolder",
             Naming("thesis.txt"),
             {},
             "x.par2",
             "it describes \"thesis.txt\", which is no fragment of x"},
        Case{"TheChecksumFile",
             Naming("x.tal"),
             {},
             "x.par2",
             "it describes \"x.tal\", which is no fragment of x"},
        Case{"TheManifest",
             Naming("x.sha256"),
             {},
             "x.par2",
             "it describes \"x.sha256\", which is no fragment of x"},
        Case{"TheIndexItself",
             Naming("x.par2"),
             {},
             "x.par2",
             "it describes \"x.par2\", which is no fragment of x"},
        Case{"FragmentZero",
             Naming("x.0"),
             {},
             "x.par2",
             "it describes \"x.0\", which is no fragment of x"},
        Case{"AControlCharacterIsShownEscaped",
             Naming("x.2\x1b[2J"),
             {},
             "x.par2",
             "it describes \"x.2\\e[2J\", which is no fragment of x"},
        Case{"ANameTwice",
             [](std::vector<Described>& files) {
                 files.push_back({"x.2", PatternBytes(Slice, 9)});
             },
             {},
             "x.par2",
             "it describes fragment 2 twice"},
        Case{"ANumberTwice",
             [](std::vector<Described>& files) {
                 files.push_back({"x.02", PatternBytes(Slice, 9)});
             },
             {},
             "x.par2",
             "it describes fragment 2 twice"},
        Case{"ANameOnlyTheIndexFileGives",
             {},
             [](Made& made) { made.nameInIndexFile = "thesis.txt"; },
             "x.vol00+01.par2",
             "its description of a file differs from the one in x.par2"},
        Case{"AbsolutePathEscapingTheFolder",
             Naming(Escape()),
             {},
             "x.par2",
             "it describes \"" + Escape() + "\", which is no fragment of x"}),
    [](const auto& info) { return std::string(info.param.what); });

// A thousand entries of no bytes, named as anything or as fragments: whichever comes first in
// the main packet's order is named, so only the line's start and end are fixed.
TEST_F(JobFixture, AThousandEmptyEntriesMakeNoFile) {
    for (const std::string prefix : {"junk.", "x."}) {
        SCOPED_TRACE(prefix);
        fs::remove_all(dir / "set");
        fs::create_directories(dir / "set");
        const UniqueFd folder(::open((dir / "set").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        par2::SetIndex index;
        index.sliceSize = Slice;
        index.files.push_back(EntryOf({"x.1", PatternBytes(Slice, 1)}, Slice));
        for (int n = 2; n < 1002; ++n)
            index.files.push_back(EntryOf({prefix + std::to_string(n), ""}, Slice));
        const Bytes packets = par2::IndexPackets(index, "test");
        WriteFile(dir / "set" / "x.par2", std::string(packets.begin(), packets.end()));
        const auto before = Snapshot(dir);
        const RepairResult repair = RepairSet(folder.get(), "x", 2);
        EXPECT_EQ(repair.error, EINVAL);
        const std::string& line = repair.before.refused;
        const std::string start = "x.par2 is not a recovery file of this set: it describes ";
        EXPECT_EQ(line.rfind(start + (prefix == "x." ? "x." : "\"junk."), 0), 0u) << line;
        const std::string end = prefix == "x." ? " as empty" : ", which is no fragment of x";
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end) << line;
        EXPECT_EQ(Changed(before, Snapshot(dir)), std::vector<std::string>{});
    }
}

Md5Digest IdOf(const Made& made, std::size_t n) {
    return made.index.files[n].id;
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ReceivedPar2,
    ::testing::Values(
        Case{"AnIdTwice",
             {},
             [](Made& made) { made.index.files.push_back(made.index.files[1]); },
             "x.par2",
             "its main packet lists a file twice"},
        Case{"OneIdAHundredThousandTimes",
             {},
             [](Made& made) {
                 made.main = MainWith(Slice, 100000, std::vector<Md5Digest>(100000, IdOf(made, 0)));
             },
             "x.par2",
             "its main packet lists 100000 files, more than a set has"},
        Case{
            "MoreFilesThanTheMainPacketHolds",
            {},
            [](Made& made) {
                made.main = MainWith(Slice, 1000000, {IdOf(made, 0), IdOf(made, 1), IdOf(made, 2)});
            },
            "x.par2",
            "its main packet lists 1000000 files, more than it holds"},
        Case{"AnIdWithoutADescription",
             {},
             [](Made& made) {
                 Md5Digest stranger = IdOf(made, 0);
                 stranger[0] ^= 1;
                 made.main =
                     MainWith(Slice, 4, {IdOf(made, 0), IdOf(made, 1), IdOf(made, 2), stranger});
             },
             "x.par2",
             "a file it lists has no description"},
        // 16 + 20 * slices wraps to 20 bytes: the slice checksums would be read far past
        // their packet.
        Case{"ASliceCountWhoseChecksumLengthWraps",
             {},
             [](Made& made) {
                 made.index.sliceSize = 4;
                 made.index.files[0].length = 0x3333333333333334;
                 made.index.files[0].slices.resize(1);
                 made.index.files.resize(1);
             },
             "x.par2",
             "the slice checksums of x.1 are missing or short"},
        Case{"ASliceSizeOf2To60",
             {},
             [](Made& made) { made.index.sliceSize = std::uint64_t{1} << 60; },
             "x.par2",
             "its slice size of 1152921504606846976 bytes is larger than its files"},
        Case{"ASliceSizeNoMultipleOf4",
             {},
             [](Made& made) { made.index.sliceSize = 1022; },
             "x.par2",
             "its slice size of 1022 bytes is not a multiple of 4"},
        Case{"ARecoverySliceShorterThanTheSlice",
             {},
             [](Made& made) { made.slices[0].resize(4 + 1000); },
             "x.vol00+01.par2",
             "its slice of exponent 0 holds 1000 bytes, not the slice size of 1024"},
        // The constants' powers repeat after 65535: exponents 0 and 65535 are one row twice.
        Case{"Exponents0And65535",
             {},
             [](Made& made) {
                 Bytes other = made.slices[0];
                 other[0] = 0xff;
                 other[1] = 0xff;
                 made.slices.push_back(other);
             },
             "x.vol00+01.par2",
             "it holds a recovery slice of exponent 65535, beyond 65534"}),
    [](const auto& info) { return std::string(info.param.what); });

class ReceivedPar2Files : public ReceivedPar2 {};

// Nothing refused: the hand-made set itself is sound, and its one slice rebuilds fragment 2.
TEST_F(ReceivedPar2Files, TheHandMadeSetIsRepairedWhereNothingIsChanged) {
    Write(Case{"Sound", {}, {}, "", ""});
    const RepairResult repair = RepairSet(folder.get(), "x", 2);
    ASSERT_TRUE(repair.Repaired()) << repair.before.Summary("x");
    EXPECT_EQ(repair.rebuilt, std::vector<std::string>{"x.2"});
    EXPECT_EQ(ReadFile(set / "x.2"), PatternBytes(Slice, 2));
}

// A FIFO at a fragment's name or at a volume's is opened without blocking and left alone: the
// fragment counts as missing, the volume as absent.
TEST_F(ReceivedPar2Files, AFifoAtAFragmentOrAVolumeNeverBlocks) {
    Write(Case{"Sound", {}, {}, "", ""});
    ASSERT_EQ(::mkfifo((set / "x.2").c_str(), 0600), 0);
    RecoveryCheck check;
    TestThread reader([&] { check = CheckRecovery(folder.get(), "x", 2); });
    reader.Join("the check beside a FIFO at x.2");
    EXPECT_EQ(check.Summary("x"), "fragment 2 missing; repairable with 1 of the 1 recovery slices");

    fs::remove(set / "x.vol00+01.par2");
    ASSERT_EQ(::mkfifo((set / "x.vol00+01.par2").c_str(), 0600), 0);
    TestThread again([&] { check = CheckRecovery(folder.get(), "x", 2); });
    again.Join("the check beside a FIFO at x.vol00+01.par2");
    EXPECT_EQ(check.error, 0);
    EXPECT_FALSE(check.Repairable());
    EXPECT_EQ(check.missing, std::vector<std::string>{"x.2"});
}

// Fake headers every 64 bytes, each claiming the rest of the file: each one's hash would cover
// what is left, quadratic in the file's size. The bytes hashed for packets that fail are
// bounded by the size, and then the file is refused.
TEST_F(ReceivedPar2Files, AFileOfFakeHeadersIsRefusedAfterAFewReadsOfIt) {
    Write(Case{"Sound", {}, {}, "", ""});
    constexpr std::size_t size = 32 << 20;
    std::string fake(size, '\0');
    for (std::size_t at = 0; at + 64 <= size; at += 64) {
        Bytes header(par2::Magic, par2::Magic + 8);
        par2::AppendU64(header, size - at);
        header.resize(48, 0x11);
        header.insert(header.end(), par2::RecoverySliceType, par2::RecoverySliceType + 16);
        fake.replace(at, 64, std::string(header.begin(), header.end()));
    }
    WriteFile(set / "x.vol01+01.par2", fake);
    RecoveryCheck check;
    TestThread reader([&] { check = CheckRecovery(folder.get(), "x", 2); });
    reader.Join("the check of 32 MiB of fake headers");
    EXPECT_EQ(check.Summary("x"),
              "x.vol01+01.par2 is not a recovery file of this set: its packets overlap one "
              "another");
}

// A Stop asked at any read ends the check and the repair with ECANCELED, no temporary left
// and nothing changed.
TEST_F(ReceivedPar2Files, AStopAtAnyReadEndsTheRepairLeavingNothing) {
    Write(Case{"Sound", {}, {}, "", ""});
    const auto before = Snapshot(dir);
    int asked = 0;
    for (int stopAt = 1;; ++stopAt) {
        int calls = 0;
        const RepairResult repair =
            RepairSet(folder.get(), "x", 1, [&] { return ++calls >= stopAt; });
        asked = calls;
        if (calls < stopAt) {
            // The repair asked fewer times than this: it ran to its end.
            ASSERT_TRUE(repair.Repaired());
            break;
        }
        EXPECT_EQ(repair.error, ECANCELED) << "stopped at " << stopAt;
        EXPECT_TRUE(repair.rebuilt.empty());
        ASSERT_EQ(Changed(before, Snapshot(dir)), std::vector<std::string>{})
            << "stopped at " << stopAt;
    }
    EXPECT_GT(asked, 3) << "the loading, the check and the rebuild each ask";
}

} // namespace
} // namespace ravelin::test
