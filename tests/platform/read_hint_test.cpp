// SPDX-License-Identifier: GPL-3.0-or-later
// The sequential-reading hint, the same case on both halves: the file reads as before.
#include "core/platform/folder_files.h"
#include "core/platform/read_hint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

// Checks that the sequential-reading hint is accepted on an open file and changes nothing in what
// is read, even when the next read jumps straight to the tail.
TEST(ReadHint, AHintedFileReadsAllItsBytes) {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("ravelin-hint-" + std::to_string(random()));
    fs::create_directory(path);
    const std::string bytes(70000, 'x');
    std::ofstream(path / "there", std::ios::binary) << bytes << "end";
    {
        FileHandle folder;
        ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
        FileHandle file;
        ASSERT_EQ(OpenForReadingIn(folder, "there", file), 0);
        ASSERT_EQ(HintSequentialReading(file.get()), 0);
        char tail[8] = {};
        std::size_t done = 0;
        // The offset is 70000, just past the filling, so only the three bytes of "end" remain for
        // a buffer of eight, and `done` cuts the string to them.
        ASSERT_EQ(ReadAt(file, tail, sizeof tail, bytes.size(), done), 0);
        EXPECT_EQ(std::string(tail, done), "end");
    }
    fs::remove_all(path);
}

} // namespace
} // namespace ravelin::platform
