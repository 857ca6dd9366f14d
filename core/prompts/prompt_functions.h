// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/front_end.h"
#include "core/job/job.h"

#include <cstdint>
#include <string>

namespace ravelin {

// The three prompts of removable-disk mode. Each shows its dialog through the front end,
// blocks until the user closes it and returns the button: Default (OK, Continue, Load) or
// Other (Cancel, Ready, Cancel). `name` is read as the proposed
// name and overwritten with the name the user settled on, which is never a device name:
// the edit field's first line when the dialog closed with Default, else the path picked with
// the file picker, else the name passed in. None of them looks at a confirmed Stop; the
// callers' stop checks do. Each dialog is told the job's fragment folder.

// Before the first disk of a split (diskNumber 0, bytesLeft the source size) and each time a
// disk is full (the number of the disk just filled, the bytes still to store).
// For a source whose length is not known ahead (standard input): what is left is not told.
inline constexpr std::uint64_t UnknownBytesLeft = ~std::uint64_t{0};
PromptButton AskSplitDisk(Job& job, std::uint64_t bytesLeft, long long diskNumber,
                          std::string& name);

// After the last fragment of a split with recovery data, for each disk of recovery files:
// `first` before the first of them, else `diskNumber` is the disk just filled; `bytesLeft` is
// what the recovery files still take and `disksLeft` how many disks like the ones so far that
// is, 0 when not known. Only the folder of the name the user settles on counts: the files
// there are named by what fits the disk.
PromptButton AskRecoveryDisk(Job& job, long long diskNumber, bool first, std::uint64_t bytesLeft,
                             std::uint64_t disksLeft, std::string& name);

// Before each fragment of a merge: the bytes appended so far and the number of the fragment
// last appended (0 before the first). Other is Ready: all fragments are in.
PromptButton AskMergeDisk(Job& job, std::uint64_t bytesAppended, std::uint64_t fragmentNumber,
                          std::string& name);

// At the end of a merge with the checksum option. Other means no verification.
PromptButton AskChecksumFile(Job& job, std::string& name);

// The edit field holds at most this many characters; a longer first line is cut there.
inline constexpr std::size_t PromptNameLimit = 1023;

} // namespace ravelin
