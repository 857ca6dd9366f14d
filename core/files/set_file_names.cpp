// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/set_file_names.h"

#include <cstdio>
#include <functional>

namespace ravelin {

namespace {
// The longest file name of the file systems a set goes on: ext4, FAT and NTFS alike.
constexpr std::size_t LongestName = 255;
} // namespace

std::string ChecksumFileName(const std::string& base) {
    return base + ".tal";
}

std::string ManifestFileName(const std::string& base) {
    return base + ".sha256";
}

std::string RecordFileName(const std::string& base) {
    return base + ".partial";
}

std::string LockFileName(const std::string& base) {
    const std::string plain = "." + base + ".lock";
    if (plain.size() <= LongestName) return plain;
    // A long name keeps its start and gets a hash of the whole in place of the rest.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(base));
    std::string name = ".";
    name.append(base, 0, LongestName - 1 - 1 - 16 - 5).append("-").append(hash).append(".lock");
    return name;
}

std::string RecoveryIndexName(const std::string& base) {
    return base + ".par2";
}

bool IsRecoveryVolumeName(const std::string& base, const std::string& name) {
    const std::string start = base + ".vol";
    return name.size() > start.size() + 5 && name.compare(0, start.size(), start) == 0 &&
           name.compare(name.size() - 5, 5, ".par2") == 0;
}

bool IsRecoveryFileName(const std::string& base, const std::string& name) {
    return name == RecoveryIndexName(base) || IsRecoveryVolumeName(base, name);
}

} // namespace ravelin
