// SPDX-License-Identifier: GPL-3.0-or-later
// The right to read a file in a held folder, the same cases on both halves.
#include "core/platform/folder_files.h"
#include "core/platform/read_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

TEST(ReadAccess, AReadableFileIsAndAMissingOneIsNot) {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("ravelin-read-" + std::to_string(random()));
    fs::create_directory(path);
    std::ofstream(path / "there", std::ios::binary) << "bytes";
    {
        FileHandle folder;
        ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
        EXPECT_EQ(CanReadAt(folder.get(), "there"), 0);
        EXPECT_EQ(CanReadAt(folder.get(), "missing"), ENOENT);
    }
    fs::remove_all(path);
}

} // namespace
} // namespace ravelin::platform
