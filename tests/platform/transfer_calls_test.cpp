// SPDX-License-Identifier: GPL-3.0-or-later
// The calls of a job's fragment reads and of its target, the same cases on both halves: on
// Linux, and the Windows half under Wine.
#include "core/platform/batched_reads.h"
#include "core/platform/byte_io.h"
#include "core/platform/file_calls.h"
#include "core/platform/folder_files.h"
#include "core/platform/transfer_calls.h"

#include "tests/platform/held_folder_test.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

class TransferCallsTest : public HeldFolderTest {
  protected:
    void Make(const std::string& name, const std::string& bytes) {
        FileHandle file;
        ASSERT_EQ(CreateNewIn(folder_, name, file), 0);
        std::size_t done = 0;
        ASSERT_EQ(Write(file.Native(), bytes.data(), bytes.size(), done), 0);
    }
    std::string Read(const std::string& name) {
        FileHandle file;
        EXPECT_EQ(OpenForReadingIn(folder_, name, file), 0);
        std::string bytes(64, '\0');
        std::size_t done = 0;
        EXPECT_EQ(ReadFullAt(file.Native(), bytes.data(), bytes.size(), 0, done), 0);
        bytes.resize(done);
        return bytes;
    }
};

TEST_F(TransferCallsTest, OpensAnExistingFileToWriteAtItsStart) {
    Make("target", "abcdef");
    FileHandle file;
    ASSERT_EQ(OpenToWriteAt(folder_.Native(), "target", file), 0);
    std::size_t done = 0;
    ASSERT_EQ(Write(file.Native(), "XY", 2, done), 0);
    file.Close();
    EXPECT_EQ(Read("target"), "XYcdef");
}

TEST_F(TransferCallsTest, OpensByPathFromTheWorkingFolder) {
    Make("target", "abc");
    FileHandle file;
    ASSERT_EQ(OpenToWriteAt(WorkingFolder(), (path_ / "target").generic_string(), file), 0);
    std::size_t done = 0;
    ASSERT_EQ(Write(file.Native(), "Z", 1, done), 0);
    file.Close();
    EXPECT_EQ(Read("target"), "Zbc");
}

TEST_F(TransferCallsTest, MakesNoFileThatIsMissing) {
    FileHandle file;
    EXPECT_EQ(OpenToWriteAt(folder_.Native(), "missing", file), ENOENT);
    EXPECT_FALSE(file.Valid());
    EXPECT_FALSE(fs::exists(path_ / "missing"));
}

// Wine makes no symbolic links: the link case runs on Linux only.
#if !defined(_WIN32)
TEST_F(TransferCallsTest, RefusesALinkAndLeavesWhatItNames) {
    Make("real", "keep");
    fs::create_symlink(path_ / "real", path_ / "link");
    FileHandle file;
    EXPECT_EQ(OpenToWriteAt(folder_.Native(), "link", file), ELOOP);
    EXPECT_EQ(Read("real"), "keep");
}
#endif

TEST_F(TransferCallsTest, ReadAheadIsAskedForOrUnmade) {
    Make("source", "bytes");
    FileHandle file;
    ASSERT_EQ(OpenForReadingIn(folder_, "source", file), 0);
#if defined(_WIN32)
    EXPECT_EQ(ReadAheadFar(file.Native()), ENOSYS);
#else
    EXPECT_EQ(ReadAheadFar(file.Native()), 0);
    EXPECT_EQ(ReadAheadFar(FileHandle::Invalid()), EBADF);
#endif
}

// Windows has no ring for batched reads: every batch is unmade and the plain path runs. On
// Linux a batch may or may not be made (a sandbox may refuse io_uring); its reads are tested
// with the fragments' sources.
#if defined(_WIN32)
TEST_F(TransferCallsTest, MakesNoBatchOnWindows) {
    EXPECT_FALSE(BatchedReadsAllowed());
    EXPECT_EQ(FragmentBatch::Make(folder_.Native(), 1024), nullptr);
    EXPECT_EQ(StatBatch::Make(), nullptr);
}
#endif

} // namespace
} // namespace ravelin::platform
