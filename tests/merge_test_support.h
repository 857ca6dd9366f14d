// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "checksum/fragment_sum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace ravelin::test {

// The checksum pair by its definition, byte by byte, over the whole fragment at once.
FragmentSum ReferenceSum(const std::string& bytes);

// The checksum file for these fragments, byte for byte as a split writes it.
std::string ChecksumFileFor(const std::vector<std::string>& fragments);

// Compares two byte strings by length and first difference, without printing megabytes.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected);

// The permission bits of a file.
unsigned ModeOf(const std::filesystem::path& path);

// The file-size limit as a device that fills up: a write that meets it stores what fits and
// the next one fails with EFBIG. Put back when the object goes, or earlier with Lift().
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    void Lift();

  private:
    rlimit saved_{};
    bool active_ = false;
};

} // namespace ravelin::test
