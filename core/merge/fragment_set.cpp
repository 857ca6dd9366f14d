// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/fragment_set.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/merge_policy.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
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

std::optional<SetNaming> FindSetNaming(int folder, const std::string& base, int widest,
                                       bool exact) {
    const int last = widest > 0 ? std::min(widest, MaxNumberWidth) : MaxNumberWidth;
    for (int width = exact ? last : 1; width <= last; ++width) {
        if (!LookAt(folder, FragmentNameInFolder(base, 1, width)).present) continue;
        // coreutils split -d numbers from 0, at two digits or more: NAME.00 beside NAME.01 is
        // that set's first fragment. (A lone NAME.0 beside a set of one digit is not.)
        const SetNaming fromZero{SetNaming::Kind::Numeric, width, 0, SetNaming::Growth::Auto};
        if (width >= 2 && LookAt(folder, fromZero.Name(base, 1)).present) return fromZero;
        return SetNaming::Own(width);
    }
    // No own fragment 1: a set of coreutils split, numbered from 0 or in letters.
    for (int width = 1; width <= MaxNumberWidth; ++width)
        for (const SetNaming::Kind kind : {SetNaming::Kind::Numeric, SetNaming::Kind::Alphabetic}) {
            const SetNaming naming{kind, width, 0, SetNaming::Growth::Auto};
            if (LookAt(folder, naming.Name(base, 1)).present) return naming;
        }
    return std::nullopt;
}

bool NextFragmentName(int folder, const std::string& base, SetNaming& naming,
                      std::uint64_t number) {
    if (LookAt(folder, naming.Name(base, number)).present) return true;
    // Where the suffixes of the width run out, the names tell which way they go on: coreutils
    // without -a grows them, with -a (and this program) they go on in full.
    const SetNaming other = naming.OtherGrowth();
    if (other.Name(base, number) == naming.Name(base, number) ||
        !LookAt(folder, other.Name(base, number)).present)
        return false;
    naming = other;
    return true;
}

bool SurveyFragments(MergePolicy& policy, int folder, const std::string& base, bool checksums,
                     int widest, bool exact, FragmentSet& set, std::uint64_t from) {
    set = FragmentSet{};
    Look first;
    if (from > 1) {
        // A resumed merge goes on where it was, in the set's own names.
        set.naming = SetNaming::Own(widest);
        set.width = widest;
        first = LookAt(folder, set.naming.Name(base, from));
    } else if (const std::optional<SetNaming> naming = FindSetNaming(folder, base, widest, exact)) {
        set.naming = *naming;
        set.width = naming->width;
        first = LookAt(folder, naming->Name(base, 1));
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
        if (!NextFragmentName(folder, base, set.naming, number)) break;
        const Look look = LookAt(folder, set.naming.Name(base, number));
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

std::vector<std::string> FolderNames(int folder) {
    std::vector<std::string> names;
    // A descriptor of its own: closedir closes it, and the job's held one stays open.
    const int opened = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(opened), ::closedir);
    if (!listing) {
        ::close(opened);
        return names;
    }
    while (const dirent* entry = ::readdir(listing.get()))
        names.emplace_back(entry->d_name);
    return names;
}

bool FragmentAfterIn(int folder, const std::string& base, const SetNaming& naming,
                     std::uint64_t joined) {
    if (naming.IsOwn()) return FragmentAfter(folder, base, naming.width, joined);
    for (const std::string& name : FolderNames(folder)) {
        const std::optional<std::uint64_t> number = naming.NumberOf(base, name);
        if (number && *number > joined) return true;
    }
    return false;
}

} // namespace ravelin
