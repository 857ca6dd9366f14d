// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/command_line.h"

#include "core/files/path_checks.h"

#include <cctype>
#include <limits>

namespace ravelin {

// Stops at the first character that is not a digit, so "1440KB" gives 1440, while "-5" and an
// empty text give 0.
std::uint64_t ReadLeadingUnsigned(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow first: 4294967295 is
        // returned, 4294967296 gives 0.
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return value;
}

CommandLine ReadCommandLine(int argc, const char* const* argv) {
    CommandLine line;
    if (argc > 1) line.file = argv[1];
    if (argc > 2) line.folder = argv[2];
    if (argc > 3) {
        const std::string size = UpperCaseCopy(argv[3]);
        line.sizeKB = ReadLeadingUnsigned(size);
        // A size of 0 can also come from "0" or a number that is too large, so the word itself is
        // compared; it is already in upper case.
        if (line.sizeKB == 0 && size == "FLOPPY") line.floppy = true;
    }
    // Of /SPLIT, /MERGE and /VERIFY the last one given wins. A /RECOVERY: whose count is refused
    // falls through to the last branch and is kept as the bad switch.
    for (int i = 4; i < argc; ++i) {
        const std::string word = UpperCaseCopy(argv[i]);
        if (word == "/MOVE")
            line.remove = true;
        else if (word == "/RESUME")
            line.resume = true;
        else if (word == "/TEST")
            line.checksums = true;
        else if (word == "/QUIT")
            line.quit = true;
        else if (word == "/SPLIT")
            line.autoStart = AutoStart::Split;
        else if (word == "/MERGE")
            line.autoStart = AutoStart::Merge;
        else if (word == "/VERIFY")
            line.autoStart = AutoStart::Verify;
        else if (word.rfind("/RECOVERY:", 0) == 0 &&
                 ReadRecoveryCount(word.substr(10), line.recovery, line.recoveryPercent))
            continue;
        else if (!word.empty() && word[0] == '/' && line.badSwitch.empty())
            line.badSwitch = argv[i];
    }
    return line;
}

bool ReadRecoveryCount(const std::string& text, std::uint32_t& count, bool& percent) {
    std::string digits = text;
    percent = !digits.empty() && digits.back() == '%';
    if (percent) digits.pop_back();
    // At most five digits and nothing else get through, so std::stoul cannot throw. Leading zeros
    // count towards the five.
    if (digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(digits);
    // "100%" passes and "101%" is refused, while a plain "101" is a valid count.
    if (value == 0 || value > (percent ? 100u : 65535u)) return false;
    count = static_cast<std::uint32_t>(value);
    return true;
}

std::string SizeTextFromCommandLine(const CommandLine& line) {
    // OperationControl compares the size text with exactly this spelling.
    if (line.floppy) return "Floppy";
    if (line.sizeKB != 0) return std::to_string(line.sizeKB);
    return {};
}

} // namespace ravelin
