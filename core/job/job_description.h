// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_kinds.h"

#include <cstdint>
#include <string>

namespace ravelin {

// The name that stands for standard input as a split's source, and for standard output as a
// merge's target, as it does for cat and split.
inline constexpr const char* StandardStreamName = "-";

// What a job does with an output file (a fragment, the checksum file, a merge's target) that
// already holds data: ask as the window does, replace it without asking, or keep it and end
// the job, before anything is written where the set can be told in advance.
enum class ExistingFiles { Ask, Replace, Keep };

// Everything a worker needs to know of its job, built by a front end from its fields and
// handed over by value: the worker never looks anywhere else for what to do.
struct JobDescription {
    JobKind kind = JobKind::Split;
    // Removable disks swapped in the drive mounted at `folder`, in place of one folder.
    bool removableDisks = false;
    // Split: the file to cut. Verify (and the repair after it): names the set.
    std::string source;
    // Merge: the file to restore (StandardStreamName for standard output).
    std::string target;
    // The fragment folder, or the drive's mount point. As typed: the job resolves it against
    // the folder the program started in, and adds the closing '/'.
    std::string folder;
    // The fragments' base name when it differs from the last component of `target` (a merge
    // into a file of another name) or `source`; empty otherwise.
    std::string fragmentBase;
    // A merge named by one of its fragments: the width of that fragment's number, which the
    // set's must have (exactly, when it was written with a leading zero; else at most). 0: any.
    int fragmentWidth = 0;
    bool exactWidth = false;
    // The source (a split) or the target (a merge) is standard input or output, which only a
    // command line can name: a file called "-" typed in the window stays a file.
    bool standardStream = false;
    // A split: the digits of every fragment number (a larger number is written in full); 0
    // lets the split choose them.
    int digits = 0;
    // In bytes; 0 in removable-disk mode and for a merge or verify, which take it from the set.
    std::uint64_t fragmentSize = 0;
    // Split: remove the source once the set is complete. Merge: remove each fragment once the
    // target holds it.
    bool removeInputs = false;
    // Go on with the interrupted job whose files are there, keeping what can be proven.
    bool resume = false;
    // Merge: a target that a merge left at a missing fragment is asked about as an interrupted
    // merge's is, with Resume as a third answer. The window does it, having no --resume of its
    // own; the terminal keeps --resume for it, and asks whether to try creating the target again.
    bool offerResumeAfterGap = false;
    // Write the checksum file and the SHA-256 manifest (split), or check against them.
    bool checksums = false;
    // Split: recovery data beside the set (NAME.par2, NAME.volXX+YY.par2) from which any this
    // many lost or damaged fragments can be rebuilt; with recoveryPercent, that percentage of
    // the fragment count, rounded up. Implies checksums.
    std::uint32_t recoverySlices = 0;
    bool recoveryPercent = false;
    ExistingFiles existing = ExistingFiles::Ask;
    // Verify: a set that its recovery data can mend is told with Repair beside OK, which goes
    // on to the repair of the set (the window's). The terminal has a repair command of its own,
    // which its verify points to.
    bool offerRepair = false;
    // Merge and verify from a folder: small fragments read in batches where the kernel allows it.
    // Off, every fragment is read the plain way, with the same results (the tests of that way).
    bool batchedReads = true;
};

// The file the job is about: a merge's target, else the source.
inline const std::string& NamedFile(const JobDescription& description) {
    return description.target.empty() ? description.source : description.target;
}

} // namespace ravelin
