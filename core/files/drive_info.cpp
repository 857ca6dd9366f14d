// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/drive_info.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ravelin {

namespace {

namespace fs = std::filesystem;

// compare cuts the length to what the text holds, so a text shorter than the prefix just compares
// unequal. An empty prefix matches every text.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// True when `mountPoint` is `path` or one of its parents, whole components only.
bool Holds(const std::string& mountPoint, const std::string& path) {
    // The root is its own separator: the test below would look for a second '/' at index 1 of
    // "/home" and refuse it.
    if (mountPoint == "/") return !path.empty() && path.front() == '/';
    // With the mount point "/media/usb", "/media/usb/a" has its '/' at index 10 and passes, while
    // "/media/usb2" has a '2' there and does not.
    return StartsWith(path, mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// A missing or unreadable file gives an empty string, which equals neither "1" nor "SD", so an
// absent attribute reads as a plain no. getline drops the line's end, so the callers can compare
// whole values.
std::string ReadFirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Bounds the recursion of ClassifyDisk. Slaves are followed at depths 0 to 7; a device reached at
// depth 8 is judged by its own name and attributes.
constexpr int MaxLayers = 8; // device-mapper over RAID over partitions is already three

drive::BlockKind ClassifyDisk(const fs::path& sysfsRoot, fs::path device, int depth) {
    using drive::BlockKind;
    std::error_code error;
    // In sysfs a partition's folder lies inside its disk's (sda/sda1), and the slaves, the
    // removable flag and the card type are all looked up in the disk's folder from here on.
    if (fs::exists(device / "partition", error)) device = device.parent_path();
    const std::string name = device.filename().string();

    // A mapping is what it maps: removable when any of its parts is, a loop image when all are.
    std::vector<BlockKind> parts;
    // Without a "slaves" folder the iterator starts at its end instead of throwing, so parts stays
    // empty and the device is judged by itself below.
    if (depth < MaxLayers)
        for (const auto& slave : fs::directory_iterator(device / "slaves", error)) {
            // The entries are links. Resolved, they give the real device folder, whose parent,
            // name and place on the bus the recursive call looks at. One that does not resolve has
            // no say in the verdict.
            const fs::path target = fs::canonical(slave.path(), error);
            if (!error) parts.push_back(ClassifyDisk(sysfsRoot, target, depth + 1));
        }
    if (!parts.empty()) {
        // One removable part outweighs the rest: Fixed with Removable gives Removable, Loop with
        // Loop gives Loop, and Loop with Fixed falls through to Fixed.
        if (std::count(parts.begin(), parts.end(), BlockKind::Removable) > 0)
            return BlockKind::Removable;
        if (std::count(parts.begin(), parts.end(), BlockKind::Loop) ==
            static_cast<std::ptrdiff_t>(parts.size()))
            return BlockKind::Loop;
        return BlockKind::Fixed;
    }

    if (StartsWith(name, "loop")) return BlockKind::Loop;
    // USB sticks and SD card readers often report removable 0: their place on the bus and
    // their driver tell what they are.
    if (ReadFirstLine(device / "removable") == "1") return BlockKind::Removable;
    // Only the part below the root is searched, so that a "/usb" in the root's own path does not
    // count. Both paths must be canonical, as this comparison works on their text alone.
    const std::string within = device.lexically_relative(sysfsRoot).generic_string();
    if (within.find("/usb") != std::string::npos) return BlockKind::Removable;
    // An MMC host serves SD cards and soldered eMMC chips alike; the card tells which it is.
    if (StartsWith(name, "mmcblk"))
        return ReadFirstLine(device / "device" / "type") == "SD" ? BlockKind::Removable
                                                                 : BlockKind::Fixed;
    return BlockKind::Fixed;
}

} // namespace

namespace drive {

// The product of two 64-bit numbers always fits in 128 bits, so the comparison sees the true size.
// 2,000,000 blocks of 4,096 bytes are 8,192,000,000 and give the cap; 1,000 blocks give 4,096,000.
std::uint64_t CapFreeBytes(std::uint64_t blocks, std::uint64_t blockSize) {
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(blocks) * static_cast<unsigned __int128>(blockSize);
    return bytes >= FreeBytesCap ? FreeBytesCap : static_cast<std::uint64_t>(bytes);
}

// Decodes in one pass and never looks at its own output again: the field "\134040" becomes the
// four characters "\040", not a blank.
std::string DecodeMountField(const std::string& field) {
    std::string decoded;
    decoded.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        // For "\040" the value is 0 * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three
        // octal digits after it, such as one at the end of the field, is copied as it stands.
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            decoded += static_cast<char>(value);
            // Skips the three digits; the loop's own step skips the backslash.
            i += 3;
        } else {
            decoded += field[i];
        }
    }
    return decoded;
}

// The line "36 35 8:17 / /media/usb rw shared:1 - vfat /dev/sdb1 rw" gives id 36, device 8:17,
// root "/", mount point "/media/usb", type "vfat" and source "/dev/sdb1". What follows the source
// is not read.
std::vector<MountEntry> ParseMountInfo(std::istream& in) {
    std::vector<MountEntry> mounts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, options, field;
        if (!(fields >> id >> parent >> device >> root >> mountPoint >> options)) continue;
        // Optional fields ("shared:1", "master:2") run up to a lone "-".
        bool separated = false;
        while (fields >> field)
            if (field == "-") {
                separated = true;
                break;
            }
        MountEntry entry;
        // Without the "-" there is no telling where the type and the source stand, so the line is
        // dropped.
        if (!separated || !(fields >> entry.fsType >> entry.source)) continue;
        char colon = 0;
        std::istringstream numbers(device);
        if (!(numbers >> entry.major >> colon >> entry.minor) || colon != ':') continue;
        // The whole field must be a number that fits an int: "36x" leaves end short of the field's
        // end and the line is skipped.
        const auto [end, fault] = std::from_chars(id.data(), id.data() + id.size(), entry.id);
        if (fault != std::errc() || end != id.data() + id.size()) continue;
        // Decoding waits until the line has been split at its blanks; done earlier, a decoded
        // blank in a folder's name would cut the field in two.
        entry.root = DecodeMountField(root);
        entry.mountPoint = DecodeMountField(mountPoint);
        entry.fsType = DecodeMountField(entry.fsType);
        entry.source = DecodeMountField(entry.source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

// The result points into `mounts`, so the vector must outlive it and stay unchanged while it is
// used.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, unsigned major, unsigned minor,
                            const std::string& path) {
    const MountEntry* onDevice = nullptr;
    const MountEntry* any = nullptr;
    for (const MountEntry& m : mounts) {
        if (!Holds(m.mountPoint, path)) continue;
        if (!any || m.mountPoint.size() >= any->mountPoint.size()) any = &m;
        if (m.major == major && m.minor == minor &&
            (!onDevice || m.mountPoint.size() >= onDevice->mountPoint.size()))
            onDevice = &m;
    }
    // The device number counts before the length: for "/media/usb/a" on 8:1, a mount of 8:1 at "/"
    // wins over one of 8:17 at "/media/usb".
    return onDevice ? onDevice : any;
}

// A root or a device number that does not resolve gives None, which IsRemovableMount takes as its
// cue to try the mount's source instead.
BlockKind ClassifyBlockDevice(const std::string& sysfsRoot, unsigned major, unsigned minor) {
    std::error_code error;
    const fs::path root = fs::canonical(sysfsRoot, error);
    if (error) return BlockKind::None;
    const fs::path link =
        root / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    const fs::path device = fs::canonical(link, error);
    if (error) return BlockKind::None;
    return ClassifyDisk(root, device, 0);
}

bool CountsAsRemovable(BlockKind kind, const std::string& mountPoint) {
    switch (kind) {
    case BlockKind::Removable:
        return true;
    // The closing '/' in both prefixes keeps out "/media" itself and names such as "/mediaserver".
    case BlockKind::Fixed:
        // Desktops mount what the user plugs in under these; a disk there is meant to be taken
        // out even when the kernel cannot tell.
        return StartsWith(mountPoint, "/media/") || StartsWith(mountPoint, "/run/media/");
    case BlockKind::Loop:
    case BlockKind::None:
        return false;
    }
    return false;
}

bool IsRemovableDriveIn(const std::string& path, const SystemTables& tables) {
    platform::VolumeOfPath where;
    const std::string existing = NearestExisting(path, where);
    if (existing.empty()) return false;
    std::error_code error;
    // FindMount compares paths as text, so links must be resolved first: a link in a home folder
    // to a stick would otherwise match the mount of the home folder.
    const std::string resolved = fs::canonical(existing, error).generic_string();
    if (error) return false;

    std::string text;
    platform::MountTable table(tables.mountInfo);
    if (!table.Valid() || table.Read(text) != 0) return false;
    std::istringstream lines(text);
    const std::vector<MountEntry> mounts = ParseMountInfo(lines);
    const MountEntry* mount = FindMount(mounts, where.major, where.minor, resolved);
    return mount && IsRemovableMount(*mount, tables);
}

bool IsRemovableMount(const MountEntry& mount, const SystemTables& tables) {
    // Where the system tells the kind of a drive itself (Windows), that is the verdict.
    const platform::DriveType type = platform::DriveTypeOf(mount.mountPoint);
    if (type != platform::DriveType::Unknown) return type == platform::DriveType::Removable;
    BlockKind kind = ClassifyBlockDevice(tables.sysfs, mount.major, mount.minor);
    // File systems such as btrfs, or FUSE drivers for NTFS and exFAT, show an anonymous device
    // number; the source column still names the block device they live on.
    unsigned major = 0, minor = 0;
    // Sources such as "tmpfs" name no device and are not looked up. If the lookup fails, kind
    // stays None and the answer is false.
    if (kind == BlockKind::None && StartsWith(mount.source, "/dev/") &&
        platform::BlockDeviceAt(mount.source, major, minor) == 0)
        kind = ClassifyBlockDevice(tables.sysfs, major, minor);
    return CountsAsRemovable(kind, mount.mountPoint);
}

} // namespace drive

// When only "/data" exists, "/data/new/sub" is tried as "/data/new/" and then as "/data/", which
// is returned with its slash. Keeping the slash lets "/new" end at "/" and not at an empty path.
std::string NearestExisting(std::string path, platform::VolumeOfPath& where) {
    while (!path.empty() && platform::VolumeOf(path, where) != 0) {
        // Without this, rfind would find the closing slash of "/data/new/", cut nothing off, and
        // the outer loop would never end.
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }
    return path;
}

std::uint64_t DiskFreeBytes(const std::string& path) {
    platform::VolumeOfPath where;
    const std::string existing = NearestExisting(path, where);
    std::uint64_t blocks = 0, blockSize = 0;
    // A failed lookup and a full disk both give 0, so a caller cannot tell them apart by the
    // result.
    if (existing.empty() || platform::FreeSpaceAt(existing, blocks, blockSize) != 0) return 0;
    return drive::CapFreeBytes(blocks, blockSize);
}

bool MeansDiskFull(int error) {
#if defined(EDQUOT)
    // Not every platform defines a quota error, hence the guard around this test.
    if (error == EDQUOT) return true;
#endif
    return error == ENOSPC || error == EFBIG;
}

bool IsRemovableDrive(const std::string& path) {
    return drive::IsRemovableDriveIn(path, drive::SystemTables{});
}

} // namespace ravelin
