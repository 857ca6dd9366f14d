// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Thrown to end a job from any depth of a worker; caught only by RunWorker, so that the
// job's files close on the way out and its outcome is handed back exactly once. Only where no
// value can carry the end up: a merge's removal asked about inside the block loop's watcher.
struct EndJob {};

[[noreturn]] void EndTheJob();

// The job has reached its normal end; what it told on the way stays in its outcome.
void MarkNormalEnd(Job& job);

} // namespace ravelin
