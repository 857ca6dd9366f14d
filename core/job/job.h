// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_control.h"
#include "core/job/job_description.h"
#include "core/job/job_outcome.h"

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace ravelin {

// The room of a job's block buffer: the largest block any job moves at once.
inline constexpr std::size_t JobBufferSize = std::size_t{1} << 20;

// One running job, as its worker sees it: what to do, how to reach the window thread, and
// what it has done so far. Made by the worker's entry for one job and gone when it ends; the
// parts of a job take it by reference and keep nothing of it.
class Job {
  public:
    Job(JobDescription description, JobControl& control)
        : description_(std::move(description)), control_(control),
          buffer_(static_cast<unsigned char*>(::operator new[](JobBufferSize, Alignment))) {}
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    const JobDescription& Description() const { return description_; }
    JobControl& Control() { return control_; }
    JobOutcome& Outcome() { return outcome_; }
    const JobOutcome& Outcome() const { return outcome_; }

    // The job's own block buffer, JobBufferSize bytes, aligned for direct I/O.
    unsigned char* Buffer() { return buffer_.get(); }

    // The paths the job works on, resolved against the folder the program started in once
    // the path checks have passed: the folder ends with '/'. Every file of the job is named
    // by one of them, or by a path the user gave at a prompt, resolved the same way: the
    // process's working directory is never changed.
    std::string source; // a split's or a verify's
    std::string target; // a merge's
    std::string folder;
    // The fragments' base name: the description's fragmentBase, else the last component of
    // `target` (a merge) or `source`. Set by the path checks too.
    std::string base;

  private:
    static constexpr std::align_val_t Alignment{4096};
    struct FreeBuffer {
        void operator()(unsigned char* p) const { ::operator delete[](p, Alignment); }
    };

    JobDescription description_;
    JobControl& control_;
    JobOutcome outcome_;
    std::unique_ptr<unsigned char, FreeBuffer> buffer_;
};

} // namespace ravelin
