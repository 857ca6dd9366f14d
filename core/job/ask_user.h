// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message.h"
#include "core/job/message_style.h"

#include <string>

namespace ravelin {

class Job;

// The only way a job puts a message box to the user. Waits while a Stop or Quit confirmation
// is open; once a Stop has been confirmed it shows nothing and returns Answer::Stopped, every
// time, until the worker ends. A box with the stop icon that is not answered by trying again
// marks the job's outcome as having given up on an error, and its English text joins the
// outcome's problems.
Answer AskUser(Job& job, const Message& text, const Message& caption, BoxStyle style);

// A job that ends before its end says what it left where (`text`), and whether the same job
// run again goes on from there: into its outcome (in English), and to the front end at once,
// which says it when the job has ended, in its own words for how to go on.
void LeaveBehind(Job& job, const Message& text, bool resumable);

inline const Message ErrorCaption = English("Error  - Ravelin");

} // namespace ravelin
