// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress_line.h"

#include "cli/message_line.h"

#include <array>

namespace ravelin::cli {

namespace {

// Columns on the terminal: every byte but UTF-8's continuation bytes starts a character.
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (char c : text)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

} // namespace

std::string StatusField(const std::string& status) {
    std::string kept;
    std::size_t start = 0;
    while (start <= status.size()) {
        std::size_t end = status.find('\n', start);
        if (end == std::string::npos) end = status.size();
        const std::string line = status.substr(start, end - start);
        if (line.find(" KB") == std::string::npos) kept += line + " ";
        start = end + 1;
    }
    return OneLine(kept);
}

std::string ProgressLine(const ProgressFields& fields, std::size_t width) {
    // In the order shown; `dropOrder` lists them as they go when the line is too long.
    const std::array<const std::string*, 5> shown = {&fields.percent, &fields.done, &fields.speed,
                                                     &fields.left, &fields.status};
    constexpr std::array<std::size_t, 5> dropOrder = {4, 1, 2, 3, 0};
    std::array<bool, 5> keep{};
    for (std::size_t i = 0; i < shown.size(); ++i)
        keep[i] = !shown[i]->empty();
    for (std::size_t dropped = 0;; ++dropped) {
        std::string line;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (keep[i]) line += (line.empty() ? "" : "  ") + *shown[i];
        // The last column is left free: a line that fills it wraps on many terminals.
        if (Columns(line) < width || dropped == dropOrder.size()) return line;
        keep[dropOrder[dropped]] = false;
    }
}

} // namespace ravelin::cli
