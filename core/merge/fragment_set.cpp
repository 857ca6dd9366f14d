// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/fragment_set.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/merge/merge_policy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// The widest fragment number a set can have been written with.
constexpr int MaxNumberWidth = 10;

struct Look {
    bool present = false; // the name is in the folder, whatever it is
    int error = 0;        // 0 when it is a regular file this process may read
    std::uint64_t length = 0;
};

// One name, relative to the fragment folder's descriptor (or a path, with AT_FDCWD). The
// access check is the survey's own call and stays: without it a fragment this user may not read
// would be found only by the merge's open, after the fragments before it were appended (and with
// removal removed).
Look LookAt(int folder, const std::string& name) {
    Look look;
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, 0) != 0) {
        look.error = errno;
        // A link that leads nowhere is a name in the folder all the same.
        struct stat link {};
        look.present = look.error != ENOENT ||
                       ::fstatat(folder, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0;
        return look;
    }
    look.present = true;
    look.error = RefusalOf(info);
    if (look.error == 0 && ::faccessat(folder, name.c_str(), R_OK, AT_EACCESS) != 0)
        look.error = errno;
    look.length = static_cast<std::uint64_t>(info.st_size);
    return look;
}

} // namespace

bool FindFragmentWidth(int folder, const std::string& base, int& width, std::uint64_t number) {
    for (int tried = width + 1; tried <= MaxNumberWidth; ++tried) {
        const Look look = LookAt(folder, FragmentNameInFolder(base, number, tried));
        if (look.present && look.error == 0) {
            width = tried;
            return true;
        }
    }
    return false;
}

bool SurveyFragments(MergePolicy& policy, int folder, const std::string& base, bool checksums,
                     int widest, bool exact, FragmentSet& set, std::uint64_t from) {
    set = FragmentSet{};
    Look first;
    const int last = widest > 0 ? std::min(widest, MaxNumberWidth) : MaxNumberWidth;
    for (int width = exact ? last : 1; width <= last && !first.present; ++width) {
        first = LookAt(folder, FragmentNameInFolder(base, from, width));
        if (first.present) set.width = width;
    }
    if (!first.present) {
        policy.NoFirstFragment(true);
        return false;
    }
    if (first.error != 0) {
        policy.CantOpenFragment(from, first.error);
        return false;
    }
    set.count = from;
    set.firstLength = set.total = first.length;

    std::uint64_t shortLast = 0; // the last fragment found, when shorter than the first
    // The first fragment between the first and the last that is shorter than the first.
    std::uint64_t shortMiddle = 0;
    for (std::uint64_t number = from + 1;; ++number) {
        const Look look = LookAt(folder, FragmentNameInFolder(base, number, set.width));
        if (!look.present) break;
        if (look.error != 0) {
            policy.CantOpenFragment(number, look.error);
            return false;
        }
        if (shortMiddle == 0) shortMiddle = shortLast;
        shortLast = look.length < set.firstLength ? number : 0;
        set.total += look.length;
        set.count = number;
    }
    return shortMiddle == 0 || checksums || policy.ShorterThanFirst(shortMiddle);
}

} // namespace ravelin
