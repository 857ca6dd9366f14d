// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_description.h"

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
// The width of the numbers of a set on removable disks: the split's --digits, or the width of
// the fragment that named the set to a merge; 1 by default, as disks are numbered 1, 2, ...
int DiskFragmentWidth(const JobDescription& description);
// folder + base + ".tal".
std::string MakeChecksumFileName(const std::string& folder, const std::string& base);
// Decimal digits of v, at least 1.
int DigitCount(std::uint64_t v);

} // namespace ravelin
