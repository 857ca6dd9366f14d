// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Thrown to end a job from any depth of a worker; caught only by RunWorker, so that the
// job's files close on the way out and FinishOperation runs exactly once.
struct EndJob {};

[[noreturn]] void EndTheJob();

// Waits while a confirmation is open; then ends the job if a Stop has been confirmed.
void StopCheck();

// The merges' pause at the start of a fragment: looks at CancelRequested only after a wait.
void PauseIfConfirming();

// Marks that the job has reached its normal end (for the terminal front end's exit status).
void MarkNormalEnd();

} // namespace ravelin
