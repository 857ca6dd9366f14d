// SPDX-License-Identifier: GPL-3.0-or-later
// The reads, writes and copies of a job's bytes on a held handle, the same cases on both
// halves: on Linux, and the Windows half under Wine.
#include "core/platform/accounts.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/byte_io.h"
#include "core/platform/folder_files.h"
#include "core/platform/kernel_copy.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

// Fixture whose files are made in the held folder and read back through the same handle, so a test
// compares what its calls left in the file without opening it again by path.
class ByteIoTest : public HeldFolderTest {
  protected:
    // The handle comes back with its position just behind the bytes written, so a later write or
    // kernel copy appends. EXPECT is used since ASSERT can't stand in a function that returns a
    // value.
    FileHandle Made(const std::string& name, const std::string& bytes = {}) {
        FileHandle file;
        EXPECT_EQ(CreateNewIn(folder_, name, file), 0);
        std::size_t done = 0;
        EXPECT_EQ(Write(file.Native(), bytes.data(), bytes.size(), done), 0);
        return file;
    }
    // Reads from offset 0 whatever the handle's position is, and holds the bytes read against the
    // length asked for first, so a short read fails here.
    std::string All(const FileHandle& file) {
        std::uint64_t length = 0;
        EXPECT_EQ(LengthOf(file.Native(), length), 0);
        std::string bytes(length, '\0');
        std::size_t done = 0;
        EXPECT_EQ(ReadFullAt(file.Native(), bytes.data(), bytes.size(), 0, done), 0);
        EXPECT_EQ(done, length);
        return bytes;
    }
};

// Two ends of a pipe, owned.
struct Pipe {
    // Each end gets its own owner, so a test can close the writing end while it still reads from
    // the other.
    Pipe() {
#if defined(_WIN32)
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 1 << 16));
        out = FileHandle(read);
        in = FileHandle(write);
#else
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        out = FileHandle(ends[0]);
        in = FileHandle(ends[1]);
#endif
    }
    FileHandle out; // the end read from
    FileHandle in;  // the end written to
};

TEST_F(ByteIoTest, WritesGoOnFromThePositionAndAGatheredWriteKeepsTheSpansInOrder) {
    // The length is given so that the NUL counts as the fourth byte; a write that changed line
    // ends or stopped at a NUL would show.
    FileHandle file = Made("target", std::string("a\r\n\0", 4));
    // More spans than one system call takes, empty ones among them, so that the write is made
    // in turns that each start inside the right span.
    std::vector<std::string> pieces;
    std::string expected("a\r\n\0", 4);
    // Lengths run 0, 1, 2, 3, 4 and start over while the letters run through 26: i = 5 is empty, i
    // = 6 is "G", i = 7 is "HH". A span lost, repeated or out of order changes the result.
    for (std::size_t i = 0; i < 2 * MostSpans + 7; ++i) {
        pieces.push_back(std::string(i % 5, static_cast<char>('A' + i % 26)));
        expected += pieces.back();
    }
    // The spans are taken only once all the pieces exist: a growing vector moves its strings, and
    // pointers taken earlier would dangle.
    std::vector<IoSpan> spans;
    for (const std::string& piece : pieces)
        spans.push_back({reinterpret_cast<const unsigned char*>(piece.data()), piece.size()});
    std::size_t done = 0;
    ASSERT_EQ(WriteGathered(file.Native(), spans.data(), spans.size(), done), 0);
    // Only this call's bytes are counted, without the 4 that Made wrote; the position below covers
    // both.
    EXPECT_EQ(done, expected.size() - 4);
    std::uint64_t position = 0;
    ASSERT_EQ(PositionOf(file.Native(), position), 0);
    EXPECT_EQ(position, expected.size());
    EXPECT_EQ(All(file), expected);
}

TEST_F(ByteIoTest, ACutFileIsAppendedToFromItsNewEnd) {
    FileHandle file = Made("target", "0123456789");
    // The position stood at 10. Had it stayed there, the write would leave a gap of six zero bytes
    // between "0123" and "xy".
    ASSERT_EQ(CutTo(file.Native(), 4), 0);
    std::size_t done = 0;
    ASSERT_EQ(Write(file.Native(), "xy", 2, done), 0);
    EXPECT_EQ(All(file), "0123xy");
}

TEST_F(ByteIoTest, ReadsAtAnOffsetStopAtTheEnd) {
    FileHandle file = Made("source", "0123456789");
    char buffer[16] = {};
    std::size_t done = 0;
    ASSERT_EQ(ReadFullAt(file.Native(), buffer, sizeof buffer, 6, done), 0);
    EXPECT_EQ(std::string(buffer, done), "6789");
    // An offset past the end is no error either: done falls from 4 to 0.
    ASSERT_EQ(ReadFullAt(file.Native(), buffer, sizeof buffer, 50, done), 0);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(ReadFullAt(file.Native(), buffer, 3, 0, done), 0);
    EXPECT_EQ(std::string(buffer, done), "012") << "a full block ends where it was asked to";
}

TEST_F(ByteIoTest, AStreamIsReadUntilItsWriterClosesAndToldFromAFile) {
    Pipe pipe;
    EXPECT_EQ(KindOfStream(pipe.out.Native()), StreamKind::Pipe);
    WidenPipe(pipe.in.Native());
    std::size_t done = 0;
    ASSERT_EQ(Write(pipe.in.Native(), "abc\0d", 5, done), 0);
    // This thread holds the writing end itself, so with it open the read that looks for the end
    // would wait forever.
    pipe.in.Close();
    char buffer[64] = {};
    ASSERT_EQ(ReadStream(pipe.out.Native(), buffer, sizeof buffer, done), 0);
    EXPECT_EQ(std::string(buffer, done), std::string("abc\0d", 5));
    ASSERT_EQ(ReadStream(pipe.out.Native(), buffer, sizeof buffer, done), 0);
    EXPECT_EQ(done, 0u) << "the end, not a failure";

    FileHandle file = Made("file");
    EXPECT_EQ(KindOfStream(file.Native()), StreamKind::Regular);
}

TEST_F(ByteIoTest, RoomSetAsideNeitherCutsNorGrowsTheFile) {
    FileHandle file = Made("target", std::string(5000, 'x'));
    // Below the file's end too: room counted from the start must never cut what is there.
    SetAsideRoom(file.Native(), 0, 100);
    SetAsideRoom(file.Native(), 5000, 1 << 20);
    std::uint64_t length = 0;
    ASSERT_EQ(LengthOf(file.Native(), length), 0);
    EXPECT_EQ(length, 5000u);
    std::size_t done = 0;
    // Lands right behind the 5000 bytes, so setting room aside must not have moved the position.
    ASSERT_EQ(Write(file.Native(), "end", 3, done), 0);
    ReleaseUnfilledRoom(file.Native());
    EXPECT_EQ(All(file), std::string(5000, 'x') + "end");
}

#if defined(_WIN32)
TEST_F(ByteIoTest, WindowsHasNoKernelCopySoTheBufferDoesIt) {
    FileHandle in = Made("source", "0123456789");
    FileHandle out = Made("target");
    // Starts at 7 so that the 0 expected below shows the call sets it even when it fails.
    std::size_t done = 7;
    const int error = KernelCopy(in.Native(), 0, out.Native(), 10, ~std::uint64_t{0}, done);
    EXPECT_EQ(error, ENOSYS);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(KernelCopyRefused(error));
}
#else
TEST_F(ByteIoTest, AKernelCopyAppendsFromAnOffsetAndStopsAtTheInputsEnd) {
    FileHandle in = Made("source", "0123456789");
    FileHandle out = Made("target", "head:");
    std::size_t done = 0;
    // Asks for 100 bytes from offset 3 where only 7 are left; the target's position is 5, behind
    // "head:".
    ASSERT_EQ(KernelCopy(in.Native(), 3, out.Native(), 100, ~std::uint64_t{0}, done), 0);
    EXPECT_EQ(done, 7u);
    EXPECT_EQ(All(out), "head:3456789");
    // Into a pipe the copy takes the other way the kernel has, with the same bytes.
    Pipe pipe;
    // Two bytes fit in the pipe's buffer, so the copy ends though nobody reads yet.
    ASSERT_EQ(KernelCopy(in.Native(), 8, pipe.in.Native(), 2, 10, done), 0);
    pipe.in.Close();
    char buffer[8] = {};
    ASSERT_EQ(ReadStream(pipe.out.Native(), buffer, sizeof buffer, done), 0);
    EXPECT_EQ(std::string(buffer, done), "89");
    EXPECT_TRUE(KernelCopyRefused(EXDEV));
    EXPECT_FALSE(KernelCopyRefused(ENOSPC)) << "a full disk is a failure to tell, not a refusal";
}
#endif

TEST_F(ByteIoTest, ALentHandleServesTheCallsAndStaysOpenForItsOwner) {
    FileHandle file = Made("lent", "0123");
    FileFacts facts;
    {
        // The inner block ends the loan before the write below, which would fail if the loan had
        // closed the handle.
        const Borrowed lent(file.Native());
        ASSERT_EQ(FactsOf(lent, facts), 0);
    }
    EXPECT_EQ(facts.size, 4u);
    std::size_t done = 0;
    EXPECT_EQ(Write(file.Native(), "45", 2, done), 0) << "still open once the loan is over";
    EXPECT_EQ(All(file), "012345");
}

TEST(Accounts, AUserNumberIsToldByItsAccountNameWhereTheSystemHasThem) {
    std::string name;
#if defined(_WIN32)
    EXPECT_FALSE(AccountName(0, name)) << "Windows numbers no users";
#else
    ASSERT_TRUE(AccountName(0, name));
    EXPECT_EQ(name, "root");
    // A number no account has.
    EXPECT_FALSE(AccountName(4000000000u, name));
#endif
}

} // namespace
} // namespace ravelin::platform
