// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/operation_control.h"
#include "core/job/job_description.h"
#include "core/job/job_kinds.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ravelin {

// What a dialog holds when Split, Merge or Verify is pressed, as its boxes give it: any window
// (or the terminal's form that reads its line as the window does) fills one and lets
// ReadDialog say what job it describes.
struct DialogFields {
    std::string fileText;
    std::string folderText;
    std::string sizeText; // the size box's selected text: a number of KB, or the list's "Floppy"
    bool removeSource = false;
    bool calculateChecksums = false;
    // Go on with an interrupted job (the switch /RESUME).
    bool resume = false;
    // The question about a target left at a missing fragment offers Resume (the window's).
    bool offerResumeAfterGap = false;
    // A verify's box for a set its recovery data can mend offers Repair (the window's).
    bool offerRepair = false;
    // Recovery slices (or a percentage of the fragment count) for a split; 0: none.
    std::uint32_t recoverySlices = 0;
    bool recoveryPercent = false;
    // What the job does with output files that hold data; the window always asks.
    ExistingFiles existing = ExistingFiles::Ask;
    // A merge named by one of its fragments: that fragment's width, and whether it is exact.
    int fragmentWidth = 0;
    bool exactWidth = false;
};

// The job a dialog's fields describe, or why they describe none: what the user is told, with
// the box at fault. A split's size is read here; a merge or verify takes its size from the set.
struct DialogReading {
    JobDescription description;
    std::optional<StartRefusal> refusal;
};

DialogReading ReadDialog(const DialogFields& fields, JobKind kind);

// A window's Split, Merge or Verify: the job its fields describe started, or the refusal told,
// each as OperationControl's starts do it (a running job is asked to stop first).
StartResult StartFromDialog(OperationControl& jobs, JobKind kind, const DialogFields& fields);

} // namespace ravelin
