// SPDX-License-Identifier: GPL-3.0-or-later
// A second handle on a held file, the same cases on both halves.
#include "core/platform/folder_files.h"
#include "core/platform/handle_copy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

// Checks that CopyHandle gives a second, distinct handle that goes on reading after the first is
// closed, and that copying an invalid handle fails and leaves the target invalid.
TEST(HandleCopy, TheCopyReadsTheFileAfterTheFirstIsClosed) {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("ravelin-copy-" + std::to_string(random()));
    fs::create_directory(path);
    std::ofstream(path / "there", std::ios::binary) << "bytes";
    {
        // The handles live in a block of their own that ends before remove_all, because Windows
        // may refuse to remove what is still open.
        FileHandle folder;
        ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
        FileHandle first;
        ASSERT_EQ(OpenForReadingIn(folder, "there", first), 0);
        FileHandle copy;
        ASSERT_EQ(CopyHandle(first.get(), copy), 0);
        EXPECT_NE(copy.get(), first.get());
        ASSERT_EQ(first.Close(), 0);
        char bytes[8] = {};
        std::size_t done = 0;
        // Offset 1 of five bytes leaves four, so `done` is 4 though eight were asked.
        ASSERT_EQ(ReadAt(copy, bytes, sizeof bytes, 1, done), 0);
        EXPECT_EQ(std::string(bytes, done), "ytes");
    }
    fs::remove_all(path);
}

TEST(HandleCopy, NoCopyOfAClosedHandle) {
    FileHandle copy;
    EXPECT_NE(CopyHandle(FileHandle::Invalid(), copy), 0);
    EXPECT_FALSE(copy.Valid());
}

} // namespace
} // namespace ravelin::platform
