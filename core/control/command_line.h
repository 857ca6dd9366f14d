// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin {

// Reads the command line into JobSettings, as both front ends take it:
// FILE FOLDER SIZE SWITCHES... with SIZE a number of KB or FLOPPY, and the switches /MOVE,
// /TEST, /QUIT, /SPLIT, /MERGE in any letter case from the fourth argument on. Returns the
// first argument from the fourth on that begins with '/' and is none of them, as given (empty
// when there is none): a mistyped switch must not let a job run without what it asked for.
std::string ReadCommandLine(int argc, const char* const* argv);

// A leading unsigned decimal number, as "%u" reads it: white space skipped, reading stops at
// the first non-digit, no number gives 0. A number beyond 32 bits gives 0 as well, so that a
// size too large to mean anything is refused instead of wrapping.
std::uint64_t ReadLeadingUnsigned(const std::string& text);

} // namespace ravelin
