// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message_style.h"

#include <string>

namespace ravelin {

// The only way a job puts a message box to the user. Waits while a Stop or Quit confirmation
// is open; once a Stop has been confirmed it shows nothing and returns PromptCancelled, every
// time, until the worker ends.
int AskUser(const std::string& text, const std::string& caption, unsigned style);

// printf-style formatting into a string, for the jobs' messages.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline const std::string ErrorCaption = "Error  - Ravelin";

} // namespace ravelin
