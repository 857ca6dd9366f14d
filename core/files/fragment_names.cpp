// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/fragment_names.h"

#include "core/files/set_file_names.h"

namespace ravelin {

// Builds fragment and checksum file names by plain joining, with the number's padding done in one
// place for both padded forms.
std::string FragmentNameInFolder(const std::string& base, std::uint64_t n, int width) {
    std::string number = std::to_string(n);
    // Compared as int, so a zero or negative width pads nothing; 7 at width 3 becomes 007, 1234
    // stays whole.
    if (static_cast<int>(number.size()) < width)
        number.insert(0, static_cast<std::size_t>(width) - number.size(), '0');
    return base + "." + number;
}

std::string MakeFragmentName(const std::string& folder, const std::string& base, std::uint64_t n,
                             int width) {
    return folder + FragmentNameInFolder(base, n, width);
}

std::string MakeDiskFragmentName(const std::string& folder, const std::string& base,
                                 std::uint64_t n) {
    return folder + base + "." + std::to_string(n);
}

int DiskFragmentWidth(const JobDescription& description) {
    // A digits value above 0 wins even when exactWidth is set.
    if (description.digits > 0) return description.digits;
    return description.exactWidth ? description.fragmentWidth : 1;
}

std::string MakeChecksumFileName(const std::string& folder, const std::string& base) {
    return folder + ChecksumFileName(base);
}

int DigitCount(std::uint64_t v) {
    int digits = 1;
    // Zero skips the loop and counts as 1; 10 takes one division and gives 2.
    while (v > 9) {
        v /= 10;
        ++digits;
    }
    return digits;
}

} // namespace ravelin
