// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/worker.h"
#include "tests/support/scripted_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace ravelin::test {

// Bytes that differ from one offset to the next, so that a fragment in the wrong place or a
// byte lost or doubled shows in a comparison.
std::string PatternBytes(std::size_t size, unsigned seed = 1);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// The permission bits of a file; 0 when it cannot be read.
unsigned ModeOf(const std::filesystem::path& path);

// Puts every field of JobSettings back as it is at load.
void ResetJobSettings();

// A fresh temporary folder, a scripted window installed, JobSettings reset; the working
// directory is restored afterwards (the jobs enter the fragment folder).
class JobFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Fills the job record and runs the job body to its end on this thread.
    void Run(JobBody body, const std::filesystem::path& source, const std::filesystem::path& folder,
             std::uint64_t fragmentBytes = 0, bool removeSource = false, bool checksums = false);

    std::filesystem::path dir;
    ScriptedWindow window;

  private:
    std::filesystem::path startCwd_;
};

} // namespace ravelin::test
