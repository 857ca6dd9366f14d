// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/ask_user.h"

#include "core/job/job.h"
#include "core/job/window_side.h"

#include <cstdarg>
#include <cstdio>

namespace ravelin {

int AskUser(Job& job, const std::string& text, const std::string& caption, unsigned style) {
    if (job.Control().PauseAndCheckStop()) return PromptCancelled;
    const int answer = Window().ShowMessage(text, caption, style);
    if (IconOf(style) == BoxIcon::Stop) {
        job.Outcome().problems.push_back(text);
        if (!IsTryAgain(style, answer)) job.Outcome().gaveUpOnError = true;
    }
    return answer;
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

} // namespace ravelin
