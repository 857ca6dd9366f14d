// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/size_argument.h"

#include <cctype>

namespace ravelin::cli {

namespace {

// Turns a typed fragment size into whole KiB, or into a refusal with its reason. ParseSizeArgument
// lowers the text, tries the named sizes, then splits it into leading digits and a unit and
// multiplies them under a limit. The messages quote the text as typed, not the lowered copy.
// EqualPartKiB finds a size the other way, from a file's length and a count of parts.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The bytes in one unit, or 0 for a unit that is none of ours.
std::uint64_t UnitBytes(const std::string& unit) {
    static const char Letters[] = "kmgt";
    if (unit.empty()) return 1;
    for (int power = 1; power <= 4; ++power) {
        if (unit[0] != Letters[power - 1]) continue;
        const std::string rest = unit.substr(1);
        // A base of 0 makes the product 0, which refuses units such as "kx", while "k" and "kib"
        // give 1024 and "kb" 1000.
        const std::uint64_t base = rest == "" || rest == "ib" ? 1024 : rest == "b" ? 1000 : 0;
        std::uint64_t bytes = 1;
        for (int i = 0; i < power; ++i)
            bytes *= base;
        return bytes;
    }
    return 0;
}

// The named sizes, in KiB; 0 for a word that names none.
std::uint64_t PresetKiB(const std::string& word) {
    if (word == "fat32") return Fat32SizeKiB;
    if (word == "cd") return CdSizeKiB;
    if (word == "dvd") return DvdSizeKiB;
    if (word == "bd") return BdSizeKiB;
    return 0;
}

SizeArgument Refused(const std::string& why) {
    SizeArgument result;
    result.error = why;
    return result;
}

} // namespace

SizeArgument ParseSizeArgument(const std::string& text) {
    const std::string word = Lower(text);
    const std::string quoted = "'" + text + "'";
    SizeArgument result;
    if (word == "floppy") {
        result.ok = result.floppy = true;
        return result;
    }
    if (const std::uint64_t preset = PresetKiB(word); preset != 0) {
        result.ok = true;
        result.kib = preset;
        return result;
    }
    std::size_t digits = 0;
    while (digits < word.size() && std::isdigit(static_cast<unsigned char>(word[digits])))
        ++digits;
    if (digits == 0 || (digits < word.size() && word[digits] == '.'))
        return Refused("invalid size " + quoted +
                       ": a whole number with an optional unit "
                       "(K, M, G, T, KB, MB, GB) expected");
    const std::uint64_t unit = UnitBytes(word.substr(digits));
    if (unit == 0)
        return Refused("invalid size " + quoted + ": unknown unit '" + text.substr(digits) + "'");
    // Counted in KiB from the start, so that no size the jobs can take overflows on the way.
    constexpr std::uint64_t Limit = MaxSizeKiB * 1024;
    std::uint64_t number = 0;
    bool tooLarge = false;
    for (std::size_t i = 0; i < digits && !tooLarge; ++i) {
        number = number * 10 + static_cast<unsigned>(word[i] - '0');
        // Tested after each digit, so number is at most Limit before the next times ten and 64
        // bits cannot overflow, however many digits come.
        tooLarge = number > Limit;
    }
    // Divides instead of multiplying: for 4T, Limit / 4 falls just below 2^40, so it is refused,
    // while 3T passes. Zero skips the division and is refused below as too small.
    tooLarge = tooLarge || (number != 0 && unit > Limit / number);
    if (tooLarge)
        return Refused("size " + quoted + " too large: at most " + std::to_string(MaxSizeKiB) +
                       "K");
    const std::uint64_t bytes = number * unit;
    if (bytes < 1024) return Refused("size " + quoted + " too small: at least 1K");
    result.ok = true;
    // 25MB is 25000000 bytes and gives 24414 KiB, or 24999936 bytes.
    result.kib = bytes / 1024;
    if (bytes % 1024 != 0)
        result.note = "note: size " + quoted + " (" + std::to_string(bytes) +
                      " bytes) rounded down to whole KiB: " + std::to_string(result.kib) + "K (" +
                      std::to_string(result.kib * 1024) + " bytes) in each fragment";
    return result;
}

// The count must not be 0. For 10000 bytes in 3 parts, 3334 bytes each round up to 4 KiB; 3 KiB
// would need a fourth part.
std::uint64_t EqualPartKiB(std::uint64_t length, std::uint64_t count) {
    // ceil(length / (count * 1024)) without the product's overflow.
    const std::uint64_t perPart = length / count + (length % count != 0);
    return perPart / 1024 + (perPart % 1024 != 0);
}

} // namespace ravelin::cli
