// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/fragment_scan.h"

#include "core/files/folder_listing.h"
#include "core/files/fragment_names.h"

namespace ravelin {

namespace {
// Calls `take(number, name)` for each fragment of `base` in the folder held as `held`, as
// ScanFragments finds them, until it returns false.
template <typename Take>
void EachFragment(platform::NativeHandle held, const std::string& base, int width, Take take) {
    for (const std::string& name : ListFolder(held).names) {
        if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '.')
            continue;
        const std::string digits = name.substr(base.size() + 1);
        if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::uint64_t number = std::stoull(digits);
        if (number == 0) continue;
        if (width > 0 && FragmentNameInFolder(base, number, width) != name) continue;
        if (!take(number, name)) return;
    }
}
} // namespace

std::map<std::uint64_t, std::string> ScanFragments(platform::NativeHandle folder,
                                                   const std::string& base, int width) {
    std::map<std::uint64_t, std::string> found;
    EachFragment(folder, base, width, [&](std::uint64_t number, const std::string& name) {
        found.emplace(number, name);
        return true;
    });
    return found;
}

bool FragmentAfter(platform::NativeHandle folder, const std::string& base, int width,
                   std::uint64_t joined) {
    // Only whether there is one: a map of every fragment's name would be held to the merge's
    // end for nothing.
    bool later = false;
    EachFragment(folder, base, width, [&](std::uint64_t number, const std::string&) {
        later = number > joined;
        return !later;
    });
    return later;
}

} // namespace ravelin
