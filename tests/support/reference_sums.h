// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravelin::test {

// The checksum pair by its definition, byte by byte, over the whole fragment at once: what a
// job must arrive at however its blocks fell.
FragmentSum ReferenceSum(const std::string& fragment);

// The checksum file for these fragments, byte for byte.
std::string ReferenceChecksumFile(const std::vector<std::string>& fragments);

// Success when the two are equal; otherwise their sizes and the first offset where they part,
// instead of a dump of binary data.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

} // namespace ravelin::test
