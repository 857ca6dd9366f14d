// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/fragment_set.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/folder_listing.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/job/job.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/merge_policy.h"
#include "core/platform/file_calls.h"
#include "core/platform/read_access.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

namespace ravelin {

namespace {

// The widest fragment number a set can have been written with.
constexpr int MaxNumberWidth = 10;

struct Look {
    bool present = false; // the name is in the folder, whatever it is
    int error = 0;        // 0 when it is a regular file this process may read
    std::uint64_t length = 0;
};

// One name, relative to the fragment folder's descriptor (or a path, with the working folder). The
// access check is the survey's own call and stays: without it a fragment this user may not read
// would be found only by the merge's open, after the fragments before it were appended (and with
// removal removed).
// `info` is the name's stat, or `error` the reason there is none.
Look Judge(platform::NativeHandle folder, const std::string& name, const struct stat& info,
           int error) {
    Look look;
    if (error != 0) {
        look.error = error;
        // A link that leads nowhere is a name in the folder all the same.
        struct stat link {};
        look.present = look.error != ENOENT || platform::StatAt(folder, name, false, link) == 0;
        return look;
    }
    look.present = true;
    look.error = RefusalOf(info);
    if (look.error == 0) look.error = platform::CanReadAt(folder, name);
    look.length = static_cast<std::uint64_t>(info.st_size);
    return look;
}

Look LookAt(platform::NativeHandle folder, const std::string& name) {
    struct stat info {};
    const int error = platform::StatAt(folder, name, true, info);
    return Judge(folder, name, info, error);
}

// The names from fragment 2 on, looked at a window at a time. Each window is twice the one
// before, up to the most, so that a set of a few fragments looks at few names past its end. A
// name costs two walks in the kernel (the stat and the access check, which no batched call
// makes); they are the survey's whole cost and no name's look waits for another's, so a large
// window is shared out among a few threads, in runs of names handed out in order. The first
// name that ends the set (missing, or refused) stops every run past it: what lies beyond is
// never asked for.
class Looks {
  public:
    // Threaded only for this program's own names: another tool's may change their growth on
    // the way, which the loop settles name by name.
    Looks(platform::NativeHandle folder, const std::string& base, const SetNaming& naming,
          bool threaded)
        : folder_(folder), base_(base), naming_(naming), threaded_(threaded && naming.IsOwn()) {}

    Look At(std::uint64_t number) {
        if (!threaded_) return LookAt(folder_, naming_.Name(base_, number));
        if (number < first_ || number >= first_ + looks_.size()) {
            first_ = number;
            size_ = std::min(size_ * 2, MostNames);
            LookOver();
        }
        return looks_[static_cast<std::size_t>(number - first_)];
    }

    // A window shared out among threads from this many names: below it the threads' start
    // costs more than the looks they take over. Up to eight threads: on 100,000 names of 1 KB
    // fragments eight took 0.93 of the merge's time with four.
    static constexpr std::size_t SharedFrom = 256;
    static constexpr std::size_t MostNames = 8192;
    static constexpr std::size_t Run = 64;

  private:
    void LookOver() {
        looks_.assign(size_, Look{});
        next_ = 0;
        end_ = size_;
        const unsigned helpers =
            size_ < SharedFrom
                ? 0
                : std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8) - 1;
        {
            std::vector<std::jthread> pool;
            pool.reserve(helpers);
            // A thread the system refuses leaves its share to the others: the job's thread
            // takes runs until none are left, with no helper at all.
            try {
                for (unsigned i = 0; i < helpers; ++i)
                    pool.emplace_back([this] { TakeRuns(); });
            } catch (const std::system_error&) {
            }
            TakeRuns();
        }
    }

    // Looks at runs of names until the window's end or the name that ends the set.
    void TakeRuns() {
        for (;;) {
            const std::size_t from = next_.fetch_add(Run);
            if (from >= end_.load()) return;
            const std::size_t to = std::min(from + Run, size_);
            for (std::size_t i = from; i < to && i < end_.load(); ++i) {
                Look& look = looks_[i];
                look = LookAt(folder_, naming_.Name(base_, first_ + i));
                if (look.present && look.error == 0) continue;
                std::size_t end = end_.load();
                while (i + 1 < end && !end_.compare_exchange_weak(end, i + 1)) {
                }
                break;
            }
        }
    }

    platform::NativeHandle folder_;
    const std::string& base_;
    const SetNaming& naming_;
    bool threaded_;
    std::uint64_t first_ = 0;
    std::size_t size_ = 4;
    std::vector<Look> looks_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::size_t> end_{0}; // one past the name that ends the set, when found
};

} // namespace

bool FindFragmentWidth(platform::NativeHandle folder, const std::string& base, int& width,
                       std::uint64_t number) {
    for (int tried = width + 1; tried <= MaxNumberWidth; ++tried) {
        const Look look = LookAt(folder, FragmentNameInFolder(base, number, tried));
        if (look.present && look.error == 0) {
            width = tried;
            return true;
        }
    }
    return false;
}

std::optional<SetNaming> FindSetNaming(platform::NativeHandle folder, const std::string& base,
                                       int widest, bool exact) {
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

bool NextFragmentName(platform::NativeHandle folder, const std::string& base, SetNaming& naming,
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

bool SurveyFragments(MergePolicy& policy, platform::NativeHandle folder, const std::string& base,
                     bool checksums, int widest, bool exact, FragmentSet& set, std::uint64_t from,
                     bool batched) {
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
    Looks looks(folder, base, set.naming, batched);
    for (std::uint64_t number = from + 1;; ++number) {
        // Another tool's names grow at set points, where the names there tell which way.
        if (!set.naming.IsOwn() && !NextFragmentName(folder, base, set.naming, number)) break;
        const Look look = looks.At(number);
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

std::vector<std::string> FolderNames(platform::NativeHandle folder) {
    return ListFolder(folder).names;
}

bool FragmentAfterIn(platform::NativeHandle folder, const std::string& base,
                     const SetNaming& naming, std::uint64_t joined) {
    if (naming.IsOwn()) return FragmentAfter(folder, base, naming.width, joined);
    for (const std::string& name : FolderNames(folder)) {
        const std::optional<std::uint64_t> number = naming.NumberOf(base, name);
        if (number && *number > joined) return true;
    }
    return false;
}

bool HoldSetToMerge(Job& job, MergePolicy& policy, HeldSet& held) {
    // Every fragment is looked at and opened relative to the folder, held open for the job:
    // one name to walk for each call instead of the whole path.
    held.folder = OpenFolderForLookups(job.folder);
    if (!held.folder.valid()) {
        policy.CantFindFolder();
        return false;
    }
    if (PartialRecord::Exists(held.folder.get(), job.base)) {
        policy.SetIncomplete(job.folder, job.base);
        return false;
    }
    SetLock::Refusal refusal;
    if (std::optional<SetLock> taken = SetLock::Take(held.folder.get(), job.base, refusal))
        held.lock.emplace(std::move(*taken));
    const int error = refusal.error;
    if (!held.lock && error != EACCES && error != EPERM && error != EROFS) {
        policy.SetInUse(job.folder, job.base, refusal);
        return false;
    }
    if (held.lock) policy.TellLockStranger(job.folder, *held.lock);
    return true;
}

} // namespace ravelin
