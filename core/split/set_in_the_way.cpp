// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/set_in_the_way.h"

#include "core/files/fragment_names.h"
#include "core/files/set_file_names.h"
#include "core/files/set_files.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/file_calls.h"
#include "core/platform/folder_files.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ravelin {

namespace {

using Way = SplitPolicy::SetAnswer;

// Clears a folder of an older set's files before a split writes there. ClearTheWay sorts the names
// from FilesOfSet: some stay, some go without a question, and the rest are put to the user in one
// list. Removal starts only after the answer, so any answer but Replace leaves the folder as it
// was.
bool IsNewFragment(const std::string& name, const std::string& base, const SetToWrite& set,
                   std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n <= to && n <= set.count; ++n)
        if (name == FragmentNameInFolder(base, n, set.width)) return true;
    return false;
}

// Of a resumed split: 1 to keep the file, 2 when it is the interrupted split's own and goes
// without a question, 0 for any other.
int KeptOrOwn(const std::string& name, const std::string& base, const SetToWrite& set) {
    if (name == RecordFileName(base)) return 1;
    if (name == ChecksumFileName(base) || name == ManifestFileName(base)) return 2;
    // With `kept` 3 and `count` 5, fragments 1 to 3 at the set's width give 1 and fragments 4 and
    // 5 give 2; a fragment name at another width matches neither range and gives 0.
    if (IsNewFragment(name, base, set, 1, set.kept)) return 1;
    return IsNewFragment(name, base, set, set.kept + 1, set.count) ? 2 : 0;
}

} // namespace

Way ClearTheWay(platform::NativeHandle folder, const std::string& path, const std::string& base,
                const SetToWrite& set, SplitPolicy& policy) {
    std::vector<std::string> found;
    std::vector<std::string> interrupted;
    const platform::Borrowed held(folder);
    for (const std::string& name : FilesOfSet(folder, base)) {
        platform::FileFacts facts;
        // A name whose facts cannot be read is passed over: neither asked about nor removed.
        if (platform::FactsIn(held, name, facts) != 0) continue;
        // A folder, pipe or device at a name is never removed: opening there is refused.
        const bool regular = facts.kind == platform::NodeKind::Regular;
        if (!regular && facts.kind != platform::NodeKind::Link) continue;
        const int kept = set.resuming ? KeptOrOwn(name, base, set) : 0;
        if (kept == 1) continue;
        if (kept == 2) {
            interrupted.push_back(name);
            continue;
        }
        const bool empty = regular && facts.size == 0;
        // With a `count` of 0 no name is a new fragment's, so even an empty file is asked about. A
        // link never counts as empty, whatever it points to.
        if (!empty || !IsNewFragment(name, base, set, 1, set.count)) found.push_back(name);
    }
    if (!found.empty()) {
        const bool record =
            set.resumable && !set.resuming &&
            std::find(found.begin(), found.end(), RecordFileName(base)) != found.end();
        const Way answer = policy.ReplacesExistingSet(found, path, base, record);
        if (answer != Way::Replace) return answer;
    }
    // Added only after the question, so the user is not shown these names, yet a refusal of the
    // others spares them too.
    found.insert(found.end(), interrupted.begin(), interrupted.end());
    for (const std::string& name : found) {
        const int error = platform::RemoveAt(folder, name);
        // A file that vanished since it was listed is as good as removed; any other error cancels,
        // with the files before it already gone.
        if (error != 0 && error != ENOENT) {
            policy.FolderFault(error);
            return Way::Cancel;
        }
    }
    return Way::Replace;
}

} // namespace ravelin
