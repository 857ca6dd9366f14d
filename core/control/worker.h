// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/stop_check.h"

namespace ravelin {

// A worker body: the job itself, without the ending that RunWorker adds.
using JobBody = void (*)();

// Runs a job to its end on the calling thread: the body, then clearing CancelRequested and
// FinishOperation. An out-of-memory failure ends the job with its message instead of the
// process. The front ends run it on a thread of its own; tests call it directly.
void RunWorker(JobBody body);

} // namespace ravelin
