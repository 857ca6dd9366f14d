// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/message_line.h"

namespace ravelin::cli {

// Folds blanks while copying, dropping one that comes first or follows another, so at most one
// trailing blank is left to strip; all-blank text gives "".
std::string OneLine(const std::string& text) {
    std::string line;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (blank && (line.empty() || line.back() == ' ')) continue;
        line += blank ? ' ' : c;
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

} // namespace ravelin::cli
