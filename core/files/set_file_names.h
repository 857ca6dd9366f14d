// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ravelin {

// The names of a set's own files beside its fragments, for the set whose fragments are
// "base.N". Every job and reader takes them from here, so that a set is named one way.

// The checksum file: base + ".tal".
std::string ChecksumFileName(const std::string& base);
// The SHA-256 manifest that sha256sum -c reads: base + ".sha256".
std::string ManifestFileName(const std::string& base);
// The record of an unfinished split or merge: base + ".partial".
std::string RecordFileName(const std::string& base);
// The lock that keeps two jobs off one set: "." + base + ".lock", with a long base cut and
// hashed to stay within a file name's length.
std::string LockFileName(const std::string& base);
// The PAR2 index: base + ".par2".
std::string RecoveryIndexName(const std::string& base);
// base + ".par2" or one of its volumes, base + ".volXX+YY.par2" (any text between).
bool IsRecoveryFileName(const std::string& base, const std::string& name);
// A volume file only: base + ".vol…" + ".par2".
bool IsRecoveryVolumeName(const std::string& base, const std::string& name);

} // namespace ravelin
