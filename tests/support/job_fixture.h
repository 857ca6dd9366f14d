// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/operation_control.h"
#include "core/control/worker.h"
#include "tests/support/scripted_window.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace ravelin::test {

// Bytes that differ from one offset to the next, so that a fragment in the wrong place or a
// byte lost or doubled shows in a comparison.
std::string PatternBytes(std::size_t size, unsigned seed = 1);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);
// The permission bits of a file; 0 when it cannot be read.
unsigned ModeOf(const std::filesystem::path& path);

// A fresh temporary folder, a scripted window installed, a job runner of the test's own; the
// working directory is restored afterwards, for the tests that enter one.
class JobFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the job body to its end on this thread through the runner, FinishOperation
    // included, with `description` for everything but the arguments. Returns the outcome,
    // which Outcome() gives as well afterwards.
    JobOutcome Run(JobBody body, const std::filesystem::path& source,
                   const std::filesystem::path& folder, std::uint64_t fragmentBytes = 0,
                   bool removeSource = false, bool checksums = false);

    // A job made from `description` and the runner's control, for the pieces of a worker a
    // test calls directly; replaced by the next call.
    Job& MakeJob();

    // The runner the test's jobs run through: `jobs`, or a front end's own.
    virtual OperationControl& Runner() { return jobs; }
    // The control the runner's jobs share with the window thread.
    JobControl& Control() { return Runner().Control(); }
    // How the last job ended.
    JobOutcome Outcome() { return Runner().LastOutcome(); }
    bool Completed() { return Outcome().end == JobOutcome::End::Completed; }
    bool GaveUpOnError() { return Outcome().gaveUpOnError; }
    bool NothingToDo() { return Outcome().end == JobOutcome::End::NothingToDo; }

    std::filesystem::path dir;
    ScriptedWindow window;
    OperationControl jobs;
    // What the next Run or MakeJob does, but for what Run takes as arguments.
    JobDescription description;
    // XDG_STATE_HOME for the test's jobs; the records of disk jobs are in its ravelin/.
    std::filesystem::path stateHome;
    std::filesystem::path Records() const { return stateHome / "ravelin"; }

  private:
    std::filesystem::path startCwd_;
    std::unique_ptr<Job> job_;
};

} // namespace ravelin::test
