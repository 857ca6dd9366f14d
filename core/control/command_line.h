// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_kinds.h"

#include <cstdint>
#include <string>

namespace ravelin {

// What the program's command line asks for, as both front ends take it.
struct CommandLine {
    std::string file;
    std::string folder;
    std::uint64_t sizeKB = 0;   // the size argument's leading number; 0 when it has none
    bool floppy = false;        // the size argument is FLOPPY
    bool remove = false;        // /MOVE
    bool checksums = false;     // /TEST
    bool resume = false;        // /RESUME: go on with an interrupted job
    bool quit = false;          // /QUIT
    std::uint32_t recovery = 0; // /RECOVERY:K, or /RECOVERY:K% with recoveryPercent
    bool recoveryPercent = false;
    AutoStart autoStart = AutoStart::None;
    // The first argument from the fourth on that begins with '/' and is none of the switches,
    // as given; empty when there is none. A mistyped switch must not let a job run without
    // what it asked for.
    std::string badSwitch;
};

// Reads FILE FOLDER SIZE SWITCHES... with SIZE a number of KB or FLOPPY, and the switches
// /MOVE, /TEST, /QUIT, /SPLIT, /MERGE, /VERIFY in any letter case from the fourth argument on.
CommandLine ReadCommandLine(int argc, const char* const* argv);

// K or K% (of the fragment count) for the recovery data: 1 to 65535 slices, or 1 to 100
// percent. False for anything else.
bool ReadRecoveryCount(const std::string& text, std::uint32_t& count, bool& percent);

// The size text the dialog shows after the unattended start copies the command line in:
// "Floppy" in removable-disk mode, the KB number when above 0, else empty.
std::string SizeTextFromCommandLine(const CommandLine& line);

// A leading unsigned decimal number, as "%u" reads it: white space skipped, reading stops at
// the first non-digit, no number gives 0. A number beyond 32 bits gives 0 as well, so that a
// size too large to mean anything is refused instead of wrapping.
std::uint64_t ReadLeadingUnsigned(const std::string& text);

} // namespace ravelin
