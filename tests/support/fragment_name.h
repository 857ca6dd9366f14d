// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin::test {

// The file name the tests expect for fragment `n` of `base`: base.n, the number zero-padded to
// `width` digits as in a folder (0, the default: unpadded, as on disks). Written here apart
// from the program's own name-maker so that a fault in it shows.
inline std::string FragmentFileName(const std::string& base, std::uint64_t n, int width = 0) {
    std::string number = std::to_string(n);
    if (static_cast<int>(number.size()) < width) number.insert(0, width - number.size(), '0');
    return base + "." + number;
}

} // namespace ravelin::test
