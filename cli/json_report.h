// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/arguments.h"
#include "core/job/job_outcome.h"

#include <string>

namespace ravelin::cli {

// `text` as a JSON string, quotes included. Names are bytes, not always UTF-8: each byte that
// is no part of a well-formed UTF-8 character is written as \udcXX (XX the byte), the lone
// surrogate that Python's surrogateescape reads back, so that os.fsencode gives the name's very
// bytes; control characters are escaped too.
std::string JsonString(const std::string& text);

// The --json report of one job: one object on one line, ending in a line break. `status` is
// the job's exit status. The fragments are named as they stand in the set's folder.
std::string JsonReport(const Request& request, const JobOutcome& outcome, int status);

} // namespace ravelin::cli
