// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/retry.h"

#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/stop_check.h"

namespace ravelin {

bool UserWantsToTryAgain(const std::string& text, const std::string& caption, unsigned style,
                         int wanted) {
    const int answer = AskUser(text, caption, style);
    return answer == wanted && !JobSettings.CancelRequested;
}

void TryAgainOrEnd(const std::string& text, const std::string& caption, unsigned style,
                   int wanted) {
    if (!UserWantsToTryAgain(text, caption, style, wanted)) EndTheJob();
}

void TellOrEnd(const std::string& text, const std::string& caption, unsigned style) {
    AskUser(text, caption, style);
    if (JobSettings.CancelRequested) EndTheJob();
}

} // namespace ravelin
