// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer's platform calls, the same cases on both halves: on Linux, and the Windows
// half under Wine.
#include "core/platform/byte_io.h"
#include "core/platform/file_calls.h"
#include "core/platform/folder_files.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

// Runs the platform's file calls on native handles: opening by name in a folder, writing, reading,
// stat, rename, lock and remove. The fixture adds nothing to HeldFolderTest, whose SetUp makes a
// fresh folder and opens it as folder_. Tests pass folder_.Native() with a bare name, while Put
// and path_ reach the same folder through the standard library, so many results are checked by a
// second route. Calls mostly return 0 or an errno value, the same on both platforms, and hand
// results back through reference arguments. The last two tests need no folder.
class FileCallsTest : public HeldFolderTest {};

TEST_F(FileCallsTest, ANewFileTakesItsBytesInOrderAndReadsThemBackExactly) {
    FileHandle file;
    ASSERT_EQ(OpenAt(folder_.Native(), "s.bin.1", OpenAs::ReadWriteNew, file), 0);
    FileHandle again;
    EXPECT_EQ(OpenAt(folder_.Native(), "s.bin.1", OpenAs::WriteNew, again), EEXIST);
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // A text mode would show up here as well, by changing the line breaks.
    const std::string first("ab\n\0", 4);
    std::string second = "cd\r\n";
    std::size_t done = 0;
    ASSERT_EQ(Write(file.Native(), first.data(), first.size(), done), 0);
    EXPECT_EQ(done, first.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(second.data());
    // The spans point into the buffer of `second`, "cd" and then "\r\n", so that string must
    // outlive the write. They follow the first four bytes, which makes eight in the file.
    const IoSpan spans[2] = {{bytes, 2}, {bytes + 2, 2}};
    ASSERT_EQ(WriteGathered(file.Native(), spans, 2, done), 0);
    EXPECT_EQ(done, 4u);
    // Offset 0 replaces the "a" and leaves the length at eight. Coming after the sequential
    // writes, it cannot disturb them, wherever it leaves the handle's position.
    ASSERT_EQ(WriteFullyAt(file.Native(), "Z", 1, 0, done), 0);
    ASSERT_EQ(FlushHandle(file.Native()), 0);
    std::string back(16, '\0');
    // Sixteen bytes are asked of a file of eight: reaching the end early is still 0, and `done`
    // tells how many came. Without the resize the zero filling would spoil the comparison.
    ASSERT_EQ(ReadFullAt(file.Native(), back.data(), back.size(), 0, done), 0);
    back.resize(done);
    EXPECT_EQ(back, std::string("Zb\n\0cd\r\n", 8));
    struct stat info {};
    ASSERT_EQ(StatOf(file.Native(), info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 8);
}

TEST_F(FileCallsTest, LooksAndOpensTellAFolderFromAFileAndAMissingName) {
    Put("file", "x");
    ASSERT_EQ(MakeFolderAt(folder_.Native(), "inner", 0700), 0);
    EXPECT_EQ(MakeFolderAt(folder_.Native(), "inner", 0700), EEXIST);
    struct stat info {};
    ASSERT_EQ(StatAt(folder_.Native(), "inner", false, info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    ASSERT_EQ(StatAt(folder_.Native(), "file", false, info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(StatAt(folder_.Native(), "missing", false, info), ENOENT);
    FileHandle opened;
    EXPECT_EQ(OpenAt(folder_.Native(), "missing", OpenAs::ReadNoFollow, opened), ENOENT);
    EXPECT_EQ(OpenAt(folder_.Native(), "file", OpenAs::Folder, opened), ENOTDIR);
    EXPECT_EQ(CanEnter(path_.generic_string()), 0);
    EXPECT_NE(CanEnter((path_ / "file").generic_string()), 0);
    std::vector<std::string> names;
    ASSERT_EQ(ListNamesAt(folder_.Native(), names, 10), 0);
    // A folder gives its names in no promised order, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file", "inner"}));
    // Two names against a limit of one: too many is an error, not a silently shortened list.
    EXPECT_EQ(ListNamesAt(folder_.Native(), names, 1), E2BIG);
}

TEST_F(FileCallsTest, TwoOpensOfOneFileShareItsIdentityAndAnotherFileHasItsOwn) {
    // Both files hold the same three bytes, so size and content cannot tell them apart, only the
    // identity can.
    Put("a", "one");
    Put("b", "one");
    FileHandle first;
    FileHandle again;
    FileHandle other;
    ASSERT_EQ(OpenAt(folder_.Native(), "a", OpenAs::ReadNoFollow, first), 0);
    // Opened in another mode than `first`, since the identity must not depend on how the file was
    // opened.
    ASSERT_EQ(OpenAt(folder_.Native(), "a", OpenAs::Node, again), 0);
    ASSERT_EQ(OpenAt(folder_.Native(), "b", OpenAs::ReadNoFollow, other), 0);
    FileFacts a;
    FileFacts a2;
    FileFacts b;
    ASSERT_EQ(FactsOfHandle(first.Native(), a), 0);
    ASSERT_EQ(FactsOfHandle(again.Native(), a2), 0);
    ASSERT_EQ(FactsOfHandle(other.Native(), b), 0);
    EXPECT_EQ(a.device, a2.device);
    EXPECT_EQ(a.index, a2.index);
    EXPECT_EQ(a.device, b.device);
    EXPECT_NE(a.index, b.index);
    EXPECT_EQ(a.size, 3u);
}

TEST_F(FileCallsTest, ARenameWithoutReplacingLeavesWhatHasTheName) {
    Put("from", "new");
    Put("to", "old");
    // The refusal must leave both files in place: the next rename still needs "from", and the one
    // after it moves "to" over the "free" just made.
    EXPECT_EQ(RenameAt(folder_.Native(), "from", "to", false), EEXIST);
    EXPECT_EQ(RenameAt(folder_.Native(), "from", "free", false), 0);
    // Told to replace, it does.
    EXPECT_EQ(RenameAt(folder_.Native(), "to", "free", true), 0);
    EXPECT_FALSE(fs::exists(path_ / "to"));
    std::ifstream replaced(path_ / "free", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(replaced), {}), "old");
    // Windows commonly refuses to delete a file that a standard stream still holds open, so the
    // stream is closed before RemoveAt.
    replaced.close();
    EXPECT_TRUE(fs::exists(path_ / "free"));
    EXPECT_EQ(RemoveAt(folder_.Native(), "free"), 0);
    EXPECT_EQ(RemoveAt(folder_.Native(), "free"), ENOENT);
}

TEST_F(FileCallsTest, ALockHeldThroughOneOpenRefusesAnotherUntilItsHandleCloses) {
    Put("s.lock", "");
    FileHandle first;
    FileHandle second;
    ASSERT_EQ(OpenAt(folder_.Native(), "s.lock", OpenAs::ReadNoFollow, first), 0);
    // A second open of its own, not a copy of the first handle. The refusals below show that the
    // lock belongs to the open and not to the process, so two holders within one program exclude
    // each other too.
    ASSERT_EQ(OpenAt(folder_.Native(), "s.lock", OpenAs::ReadNoFollow, second), 0);
    ASSERT_EQ(TryLock(first.Native(), true), 0);
    EXPECT_EQ(TryLock(second.Native(), true), EWOULDBLOCK);
    EXPECT_EQ(TryLock(second.Native(), false), EWOULDBLOCK);
    // Held by this user: no other user's name to give.
    EXPECT_EQ(LockHolderOfFile(second.Native()), "");
    // No unlock call is made: closing the handle is what gives the lock up.
    first.Close();
    EXPECT_EQ(TryLock(second.Native(), true), 0);
}

TEST_F(FileCallsTest, ALockFileIsRemovedWhileItsLockIsHeld) {
    FileHandle lock;
    ASSERT_EQ(OpenAt(folder_.Native(), "s.lock", OpenAs::ReadNew, lock, 0644), 0);
    ASSERT_EQ(TryLock(lock.Native(), true), 0);
    EXPECT_EQ(RemoveHeldAt(folder_.Native(), "s.lock", lock), 0);
    lock.Close();
    // Looked at only after Close, because on Windows a deleted name can linger until the last
    // handle on the file is closed.
    EXPECT_FALSE(fs::exists(path_ / "s.lock"));
}

// A new file is its maker's alone, yet its maker may always remove it, held open or not.
TEST_F(FileCallsTest, ANewFileIsRemovedByItsMakerOpenOrClosed) {
    FileHandle a;
    ASSERT_EQ(OpenAt(folder_.Native(), "a", OpenAs::ReadWriteNew, a, 0644), 0);
    EXPECT_EQ(RemoveHeldAt(folder_.Native(), "a", a), 0) << "by handle, open";
    a.Close();
    FileHandle b;
    ASSERT_EQ(OpenAt(folder_.Native(), "b", OpenAs::ReadWriteNew, b, 0644), 0);
    b.Close();
    EXPECT_EQ(RemoveAt(folder_.Native(), "b"), 0) << "by name, closed";
    // Made through a standard stream and then opened as an existing file, so this case covers
    // removal by name under an open handle that did not create the file.
    Put("c", "");
    FileHandle c;
    ASSERT_EQ(OpenAt(folder_.Native(), "c", OpenAs::ReadNoFollow, c, 0644), 0);
    EXPECT_EQ(RemoveAt(folder_.Native(), "c"), 0) << "by name, open";
    c.Close();
    for (const char* name : {"a", "b", "c"})
        EXPECT_FALSE(fs::exists(path_ / name)) << name;
}

TEST_F(FileCallsTest, AFolderThisUserMadeIsItsOwn) {
    ASSERT_EQ(MakeFolderAt(folder_.Native(), "state", 0700), 0);
    FileHandle state;
    // The check works on a handle, so the folder is opened without following a link: what is
    // judged is then the very folder made above.
    ASSERT_EQ(OpenAt(folder_.Native(), "state", OpenAs::FolderNoFollow, state), 0);
    EXPECT_EQ(CheckOwnFolder(state.Native()), 0);
}

TEST(FileCalls, TheStatePlaceIsAnAbsolutePathFromTheEnvironment) {
    StatePlace place;
    ASSERT_TRUE(StatePlaceOf(place));
#if defined(_WIN32)
    // An absolute path here starts with a drive letter, as in "C:", so the colon stands at index
    // 1.
    EXPECT_EQ(place.root[1], ':');
    EXPECT_EQ(place.own, "Ravelin");
#else
    EXPECT_EQ(place.root[0], '/');
    EXPECT_EQ(place.own, "ravelin");
#endif
}

TEST(FileCalls, RandomBytesDifferFromCallToCallAndErrorsHaveTexts) {
    unsigned char a[16] = {};
    unsigned char b[16] = {};
    ASSERT_TRUE(RandomBytes(a, sizeof a));
    ASSERT_TRUE(RandomBytes(b, sizeof b));
    // Both arrays start as zeros, so a call that reported success without filling them would leave
    // them equal and fail here. Sixteen random bytes agree by chance once in 2^128.
    EXPECT_NE(std::string(a, a + 16), std::string(b, b + 16));
    EXPECT_NE(SystemErrorText(ENOENT), SystemErrorText(ENOSPC));
    EXPECT_FALSE(SystemErrorText(ENOENT).empty());
}

} // namespace
} // namespace ravelin::platform
