// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job.h"
#include "core/job/stop_check.h"

namespace ravelin {

// A worker body: the job itself, without the ending that RunWorker adds.
using JobBody = void (*)(Job&);

// Runs one job to its end on the calling thread and hands back how it ended: the body, made
// with a Job of its own from `description` and sharing `control` with the window thread. A
// job ended by EndTheJob or by an early return is Stopped when a Stop was confirmed, else
// Failed. An out-of-memory failure ends the job with its message instead of the process.
// Afterwards `control` holds no descriptor and no confirmed Stop. The front ends run it on a
// thread of their own; tests call it directly.
JobOutcome RunWorker(JobBody body, JobDescription description, JobControl& control);

} // namespace ravelin
