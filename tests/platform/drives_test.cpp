// SPDX-License-Identifier: GPL-3.0-or-later
// Volumes, free space and the mount table on both halves: on Linux, and the Windows half
// under Wine. A disk put in or taken out cannot be made under Wine (nor without root on
// Linux): the mount watch's own tests mount real file systems on Linux.
#include "core/platform/drives.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace ravelin::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DrivesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("ravelin-drives-" + std::to_string(random()));
        fs::create_directory(path_);
        std::ofstream(path_ / "file") << "bytes";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string Path(const std::string& name = {}) const {
        return (name.empty() ? path_ : path_ / name).generic_string();
    }
    fs::path path_;
};

TEST_F(DrivesTest, AFileLiesOnItsFoldersVolumeAndAMissingPathOnNone) {
    VolumeOfPath folder, file, missing;
    ASSERT_EQ(VolumeOf(Path(), folder), 0);
    ASSERT_EQ(VolumeOf(Path("file"), file), 0);
    EXPECT_EQ(file.volume, folder.volume);
    EXPECT_EQ(file.major, folder.major);
    EXPECT_EQ(file.minor, folder.minor);
    EXPECT_EQ(VolumeOf(Path("absent"), missing), ENOENT);
}

TEST_F(DrivesTest, FreeSpaceIsWhatTheFileSystemStillHolds) {
    std::uint64_t blocks = 0, blockSize = 0;
    ASSERT_EQ(FreeSpaceAt(Path(), blocks, blockSize), 0);
    EXPECT_GT(blocks, 0u);
    EXPECT_GT(blockSize, 0u);
    const fs::space_info space = fs::space(path_);
    // Measured at two moments of a shared machine: equal within a GiB.
    const double bytes = static_cast<double>(blocks) * static_cast<double>(blockSize);
    EXPECT_NEAR(bytes, static_cast<double>(space.available), 1024.0 * 1024 * 1024);
    EXPECT_NE(FreeSpaceAt(Path("absent"), blocks, blockSize), 0);
}

// Every line of the table has the fields of mountinfo, and the volume of the temporary
// folder is mounted somewhere in it.
TEST_F(DrivesTest, TheTableListsTheVolumeOfTheTemporaryFolder) {
    MountTable table;
    ASSERT_TRUE(table.Valid());
    std::string text;
    ASSERT_EQ(table.Read(text), 0);
    VolumeOfPath where;
    ASSERT_EQ(VolumeOf(Path(), where), 0);
    const std::string device = std::to_string(where.major) + ":" + std::to_string(where.minor);
    std::istringstream lines(text);
    std::string line;
    bool found = false;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_NE(line.find(" - "), std::string::npos) << line;
        std::istringstream fields(line);
        std::string id, parent, numbers;
        ASSERT_TRUE(fields >> id >> parent >> numbers) << line;
        found = found || numbers == device;
    }
    EXPECT_GT(count, 0);
    EXPECT_TRUE(found) << device << " in\n" << text;
}

TEST_F(DrivesTest, AWaitForTheNextChangeEndsWhenWoken) {
    MountTable table;
    std::string text;
    ASSERT_EQ(table.Read(text), 0);
    Waker waker;
    std::thread waking([&] { waker.Wake(); });
    // Other programs may mount something meanwhile: a change ends the wait as well, but
    // never the limit, which a wait that missed the wake would reach.
    const TableWait end = table.WaitForChange(waker, 60s);
    waking.join();
    EXPECT_NE(end, TableWait::TimedOut);
    waker.Wake();
    ASSERT_EQ(table.Read(text), 0);
    const TableWait again = table.WaitForChange(waker, 60s);
    EXPECT_NE(again, TableWait::TimedOut);
}

TEST(DriveKindsTest, WhatTheSystemTellsOfDrives) {
    unsigned major = 0, minor = 0;
#if defined(_WIN32)
    // Wine's C: is a folder of the host, which it reports as a fixed disk.
    EXPECT_EQ(DriveTypeOf("C:"), DriveType::Fixed);
    EXPECT_EQ(DriveTypeOf("c:/windows"), DriveType::Fixed);
    EXPECT_EQ(DriveTypeOf("relative"), DriveType::Unknown);
    EXPECT_EQ(BlockDeviceAt("C:", major, minor), ENOSYS);
#else
    EXPECT_EQ(DriveTypeOf("/"), DriveType::Unknown); // sysfs tells, not this
    EXPECT_EQ(BlockDeviceAt("/dev/null", major, minor), ENOTBLK);
    EXPECT_EQ(BlockDeviceAt("/dev/absent-device", major, minor), ENOENT);
#endif
}

} // namespace
} // namespace ravelin::platform

namespace ravelin::platform {
namespace {

// A drive that records what was asked of it; no drive can be ejected under Wine or in CI.
struct FakeDrive {
    int lockFailures; // the lock fails this often with `lockError`, then works
    int lockError;
    int dismountError;
    int ejectError;
    std::string log = {};
    EjectCalls Calls() {
        return EjectCalls{
            [this] {
                log += "lock ";
                return lockFailures-- > 0 ? lockError : 0;
            },
            [this] {
                log += "dismount ";
                return dismountError;
            },
            [this] {
                log += "allow ";
                return 0;
            },
            [this] {
                log += "eject";
                return ejectError;
            },
            [this] { log += "pause "; },
        };
    }
};

TEST(EjectStepsTest, EachStepInItsOrderAndTheFirstFailureEndsIt) {
    struct Case {
        const char* what;
        FakeDrive drive;
        int result;
        std::string log;
    };
    std::string twentyLocks;
    for (int i = 0; i < EjectLockTries; ++i)
        twentyLocks += i + 1 < EjectLockTries ? "lock pause " : "lock ";
    Case cases[] = {
        {"all works", {0, EBUSY, 0, 0}, 0, "lock dismount allow eject"},
        {"held for a moment",
         {2, EBUSY, 0, 0},
         0,
         "lock pause lock pause lock dismount allow eject"},
        {"held for good", {1000, EBUSY, 0, 0}, EBUSY, twentyLocks},
        {"no such volume", {1000, ENODEV, 0, 0}, ENODEV, "lock "},
        {"dismount fails", {0, EBUSY, EIO, 0}, EIO, "lock dismount "},
        {"drive will not eject", {0, EBUSY, 0, EIO}, EIO, "lock dismount allow eject"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(EjectInSteps(c.drive.Calls()), c.result) << c.what;
        EXPECT_EQ(c.drive.log, c.log) << c.what;
    }
}

TEST(EjectStepsTest, ADriveThatIsNoDriveLetterIsRefused) {
#if defined(_WIN32)
    EXPECT_EQ(EjectDrive("not a drive"), EINVAL);
#else
    EXPECT_EQ(EjectDrive("/media/disk"), ENOSYS); // the window's UDisks2 path ejects
#endif
}

} // namespace
} // namespace ravelin::platform
