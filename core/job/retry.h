// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message_style.h"

#include <string>

namespace ravelin {

class Job;

// The question after a failure that may be tried again, through AskUser. True when the user
// pressed `wanted` and no Stop was confirmed while the box was open: a Stop always wins over
// the button that closed its box.
bool UserWantsToTryAgain(Job& job, const std::string& text, const std::string& caption,
                         BoxStyle style, Answer wanted);

// The same question where the job cannot go on without the retry: ends the job unless the
// user wants to try again.
void TryAgainOrEnd(Job& job, const std::string& text, const std::string& caption, BoxStyle style,
                   Answer wanted);

// A box that only tells of a failure the job goes on after: a Stop confirmed while it was
// open ends the job.
void TellOrEnd(Job& job, const std::string& text, const std::string& caption, BoxStyle style);

} // namespace ravelin
