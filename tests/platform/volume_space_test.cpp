// SPDX-License-Identifier: GPL-3.0-or-later
// The space a folder's volume still takes, the same cases on both halves: on Linux, and the
// Windows half under Wine.
#include "core/platform/folder_files.h"
#include "core/platform/volume_space.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;

TEST(VolumeSpaceTest, GivesTheFreeBytesAndTheUnitTheyComeIn) {
    std::random_device random;
    const fs::path path = fs::temp_directory_path() / ("ravelin-space-" + std::to_string(random()));
    fs::create_directory(path);
    FileHandle folder;
    ASSERT_EQ(OpenFolder(path.generic_string(), folder), 0);
    VolumeSpace space;
    ASSERT_EQ(SpaceOfVolume(folder.Native(), space), 0);
    // A unit is a whole number of 512-byte sectors, a power of two on every file system.
    EXPECT_GE(space.unit, 512u);
    EXPECT_EQ(space.unit & (space.unit - 1), 0u) << space.unit;
    // The same bytes as the folder layer's own count, give or take what others wrote between.
    std::uint64_t free = 0;
    ASSERT_EQ(FreeSpace(folder, free), 0);
    const std::uint64_t apart = free > space.free ? free - space.free : space.free - free;
    EXPECT_LT(apart, std::uint64_t{1} << 30) << free << " " << space.free;
    folder = FileHandle();
    fs::remove_all(path);
}

TEST(VolumeSpaceTest, AClosedHandleIsAnError) {
    VolumeSpace space;
    EXPECT_NE(SpaceOfVolume(FileHandle::Invalid(), space), 0);
}

} // namespace
} // namespace ravelin::platform
