// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/ask_user.h"

#include "core/job/front_end.h"
#include "core/job/job.h"

namespace ravelin {

Answer AskUser(Job& job, const Message& text, const Message& caption, BoxStyle style) {
    if (job.Control().PauseAndCheckStop()) return Answer::Stopped;
    const Answer answer = Window().ShowMessage(text, caption, style);
    if (IconOf(style) == BoxIcon::Stop) {
        job.Outcome().problems.push_back(text.Text());
        if (!IsTryAgain(style, answer)) job.Outcome().gaveUpOnError = true;
    }
    return answer;
}

void LeaveBehind(Job& job, const Message& text, bool resumable) {
    job.Outcome().summary = text.Text();
    job.Outcome().resumable = resumable;
    Window().LeftBehind(text, resumable);
}

} // namespace ravelin
