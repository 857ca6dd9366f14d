// SPDX-License-Identifier: GPL-3.0-or-later
// The core's drive questions over the platform layer's mount table, on both halves: on Linux,
// and the Windows half under Wine, where each drive letter is a mount. No removable disk can
// be put in under Wine: the Linux tests in tests/core mount real ones.
#include "core/files/disk_presence.h"
#include "core/files/drive_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

namespace ravelin {
namespace {

namespace fs = std::filesystem;

class DriveFilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("ravelin-drive-files-" + std::to_string(random()));
        fs::create_directory(path_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Path(const std::string& below = {}) const {
        return (below.empty() ? path_ : path_ / below).generic_string();
    }
    fs::path path_;
};

// The table's lines as the Windows half writes them: a drive letter holds every path on it,
// whichever case the letter is given in, and no path on another letter.
TEST(DriveLettersTest, ADriveLetterIsTheMountOfEveryPathOnIt) {
    std::istringstream table("3 0 0:1234 / C: rw - NTFS \\\\.\\C: rw\n"
                             "5 0 0:99 / E: rw - FAT32 \\\\.\\E: rw\n");
    const auto mounts = drive::ParseMountInfo(table);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[1].mountPoint, "E:");
    EXPECT_EQ(mounts[1].fsType, "FAT32");
    EXPECT_EQ(mounts[1].minor, 99u);
    const drive::MountEntry* found = drive::FindMount(mounts, 0, 99, "E:/backup/disk1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mountPoint, "E:");
    found = drive::FindMount(mounts, 0, 99, "E:/");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mountPoint, "E:");
    EXPECT_EQ(drive::FindMount(mounts, 0, 7, "EF:/x"), nullptr);
    EXPECT_EQ(drive::FindMount(mounts, 0, 7, "D:/x"), nullptr);
}

TEST_F(DriveFilesTest, TheTemporaryFolderIsOnAFixedDiskWithRoomOnIt) {
    EXPECT_FALSE(IsRemovableDrive(Path()));
    EXPECT_FALSE(IsRemovableDrive(Path("not/made/yet"))); // its drive tells
    const std::uint64_t free = DiskFreeBytes(Path("not-made-yet"));
    EXPECT_GT(free, 0u);
    EXPECT_LE(free, drive::FreeBytesCap);
}

TEST_F(DriveFilesTest, ADriveLearnedFromAFolderHoldsItsDiskThere) {
    const DiskPresence drive = DiskPresence::Learn(Path());
    EXPECT_TRUE(drive.Known());
    EXPECT_FALSE(drive.MountPoint().empty());
    EXPECT_EQ(Path().rfind(drive.MountPoint(), 0), 0u) << drive.MountPoint();
    EXPECT_TRUE(drive.HoldsDisk(Path()));
    EXPECT_TRUE(drive.HoldsDisk(Path("not-made-yet")));
}

} // namespace
} // namespace ravelin
