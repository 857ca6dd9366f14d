// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/drive_info.h"
#include "tests/support/disk_drive.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ravelin::drive {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the namespace
// of BlockKind; a failed comparison then prints a name instead of a number. The table is indexed
// by the enumerator's value, so its order must follow the enum, and a kind without an entry would
// read past the array.
void PrintTo(BlockKind kind, std::ostream* out) {
    static const char* const names[] = {"None", "Loop", "Fixed", "Removable"};
    *out << names[static_cast<int>(kind)];
}
} // namespace ravelin::drive

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using drive::BlockKind;

TEST(DriveInfoTest, MountTableEscapesAreDecoded) {
    // The kernel writes a blank, tab, newline or backslash inside a mount table field as a
    // backslash and three octal digits: 040 is 4 x 8 = 32, a blank, and 134 is 64 + 24 + 4 = 92,
    // the backslash itself. Each doubled backslash below is one character in the field.
    struct Case {
        std::string field, decoded;
    } cases[] = {
        {"/media/user/MY\\040DISK", "/media/user/MY DISK"},
        {"/mnt/tab\\011here", "/mnt/tab\there"},
        {"/mnt/line\\012break", "/mnt/line\nbreak"},
        {"/mnt/back\\134slash", "/mnt/back\\slash"},
        {"/mnt/\\040\\040two", "/mnt/  two"},
        {"/mnt/short\\04", "/mnt/short\\04"},         // not three digits: kept
        {"/mnt/not\\089octal", "/mnt/not\\089octal"}, // 8 is no octal digit
        {"/plain", "/plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drive::DecodeMountField(c.field), c.decoded) << c.field;
}

TEST(DriveInfoTest, MountTableLinesGiveDeviceMountPointTypeAndSource) {
    // The fields up to the mount options have fixed places, but the number of optional fields
    // after them varies: one, two and none in the first three lines. The type and the source can
    // therefore only be counted from the lone "-" onwards.
    std::istringstream table(
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "35 22 8:17 / /media/user/MY\\040STICK rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
        "36 22 0:41 /sub /mnt/bound rw - tmpfs tmpfs rw,size=1440k\n"
        "garbage line\n"
        "37 22 7:0 / /mnt/image rw no-separator-here ext4 /dev/loop0 rw\n"
        "38 22 259:1 / /home rw - btrfs /dev/nvme0n1p1 rw\n");
    const auto mounts = drive::ParseMountInfo(table);
    // Four of the six lines count: "garbage line" and the line without a "-" are dropped without
    // ending the parse, so mounts[3] is the line of 259:1. The check is fatal because the lines
    // below index the vector.
    ASSERT_EQ(mounts.size(), 4u);
    EXPECT_EQ(mounts[1].major, 8u);
    EXPECT_EQ(mounts[1].minor, 17u);
    EXPECT_EQ(mounts[1].mountPoint, "/media/user/MY STICK");
    EXPECT_EQ(mounts[1].fsType, "vfat");
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
    EXPECT_EQ(mounts[2].root, "/sub");
    EXPECT_EQ(mounts[2].fsType, "tmpfs");
    EXPECT_EQ(mounts[3].major, 259u);
    EXPECT_EQ(mounts[3].mountPoint, "/home");
}

TEST(DriveInfoTest, ThePathBelongsToTheLongestMountPointOnItsDevice) {
    auto mount = [](unsigned major, unsigned minor, std::string at) {
        drive::MountEntry m;
        m.major = major;
        m.minor = minor;
        m.mountPoint = std::move(at);
        return m;
    };
    // Two entries share device 8:17 and two share /mnt/stack, so neither the device number nor the
    // mount point alone identifies an entry.
    const std::vector<drive::MountEntry> mounts = {
        mount(8, 2, "/"),
        mount(8, 17, "/mnt/a"),
        mount(8, 33, "/mnt/ab"),
        mount(8, 17, "/srv/bind"),   // the same stick bound a second time
        mount(0, 50, "/mnt/a/deep"), // a tmpfs inside the stick's folder
        mount(8, 49, "/mnt/stack"),
        mount(8, 65, "/mnt/stack"), // mounted over the one before, hiding it
    };
    // The device number narrows the choice and the longest mount point holding the path wins: for
    // 8:17 and /srv/bind/x, /mnt/a drops out because it is no parent of the path. For 9:9, which
    // has no entry, both / and /mnt/ab hold the path and the longer one is taken.
    struct Case {
        unsigned major, minor;
        std::string path, mountPoint;
    } cases[] = {
        {8, 17, "/mnt/a/file", "/mnt/a"},    {8, 17, "/mnt/a", "/mnt/a"},
        {8, 33, "/mnt/ab/file", "/mnt/ab"}, // /mnt/a is no parent of /mnt/ab
        {8, 17, "/srv/bind/x", "/srv/bind"}, {0, 50, "/mnt/a/deep/x", "/mnt/a/deep"},
        {8, 2, "/etc/passwd", "/"},          {8, 65, "/mnt/stack/x", "/mnt/stack"},
        {9, 9, "/mnt/ab/x", "/mnt/ab"}, // no mount of that device: the longest of any
    };
    for (const Case& c : cases) {
        const drive::MountEntry* found = drive::FindMount(mounts, c.major, c.minor, c.path);
        ASSERT_NE(found, nullptr) << c.path;
        EXPECT_EQ(found->mountPoint, c.mountPoint) << c.path;
        // Both /mnt/stack entries have the same mount point, so the check above cannot tell them
        // apart; only the minor number shows that 65 was found and not 49.
        if (c.major == 8 && c.minor == 65) {
            EXPECT_EQ(found->minor, 65u);
        }
    }
    // Not even "/" is a parent of a relative path, so the entry of 8:2 does not match and the
    // answer is null.
    EXPECT_EQ(drive::FindMount(mounts, 8, 2, "relative/path"), nullptr);
}

// A sysfs tree as the kernel lays it out, for the disks a user may plug in and those that
// stay in the machine.
class FakeSysfs : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen letters over the XXXXXX in place, so it needs the string's own
        // buffer, and root may be taken from the string only after the call.
        std::string pattern = (fs::temp_directory_path() / "ravelin-sysfs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        sys = root / "sys";
        // These paths are relative to sys, so one value can both name the folder to make and form
        // the tail of a relative link. The bus shows only in the path, here as usb2.
        const fs::path usb = "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/"
                             "target6:0:0/6:0:0:0/block/sdb";
        const fs::path sata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/"
                              "block/sda";
        const fs::path card = "devices/platform/soc/mmc_host/mmc0/mmc0:0001/block/mmcblk0";
        const fs::path emmc = "devices/platform/soc/mmc_host/mmc1/mmc1:0001/block/mmcblk1";
        const fs::path floppy = "devices/platform/floppy.0/block/fd0";
        const fs::path nvme = "devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1";
        Disk(usb, "0", {"sdb1"});
        Disk(sata, "0", {"sda1", "sda2"});
        Disk(card, "0", {"mmcblk0p1"});
        Card(card, "SD");
        Disk(emmc, "0", {"mmcblk1p1", "mmcblk1boot0"});
        Card(emmc, "MMC");
        // The floppy is the one disk in this tree whose flag is 1. The stick and the SD card say 0
        // and have to be recognised by their bus or card type.
        Disk(floppy, "1", {});
        Disk(nvme, "0", {"nvme0n1p1"});
        Disk("devices/virtual/block/loop0", "0", {});
        Disk("devices/virtual/block/loop1", "0", {});
        // The number links stand for /sys/dev/block, where a lookup by major:minor starts. sda2
        // and loop1 get none: the mappings below reach them through their slaves folders, not by
        // number.
        Link("8:17", usb / "sdb1");
        Link("8:16", usb);
        Link("8:1", sata / "sda1");
        Link("179:1", card / "mmcblk0p1");
        Link("179:9", emmc / "mmcblk1p1");
        Link("2:0", floppy);
        Link("259:1", nvme / "nvme0n1p1");
        Link("7:0", "devices/virtual/block/loop0");
        // Mappings: an encrypted stick, an LVM volume on the fixed disk, one on loop images
        // only, and one spanning a loop image and the fixed disk.
        Mapping("dm-0", "254:0", {usb / "sdb1"});
        Mapping("dm-1", "254:1", {sata / "sda2"});
        Mapping("dm-2", "254:2", {"devices/virtual/block/loop0", "devices/virtual/block/loop1"});
        // The loop image comes first on purpose of the case: judging by the first slave alone
        // would give Loop, while the expected kind is Fixed.
        Mapping("dm-3", "254:3", {"devices/virtual/block/loop0", sata / "sda1"});
        // A mapping over a mapping over the card.
        Mapping("dm-4", "254:4", {"devices/virtual/block/dm-5"});
        // The slave link of dm-4 already points to this folder before it exists. A symbolic link
        // may dangle, so the two calls can stand in either order.
        Mapping("dm-5", "254:5", {card / "mmcblk0p1"});
    }
    void TearDown() override {
        // With an error code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void Disk(const fs::path& at, const std::string& removable,
              const std::vector<std::string>& partitions) {
        fs::create_directories(sys / at);
        WriteFile(sys / at / "removable", removable + "\n");
        // A partition's folder gets a "partition" file but no "removable" file. For sdb1 the flag
        // is found only one folder up, in sdb.
        for (const std::string& p : partitions) {
            fs::create_directories(sys / at / p);
            WriteFile(sys / at / p / "partition", "1\n");
        }
    }
    // What the MMC host found in its slot: the disk's device link leads to the card, whose
    // type says "SD" for a card and "MMC" for an eMMC chip.
    void Card(const fs::path& disk, const std::string& type) {
        // Two levels up from mmc0:0001/block/mmcblk0 is the card's folder, mmc0:0001. The link
        // inside mmcblk0 climbs three levels, to mmc0, and then names the card again. Disk has to
        // run first, since it makes the folders that the type file and the link go into.
        const fs::path card = disk.parent_path().parent_path();
        WriteFile(sys / card / "type", type + "\n");
        fs::create_symlink(fs::path("../../..") / card.filename(), sys / disk / "device");
    }
    void Link(const std::string& number, const fs::path& target) {
        fs::create_directories(sys / "dev" / "block");
        // From dev/block, two levels up is sys, where the target's path begins. A number linked
        // twice makes create_symlink throw.
        fs::create_symlink(fs::path("../..") / target, sys / "dev" / "block" / number);
    }
    void Mapping(const std::string& name, const std::string& number,
                 const std::vector<fs::path>& slaves) {
        const fs::path at = fs::path("devices/virtual/block") / name;
        Disk(at, "0", {});
        fs::create_directories(sys / at / "slaves");
        // The links lie in devices/virtual/block/NAME/slaves, five levels below sys, hence the
        // five steps up. Each is named after the last part of its slave's path, so two slaves of
        // one mapping must not share that name.
        for (const fs::path& s : slaves)
            fs::create_symlink(fs::path("../../../../..") / s, sys / at / "slaves" / s.filename());
        Link(number, at);
    }

    // sys is a subfolder of root, which leaves room beside it for a made-up mount table; removing
    // root clears both.
    fs::path root, sys;
};

TEST_F(FakeSysfs, BlockDevicesAreToldByTheirFlagTheirBusAndTheirDriver) {
    // A mapping takes its kind from what lies beneath: 254:4 leads through dm-4 and dm-5 to
    // mmcblk0p1 and so to the SD card. 0:41 has no link in dev/block and gives None.
    struct Case {
        const char* what;
        unsigned major, minor;
        BlockKind kind;
    } cases[] = {
        {"a partition of a USB stick that says removable 0", 8, 17, BlockKind::Removable},
        {"the whole USB stick", 8, 16, BlockKind::Removable},
        {"a partition of a SATA disk", 8, 1, BlockKind::Fixed},
        {"an SD card", 179, 1, BlockKind::Removable},
        {"an eMMC chip on the same kind of host", 179, 9, BlockKind::Fixed},
        {"a floppy with its removable flag", 2, 0, BlockKind::Removable},
        {"an NVMe disk", 259, 1, BlockKind::Fixed},
        {"a loop image", 7, 0, BlockKind::Loop},
        {"an encrypted stick", 254, 0, BlockKind::Removable},
        {"LVM on the fixed disk", 254, 1, BlockKind::Fixed},
        {"a mapping of loop images", 254, 2, BlockKind::Loop},
        {"a mapping of a loop image and a fixed disk", 254, 3, BlockKind::Fixed},
        {"two mappings over an SD card", 254, 4, BlockKind::Removable},
        {"an anonymous device (tmpfs)", 0, 41, BlockKind::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drive::ClassifyBlockDevice(sys.string(), c.major, c.minor), c.kind) << c.what;
    EXPECT_EQ(drive::ClassifyBlockDevice((root / "nowhere").string(), 8, 17), BlockKind::None);
}

TEST(DriveInfoTest, FixedDisksCountOnlyWhereTheDesktopMountsPluggedInDisks) {
    // A fixed disk counts only below /media/ or /run/media/. "/media" itself and "/mediaserver/x"
    // fail because the match includes the slash. A removable disk counts at /mnt/stick too, and
    // loop images and deviceless mounts do not count even in the desktop's folders.
    struct Case {
        BlockKind kind;
        std::string mountPoint;
        bool removable;
    } cases[] = {
        {BlockKind::Removable, "/mnt/stick", true},
        {BlockKind::Fixed, "/media/user/DATA", true},
        {BlockKind::Fixed, "/run/media/user/DATA", true},
        {BlockKind::Fixed, "/mnt/data", false},
        {BlockKind::Fixed, "/media", false},
        {BlockKind::Fixed, "/mediaserver/x", false},
        {BlockKind::Loop, "/media/user/image", false},
        {BlockKind::None, "/run/media/user/ram", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drive::CountsAsRemovable(c.kind, c.mountPoint), c.removable) << c.mountPoint;
}

// The whole question against a made-up mount table that puts this test's own folder on a
// device of the made-up sysfs tree.
TEST_F(FakeSysfs, AFolderIsRemovableWhenItsMountIsOnARemovableDisk) {
    // The temporary folder may be reached through symbolic links, while a mount table holds
    // resolved paths, so the table line below is built from the canonical form.
    const fs::path folder = fs::canonical(root);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The lookup starts from the device number stat really gives for the folder, so that number is
    // the one to place in the made-up tables. major and minor are macros of sys/sysmacros.h here.
    const std::string here =
        std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
    struct Case {
        const char* what;
        std::string device; // what the made-up sysfs says this device number is
        bool removable;
    } cases[] = {
        {"a USB stick",
         "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/"
         "6:0:0:0/block/sdb/sdb1",
         true},
        {"a fixed disk",
         "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/"
         "sda/sda1",
         false},
        {"a loop image", "devices/virtual/block/loop0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path link = sys / "dev" / "block" / here;
        // The link may be left from the previous round, or SetUp may have made one if the real
        // number is among its own, and create_symlink fails on an existing name. remove takes away
        // the link, not its target, and accepts a missing one.
        fs::remove(link);
        fs::create_symlink(fs::path("../..") / c.device, link);
        WriteFile(root / "mountinfo", "1 0 8:2 / / rw - ext4 /dev/sda2 rw\n"
                                      "2 1 " +
                                          here + " / " + folder.string() + " rw - vfat none rw\n");
        const drive::SystemTables tables{(root / "mountinfo").string(), sys.string()};
        EXPECT_EQ(drive::IsRemovableDriveIn(folder.string(), tables), c.removable);
        // A folder not made yet is on the drive of its nearest existing parent.
        EXPECT_EQ(drive::IsRemovableDriveIn((folder / "new" / "deeper/").string(), tables),
                  c.removable);
    }
    EXPECT_FALSE(drive::IsRemovableDriveIn(
        folder.string(), drive::SystemTables{(root / "absent").string(), sys.string()}));
}

TEST(DriveInfoTest, FreeBytesAreCappedAtTheLargest32BitValue) {
    // 1,048,575 x 4,096 stays 4,096 below 2^32 and passes unchanged; one block more makes exactly
    // 2^32, one above the cap. In the last case a plain 64-bit product would wrap round to 1.
    struct Case {
        std::uint64_t blocks, size, bytes;
    } cases[] = {
        {0, 4096, 0},
        {360, 4096, 1'474'560},
        {1'048'575, 4096, 4'294'963'200},
        {4'294'967'295, 1, 4'294'967'295},
        {1'048'576, 4096, 4'294'967'295},
        {~std::uint64_t{0}, ~std::uint64_t{0}, 4'294'967'295}, // no overflow on the way
    };
    for (const Case& c : cases)
        EXPECT_EQ(drive::CapFreeBytes(c.blocks, c.size), c.bytes) << c.blocks << " x " << c.size;
}

TEST(DriveInfoTest, PseudoFileSystemsAreNotRemovableAndFreeSpaceNeedsAPath) {
    EXPECT_FALSE(IsRemovableDrive("/proc/self"));
    EXPECT_FALSE(IsRemovableDrive(""));
    EXPECT_EQ(DiskFreeBytes(""), 0u);
}

// On a real tmpfs disk, which is what the removable-disk tests use: not removable, and its
// free space as statvfs tells it, also for a folder not made yet.
TEST(DriveInfoDiskTest, ATmpfsDiskIsNotRemovableAndReportsItsFreeSpace) {
    const std::string why = DiskDrive::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::string pattern = (fs::temp_directory_path() / "ravelin-disk-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    {
        DiskDrive drive(pattern);
        // 1440k is 1,440 x 1,024 = 1,474,560 bytes, the free space expected while the disk is
        // empty.
        const int disk = drive.AddDisk("1440k");
        drive.Insert(disk);
        EXPECT_FALSE(IsRemovableDrive(drive.DriveFolder()));
        EXPECT_EQ(DiskFreeBytes(drive.DriveFolder()), 1'474'560u);
        EXPECT_EQ(DiskFreeBytes(drive.DriveFolder() + "not/made/yet/"), 1'474'560u);
        // 737,280 bytes are 180 blocks of 4,096, exactly half of the disk's 360, so no partly
        // filled block disturbs the count that follows.
        WriteFile(drive.DrivePath() / "half", std::string(737'280, 'x'));
        EXPECT_EQ(DiskFreeBytes(drive.DriveFolder()), 737'280u);
        // The disk is unmounted, and the inner block ends, before the folder is removed: a folder
        // that is still a mount point cannot be deleted.
        drive.UnmountAll();
    }
    std::error_code ignored;
    fs::remove_all(pattern, ignored);
}

} // namespace
} // namespace ravelin::test
