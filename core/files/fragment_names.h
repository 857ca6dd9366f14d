// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin {

// folder + base + "." + n, with n zero-padded to `width` digits (a number with more digits is
// written in full). `folder` ends with '/'.
std::string MakeFragmentName(const std::string& folder, const std::string& base, std::uint64_t n,
                             int width);
// The same name inside the fragment folder, without the folder: for calls made relative to
// the folder's descriptor.
std::string FragmentNameInFolder(const std::string& base, std::uint64_t n, int width);
// folder + base + "." + n, no padding: the names of a split across disks.
std::string MakeDiskFragmentName(const std::string& folder, const std::string& base,
                                 std::uint64_t n);
// folder + base + ".tal".
std::string MakeChecksumFileName(const std::string& folder, const std::string& base);
// Decimal digits of v, at least 1.
int DigitCount(std::uint64_t v);

} // namespace ravelin
