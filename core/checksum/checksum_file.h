// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum_list.h"

#include <string>

namespace ravelin {

// The checksum file: "TALLIES", two zero bytes, then xorWord and diffSum of every fragment,
// then the file's own length; all numbers 32-bit little-endian, 13 + 8·n bytes in all.

// Texts for the result codes of the two routines; code 5 is for running out of memory.
extern const char* const ChecksumFileErrorTexts[6];

// 0 written; 1 not created (it must not exist yet; an existing file is left untouched);
// 2 a write failed and the partial file was removed.
int WriteControlSumFile(const FragmentSumList& list, const std::string& path);

// 0 read, the list holds the pairs; 1 not opened; 3 a pair failed to read; 4 wrong format.
// On any result but 0 the list is empty.
int ReadControlSumFile(FragmentSumList& list, const std::string& path);

} // namespace ravelin
