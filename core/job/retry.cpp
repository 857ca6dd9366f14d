// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/retry.h"

#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"

namespace ravelin {

bool UserWantsToTryAgain(Job& job, const std::string& text, const std::string& caption,
                         BoxStyle style, Answer wanted) {
    const Answer answer = AskUser(job, text, caption, style);
    return answer == wanted && !job.Control().cancelRequested;
}

void TryAgainOrEnd(Job& job, const std::string& text, const std::string& caption, BoxStyle style,
                   Answer wanted) {
    if (!UserWantsToTryAgain(job, text, caption, style, wanted)) EndTheJob();
}

void TellOrEnd(Job& job, const std::string& text, const std::string& caption, BoxStyle style) {
    AskUser(job, text, caption, style);
    if (job.Control().cancelRequested) EndTheJob();
}

} // namespace ravelin
