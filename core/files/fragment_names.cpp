// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/fragment_names.h"

#include "core/job/job_settings.h"

namespace ravelin {

std::string FragmentNameInFolder(const std::string& base, std::uint64_t n, int width) {
    std::string number = std::to_string(n);
    if (static_cast<int>(number.size()) < width)
        number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
    return base + "." + number;
}

std::string MakeFragmentName(const std::string& base, std::uint64_t n, int width) {
    return JobSettings.FragmentFolder + FragmentNameInFolder(base, n, width);
}

std::string MakeDiskFragmentName(const std::string& base, std::uint64_t n) {
    return JobSettings.FragmentFolder + base + "." + std::to_string(n);
}

std::string MakeChecksumFileName(const std::string& base) {
    return JobSettings.FragmentFolder + base + ".tal";
}

int DigitCount(std::uint64_t v) {
    int digits = 1;
    while (v > 9) {
        v /= 10;
        ++digits;
    }
    return digits;
}

} // namespace ravelin
