// SPDX-License-Identifier: GPL-3.0-or-later
// A handle's copy, the same cases on both halves: on Linux, and the Windows half under Wine.
#include "core/platform/byte_io.h"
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

TEST(HandleCopyTest, ReadsTheSameFileAfterTheFirstIsClosed) {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("ravelin-copy-" + std::to_string(random()));
    fs::create_directory(path);
    std::ofstream(path / "data", std::ios::binary) << "the bytes held";
    FileHandle folder;
    ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
    FileHandle first;
    ASSERT_EQ(OpenForReadingIn(folder, "data", first), 0);
    FileHandle copy;
    ASSERT_EQ(CopyHandle(first.Native(), copy), 0);
    ASSERT_TRUE(copy.Valid());
    EXPECT_NE(copy.Native(), first.Native());
    EXPECT_EQ(first.Close(), 0);
    char read[32] = {};
    std::size_t done = 0;
    EXPECT_EQ(ReadAt(copy, read, sizeof read, 0, done), 0);
    EXPECT_EQ(std::string(read, done), "the bytes held");
    EXPECT_EQ(copy.Close(), 0);
    folder.Close();
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

TEST(HandleCopyTest, RefusesAHandleThatIsNoOpenFile) {
    FileHandle copy;
    EXPECT_NE(CopyHandle(FileHandle::Invalid(), copy), 0);
    EXPECT_FALSE(copy.Valid());
}

} // namespace
} // namespace ravelin::platform
