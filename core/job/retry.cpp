// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/retry.h"

#include "core/job/ask_user.h"
#include "core/job/job.h"

namespace ravelin {

// Asks first and reads cancelRequested only once AskUser has returned, because a Stop can be
// confirmed while the box is still open.
bool UserWantsToTryAgain(Job& job, const Message& text, const Message& caption, BoxStyle style,
                         Answer wanted) {
    const Answer answer = AskUser(job, text, caption, style);
    return answer == wanted && !job.Control().cancelRequested;
}

} // namespace ravelin
