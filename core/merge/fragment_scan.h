// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include <cstdint>
#include <map>
#include <string>

namespace ravelin {

// The fragments of `base` in the folder held as `folder`, by number, with their names without the
// folder: every file base.N whose N is written as a set of `width` digits writes it (padded to
// width, a larger number in full). Width 0 takes every base.N, whatever its digits.
std::map<std::uint64_t, std::string> ScanFragments(platform::NativeHandle folder,
                                                   const std::string& base, int width);

// A merge from `folder` joined fragments 1 to `joined` and found no fragment joined + 1: true
// when a fragment with a higher number lies in the folder all the same, so that the set has a
// gap there and the later fragments were not joined.
bool FragmentAfter(platform::NativeHandle folder, const std::string& base, int width,
                   std::uint64_t joined);

} // namespace ravelin
