// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/confirmation_gate.h"
#include "core/job/job_kinds.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace ravelin {

// What a job does with an output file (a fragment, the checksum file, a merge's target) that
// already holds data: ask as the window does, replace it without asking, or keep it and end
// the job, before anything is written where the set can be told in advance.
enum class ExistingFiles { Ask, Replace, Keep };

// The one job record of the process. Only one job runs at a time; the front end fills the
// job's fields before it starts a worker, and the worker reads them.
struct JobRecord {
    std::string SourcePath;     // file to split; in a merge the file to restore
    std::string FragmentFolder; // ends with '/' after the path checks
    // KB until a split starts, bytes from then on; a merge from a folder overwrites it with
    // the length of fragment 1. 64-bit so that files of 4 GiB and more are cut correctly.
    std::uint64_t FragmentSize = 0;
    bool FloppyMode = false;
    bool RemoveSource = false;
    bool CalculateChecksums = false;
    bool QuitWhenDone = false;
    AutoStart AutoStartMode = AutoStart::None;
    Direction JobDirection = Direction::Split;
    ExistingFiles ExistingOutput = ExistingFiles::Ask;
    // The fragments' base name when it differs from the last component of SourcePath (a merge
    // into a file of another name); empty otherwise.
    std::string FragmentBase;

    // Shared between the window thread and the worker.
    std::atomic<bool> OperationRunning{false};
    std::atomic<bool> ConfirmationOpen{false};
    std::atomic<bool> CancelRequested{false};
    ConfirmationGate ResumeEvent;

    // Mirrors of the running job's descriptors, so that a confirmed Quit can close the output.
    std::atomic<int> InputHandle{-1};
    std::atomic<int> OutputHandle{-1};

    // How the job ended, for the terminal front end's exit status. Reset when a job starts.
    std::atomic<bool> ReachedNormalEnd{false};
    std::atomic<bool> GaveUpOnError{false};
    // The split found the source no larger than one fragment and wrote nothing.
    std::atomic<bool> NothingToDo{false};
};

extern JobRecord JobSettings;

// The working directory the program started in; relative paths typed by the user resolve
// against it, whatever folder a job has entered since.
extern std::string StartDirectory;

// Returns the path made absolute against StartDirectory; an empty path stays empty.
std::string ResolveAgainstStart(const std::string& path);

} // namespace ravelin
