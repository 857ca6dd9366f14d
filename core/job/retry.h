// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message.h"
#include "core/job/message_style.h"

#include <string>

namespace ravelin {

class Job;

// The question after a failure that may be tried again, through AskUser. True when the user
// pressed `wanted` and no Stop was confirmed while the box was open: a Stop always wins over
// the button that closed its box.
bool UserWantsToTryAgain(Job& job, const Message& text, const Message& caption, BoxStyle style,
                         Answer wanted);

} // namespace ravelin
