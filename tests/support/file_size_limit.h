// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace ravelin::test {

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
