// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/fragment_scan.h"

#include "core/files/fragment_names.h"
#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/retry.h"
#include "core/job/stop_check.h"

#include <dirent.h>
#include <memory>

namespace ravelin {

std::map<std::uint64_t, std::string> ScanFragments(const std::string& base, int width) {
    std::map<std::uint64_t, std::string> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(JobSettings.FragmentFolder.c_str()),
                                                     ::closedir);
    if (!folder) return found;
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string name = entry->d_name;
        if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
            name[base.size()] != '.')
            continue;
        const std::string digits = name.substr(base.size() + 1);
        if (digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::uint64_t number = std::stoull(digits);
        if (number == 0) continue;
        if (width > 0 && MakeFragmentName(base, number, width) != JobSettings.FragmentFolder + name)
            continue;
        found.emplace(number, name);
    }
    return found;
}

void ReportGapAfter(const std::string& base, int width, std::uint64_t joined) {
    const auto found = ScanFragments(base, width);
    if (found.empty() || found.rbegin()->first <= joined) return;
    TellOrEnd(Format("   The file fragment No %llu is missing: \t\n   the fragments after it were "
                     "not joined. \t",
                     static_cast<unsigned long long>(joined + 1)),
              "WARNING!", MB_OK | MB_ICONHAND);
}

} // namespace ravelin
