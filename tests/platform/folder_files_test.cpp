// SPDX-License-Identifier: GPL-3.0-or-later
// The held-folder calls, the same cases on both halves: on Linux, and the Windows half under
// Wine. They need nothing but the platform layer, so that the Windows leg runs them alone.
#include "core/platform/folder_files.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

// Checks the calls that take a held folder's FileHandle and a name in it: making, reading,
// writing, renaming, listing and removing. HeldFolderTest gives each test a fresh open folder, and
// its Put and Bytes prepare and inspect files through standard streams, independently of the calls
// under test. Errors come back as errno values, and counts, names and facts through reference
// arguments. Two rules run through the cases: a name is a single component, and nothing that
// already has a name is overwritten by a create or a rename.
class FolderFilesTest : public HeldFolderTest {};

TEST_F(FolderFilesTest, ANewFileIsMadeOnceAndHoldsWhatIsWrittenByteForByte) {
    FileHandle created;
    ASSERT_EQ(CreateNewIn(folder_, "big.zip.01", created), 0);
    // Line breaks and a zero byte stay as they are: no text mode anywhere.
    const std::string bytes("a\nb\r\n\0z", 7);
    std::size_t done = 0;
    ASSERT_EQ(WriteAt(created, bytes.data(), bytes.size(), 0, done), 0);
    EXPECT_EQ(done, bytes.size());
    // Offset 10 lies past the seven bytes written, so 7 to 9 become a gap that reads as zeros, and
    // "!" brings the size to 11.
    ASSERT_EQ(WriteAt(created, "!", 1, 10, done), 0);
    ASSERT_EQ(FlushFile(created), 0);
#if !defined(_WIN32)
    struct stat info {};
    ASSERT_EQ(::fstat(created.Native(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // so none of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "readable by its owner only until it is done";
#endif
    EXPECT_EQ(created.Close(), 0);
    EXPECT_EQ(Bytes("big.zip.01"), bytes + std::string(3, '\0') + "!");

    FileHandle again;
    // The failed create must neither hand out a handle nor empty the existing file: its size is
    // still 11 below.
    EXPECT_EQ(CreateNewIn(folder_, "big.zip.01", again), EEXIST);
    EXPECT_FALSE(again.Valid());
    EXPECT_EQ(Bytes("big.zip.01").size(), 11u);
}

TEST_F(FolderFilesTest, ReadsAtAnOffsetStopAtTheEnd) {
    Put("f", "0123456789");
    FileHandle file;
    ASSERT_EQ(OpenForReadingIn(folder_, "f", file), 0);
    char buffer[16] = {};
    std::size_t done = 0;
    ASSERT_EQ(ReadAt(file, buffer, 4, 3, done), 0);
    EXPECT_EQ(std::string(buffer, done), "3456");
    // Sixteen bytes are asked but only two remain from offset 8. The buffer then starts "8956",
    // with leftovers of the earlier read, so only `done` bytes of it count. Past the end, at
    // offset 20, the read still succeeds and sets `done` to 0.
    ASSERT_EQ(ReadAt(file, buffer, sizeof buffer, 8, done), 0);
    EXPECT_EQ(std::string(buffer, done), "89");
    ASSERT_EQ(ReadAt(file, buffer, sizeof buffer, 20, done), 0);
    EXPECT_EQ(done, 0u);
    FileHandle missing;
    EXPECT_EQ(OpenForReadingIn(folder_, "nothing", missing), ENOENT);
}

TEST_F(FolderFilesTest, ANameIsOneComponentNeverAPath) {
    fs::create_directory(path_ / "sub");
    Put("sub/inner", "x");
    // "sub/inner" exists, so EINVAL there shows that the name is refused for its form and not
    // because nothing was found. A plain lookup would have opened it, and RemoveIn would have
    // deleted it.
    for (const char* name : {"", ".", "..", "sub/inner", "../x", "/etc/passwd"}) {
        FileHandle opened;
        EXPECT_EQ(OpenForReadingIn(folder_, name, opened), EINVAL) << name;
        EXPECT_EQ(CreateNewIn(folder_, name, opened), EINVAL) << name;
        EXPECT_EQ(RemoveIn(folder_, name), EINVAL) << name;
    }
    EXPECT_TRUE(fs::exists(path_ / "sub" / "inner"));
}

TEST_F(FolderFilesTest, ARenameNeverReplaces) {
    Put("a", "first");
    Put("b", "second");
    EXPECT_EQ(RenameWithoutReplacingIn(folder_, "a", "b"), EEXIST);
    EXPECT_EQ(Bytes("a"), "first");
    EXPECT_EQ(Bytes("b"), "second");
    ASSERT_EQ(RenameWithoutReplacingIn(folder_, "a", "c"), 0);
    EXPECT_FALSE(fs::exists(path_ / "a"));
    EXPECT_EQ(Bytes("c"), "first");
    // "a" has moved to "c" by now, so a missing source gives ENOENT.
    EXPECT_EQ(RenameWithoutReplacingIn(folder_, "a", "d"), ENOENT);
}

TEST_F(FolderFilesTest, FactsTellOneFileFromAnotherAndFromAFolder) {
    Put("one", "12345");
    Put("two", "1");
    fs::create_directory(path_ / "sub");
    FileFacts one, two, sub, viaHandle;
    ASSERT_EQ(FactsIn(folder_, "one", one), 0);
    ASSERT_EQ(FactsIn(folder_, "two", two), 0);
    ASSERT_EQ(FactsIn(folder_, "sub", sub), 0);
    EXPECT_EQ(one.kind, NodeKind::Regular);
    EXPECT_EQ(sub.kind, NodeKind::Folder);
    EXPECT_EQ(one.size, 5u);
    EXPECT_EQ(one.device, two.device);
    EXPECT_NE(one.index, two.index);
    EXPECT_NE(one.index, 0u);
    // The bound is 1.6e9 seconds since the Unix epoch, in nanoseconds: 1.6e18, which fits in 64
    // bits. A time left in seconds would fall below it, and so would a raw Windows file time, at
    // about 1.3e17.
    EXPECT_GT(one.modified, 1600000000LL * 1000000000);
    FileHandle file;
    ASSERT_EQ(OpenForReadingIn(folder_, "one", file), 0);
    // Facts by name and facts by handle must give the same identity, or a file could not be
    // recognised again once it is open.
    ASSERT_EQ(FactsOf(file, viaHandle), 0);
    EXPECT_EQ(viaHandle.index, one.index);
    EXPECT_EQ(viaHandle.device, one.device);
    FileFacts none;
    EXPECT_EQ(FactsIn(folder_, "three", none), ENOENT);
}

TEST_F(FolderFilesTest, ListsEveryNameUpToItsLimitAndRemovesOne) {
    for (const char* name : {"x.1", "x.2", "x.3"})
        Put(name, "");
    std::vector<std::string> names;
    ASSERT_EQ(ListNames(folder_, names, 100), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"x.1", "x.2", "x.3"}));
    // Three names against a limit of two: the call fails instead of passing off a part of the
    // folder as the whole.
    EXPECT_EQ(ListNames(folder_, names, 2), E2BIG);
    ASSERT_EQ(RemoveIn(folder_, "x.2"), 0);
    EXPECT_EQ(RemoveIn(folder_, "x.2"), ENOENT);
    // The vector is used again without clearing; a size of two shows that names from earlier
    // listings are not kept.
    ASSERT_EQ(ListNames(folder_, names, 100), 0);
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(FolderFilesTest, AFolderInTheHeldOneAndItsFreeSpace) {
    fs::create_directory(path_ / "sub");
    Put("file", "");
    FileHandle sub, notFolder;
    ASSERT_EQ(OpenFolderIn(folder_, "sub", sub), 0);
    FileHandle created;
    // A folder opened inside the held one serves as a held folder itself, and the file lands in
    // "sub".
    EXPECT_EQ(CreateNewIn(sub, "inside", created), 0);
    EXPECT_TRUE(fs::exists(path_ / "sub" / "inside"));
    EXPECT_EQ(OpenFolderIn(folder_, "file", notFolder), ENOTDIR);
    std::uint64_t free = 0;
    ASSERT_EQ(FreeSpace(folder_, free), 0);
    EXPECT_GT(free, 0u);
    EXPECT_EQ(FlushFolder(folder_), 0);
}

#if !defined(_WIN32)
// Links: planting one needs no privilege on Linux (on Windows it does, and the Windows half
// refuses a reparse point the same way).
TEST_F(FolderFilesTest, ALinkIsNeverFollowed) {
    Put("target", "secret");
    fs::create_symlink(path_ / "target", path_ / "link");
    fs::create_directory_symlink(path_, path_ / "folderlink");
    FileHandle opened;
    // The target exists and is readable, so ELOOP comes from the link itself. For a create, the
    // link's name simply counts as taken, hence EEXIST.
    EXPECT_EQ(OpenForReadingIn(folder_, "link", opened), ELOOP);
    EXPECT_EQ(CreateNewIn(folder_, "link", opened), EEXIST);
    EXPECT_EQ(OpenFolderIn(folder_, "folderlink", opened), ELOOP);
    FileFacts facts;
    // The facts describe the link and not its target, and RemoveIn likewise takes away the link
    // alone.
    ASSERT_EQ(FactsIn(folder_, "link", facts), 0);
    EXPECT_EQ(facts.kind, NodeKind::Link);
    ASSERT_EQ(RemoveIn(folder_, "link"), 0);
    EXPECT_EQ(Bytes("target"), "secret");
}
#endif

} // namespace
} // namespace ravelin::platform
