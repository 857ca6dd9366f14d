// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

namespace ravelin::cli {

// What the terminal's status line can show of a running job, each field whole or empty.
struct ProgressFields {
    std::string percent; // "57%"
    std::string done;    // "234.5 MiB of 1.2 GiB"
    std::string speed;   // "23.4 MiB/s"
    std::string left;    // "0:42 left"
    std::string status;  // what the job says it does: "Current fragment 3 of 10"
};

// The status text of the window's status lines as a field of the terminal's line: its lines
// joined and its blanks folded, without the lines that count in KB, whose figures the line
// shows from the byte counts in the units of the speed.
std::string StatusField(const std::string& status);

// The fields in the order above, two blanks apart, in fewer than `width` columns: where they do
// not fit, whole fields are left out, the least needed first (the status, then what is done,
// the speed, the time left, the percentage), so that no figure is ever cut.
std::string ProgressLine(const ProgressFields& fields, std::size_t width);

} // namespace ravelin::cli
