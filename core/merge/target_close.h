// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// The target's close failed, which is where NFS and FUSE tell of a write that did not reach
// the disk: the write-error box of the target, then the end of the job, which is no success.
[[noreturn]] void FailedTargetClose(Job& job, int error);

} // namespace ravelin
