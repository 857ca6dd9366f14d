// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/set_lock.h"
#include "core/files/set_naming.h"
#include "core/platform/file_handle.h"

#include <optional>
#include <string>
#include <vector>

#include <cstdint>
#include <string>

namespace ravelin {

class Job;
class MergePolicy;

// The fragment folder of a merge, held for the job, and the set's lock.
struct HeldSet {
    UniqueFd folder;
    std::optional<SetLock> lock;
};
// Holds the folder of the job's set for a merge: false, after telling the user, where the
// folder cannot be held, where an unfinished split marks the set, or where another job holds
// it. A set on read-only media or in another user's folder is merged without a lock: a job
// that cannot write there cannot change the set either. Only a lock that is held refuses.
bool HoldSetToMerge(Job& job, MergePolicy& policy, HeldSet& held);

// The fragments of `base` in the fragment folder, as the merge from a folder finds them.
struct FragmentSet {
    int width = 0;                 // the digits of the numbers, 1 to 10
    std::uint64_t count = 0;       // fragments 1 to count are there
    std::uint64_t total = 0;       // their bytes
    std::uint64_t firstLength = 0; // the bytes of fragment 1
    // How the fragments are named: this program's numbers at `width`, or coreutils split's.
    SetNaming naming = SetNaming::Own(1);
};

// Looks the set over in the folder open as `folder` (OpenFolderForLookups), with one stat and
// one access check of each fragment, and opens none: fragment 1 at widths 1
// to 10 (base.1 before base.01), then every number up to the first that has no name in the
// folder. A name that is there but cannot be read (no permission, a link that leads nowhere
// or round in a loop, a pipe, device or folder) is not the end of the set: it is told in the
// "Can't open the file fragment" box with its reason, and the merge must not start, so that
// nothing is appended or removed for a set it cannot finish. Without the checksum file to
// tell, a fragment between the first and the last that is shorter than the first is told in
// a warning. Every box goes through `policy`. False when the job must end (the first fragment
// missing included); the target is not touched by any of it.
// The set's width is the smallest at which fragment 1 stands, no wider than `widest` and, with
// `exact`, that width itself (0: any).
// A resumed merge looks them over `from` the first fragment it has yet to join: the count is
// then the last number found, and the first length and total those from there on.
// `batched`: the names of a large set are looked at by a few threads at once, with the same
// results; without it one by one, as the job's thread comes to them.
bool SurveyFragments(MergePolicy& policy, platform::NativeHandle folder, const std::string& base,
                     bool checksums, int widest, bool exact, FragmentSet& set,
                     std::uint64_t from = 1, bool batched = true);

// Tries fragment `number` of `base` in the fragment folder at widths width+1 up to 10, in that
// order, and sets width to the first at which it is a regular file this process may read.
// False, with width as it was, when there is none. Like SurveyFragments it opens nothing: a
// pipe or device put at the name has effects of its own when opened. From width 0, base.1 is
// tried before base.01: a set written without leading zeros is found even when another set
// with them lies beside it.
bool FindFragmentWidth(platform::NativeHandle folder, const std::string& base, int& width,
                       std::uint64_t number);

// How the set whose fragment 1 stands in the folder open as `folder` is named: this program's
// numbers at the smallest width at which fragment 1 stands (no wider than `widest`, with
// `exact` that width itself, 0: any), else coreutils split's names numbered from 0 or in
// letters; nothing when fragment 1 is nowhere.
std::optional<SetNaming> FindSetNaming(platform::NativeHandle folder, const std::string& base,
                                       int widest, bool exact);
// True when fragment `number` of the set stands in the folder in `naming`, or in its other
// growth, which `naming` then becomes: the names at the first growth point tell which it is.
bool NextFragmentName(platform::NativeHandle folder, const std::string& base, SetNaming& naming,
                      std::uint64_t number);

// The names in the folder held as `folder`, in the order it lists them; empty when it cannot
// be listed.
std::vector<std::string> FolderNames(platform::NativeHandle folder);

// A merge joined fragments 1 to `joined` of the set named so in `folder`: true when a later
// fragment of it lies there all the same, so that the set has a gap after them.
bool FragmentAfterIn(platform::NativeHandle folder, const std::string& base,
                     const SetNaming& naming, std::uint64_t joined);

} // namespace ravelin
