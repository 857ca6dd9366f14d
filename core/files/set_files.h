// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// The files of set `base` that stand in the folder held as `folder`: every `base`.<digits>
// at any width and of any number, `base`.tal, `base`.sha256 and the record of an unfinished
// split, `base`.partial; sorted by name. Other files, and names that only begin like the
// set's, are left out. Empty when the folder cannot be listed.
std::vector<std::string> FilesOfSet(platform::NativeHandle folder, const std::string& base);

// The widths at which fragments of `base` stand in the folder, smallest first; empty when
// there are none. More than one means that the folder holds the leftovers of another set.
std::vector<int> FragmentWidthsOfSet(platform::NativeHandle folder, const std::string& base);

// The set that one of its files names. big.zip.01, big.zip.tal and big.zip.sha256 name the set
// big.zip when that file exists as a regular file, and so do the checksum files other tools
// leave beside a set: big.zip.crc, .sfv, .md5, .sha1 and .sha512; a fragment also names its width,
// since a folder may hold an older set at another width. Any other path names the set of its own
// last component (a file called syslog.1 that is no set's fragment is split as itself by name).
struct NamedSet {
    std::string name;
    int fragmentWidth = 0;   // 0: the width is found in the folder
    bool exactWidth = false; // the named fragment's number has a leading zero
};
NamedSet SetNamedBy(const std::string& path);

// What a merge or a verification started with `file` and `folder` (the window's two boxes)
// works on. The file as typed, when fragments of its name stand in the folder (the file's own
// folder where `folder` is empty); else, when it is one of a set's files (SetNamedBy), that
// set: restored beside the file, its fragments looked for in `folder`, or in the file's folder
// where `folder` is empty. `named` tells which it was.
struct OpenedSet {
    std::string file;
    std::string folder;
    int fragmentWidth = 0;
    bool exactWidth = false;
    bool named = false; // the file named a set other than its own name
};
OpenedSet SetOpenedBy(const std::string& file, const std::string& folder);

} // namespace ravelin
