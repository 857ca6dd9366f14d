// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/operation_control.h"

namespace ravelin {

// Blocks SIGTERM and SIGHUP in the calling thread and every thread started after it, so that
// they arrive only where WatchEndingSignals reads them. Call first thing in main.
void BlockEndingSignals();

// SIGTERM and SIGHUP (a logout, the session ending) end the program as a confirmed Stop would
// end its job: nobody is asked, a question that is open is answered with its give-up button,
// the job ends at its next stop check and leaves what it wrote marked as it is, and then the
// program ends with 128 + the signal. Without a job it ends at once. Window thread.
void WatchEndingSignals(OperationControl& jobs);

} // namespace ravelin
