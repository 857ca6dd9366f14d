// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/message_style.h"

#include <string>

namespace ravelin {

class Job;

// The only way a job puts a message box to the user. Waits while a Stop or Quit confirmation
// is open; once a Stop has been confirmed it shows nothing and returns Answer::Stopped, every
// time, until the worker ends. A box with the stop icon that is not answered by trying again
// marks the job's outcome as having given up on an error, and its text joins the outcome's
// problems.
Answer AskUser(Job& job, const std::string& text, const std::string& caption, BoxStyle style);

// A job that ends before its end says what it left where (`text`, made with Format), and
// whether the same job run again goes on from there: into its outcome, and to the front end
// at once, which says it when the job has ended, in its own words for how to go on.
void LeaveBehind(Job& job, const std::string& text, bool resumable);

// printf-style formatting into a string, for the jobs' messages. The English template is also
// the mark by which the translation tools find the text; the thread keeps how its latest texts
// were made, for a window that translates them (MakingOf in front_end.h). A string value
// goes in with its control characters escaped (as ShownName does), but for the tab and line
// break that lay out the texts passed in as values: nothing a name holds can steer a terminal.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A name read from outside (a manifest's line, a folder's listing, a record) as a message shows
// it: every control character, tab and line break included, written as an escape (\n, \t,
// \r, \e, else \xHH), so that it shows on one line and nothing in it reaches the terminal as
// a control sequence.
std::string ShownName(const std::string& name);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Marks an English text without values that a window shows translated; the text itself is
// unchanged, and the terminal front end shows it as it is.
constexpr const char* English(const char* text) {
    return text;
}

inline const std::string ErrorCaption = English("Error  - Ravelin");

} // namespace ravelin
