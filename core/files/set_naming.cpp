// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/set_naming.h"

#include <limits>

namespace ravelin {

namespace {

// Turns a fragment number into the suffix of its name, and a name back into its number. Both
// directions go through an index, the number less one plus the start, whose digits make up the
// suffix. Reading takes the suffix apart by the growth in use and then writes the number out
// again, so the writing side alone decides which names belong to the set.
constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();

// Stays at the largest value once the product no longer fits: 10 to the 20th gives that value, not
// a small wrapped one that would mislead the comparisons.
std::uint64_t Power(std::uint64_t radix, int exponent) {
    std::uint64_t p = 1;
    for (int i = 0; i < exponent; ++i)
        p = p > Most / radix ? Most : p * radix;
    return p;
}

// `value` in `digits` places of the alphabet (0-9 or a-z).
std::string Places(std::uint64_t value, int digits, bool letters) {
    const std::uint64_t radix = letters ? 26 : 10;
    std::string text(static_cast<std::size_t>(digits), letters ? 'a' : '0');
    // Fills from the right and leaves leading places at zero: 27 in three letters is "abb". Digits
    // beyond the places are dropped, so the caller widens first.
    for (int i = digits - 1; i >= 0 && value > 0; --i) {
        text[static_cast<std::size_t>(i)] =
            static_cast<char>((letters ? 'a' : '0') + value % radix);
        value /= radix;
    }
    return text;
}

std::optional<std::uint64_t> ValueOf(const std::string& text, bool letters) {
    const std::uint64_t radix = letters ? 26 : 10;
    std::uint64_t value = 0;
    for (const char c : text) {
        const bool ok = letters ? c >= 'a' && c <= 'z' : c >= '0' && c <= '9';
        // Keeping back 25, the largest digit of either alphabet, means the next multiplication and
        // addition cannot wrap.
        if (!ok || value > (Most - 25) / radix) return std::nullopt;
        value = value * radix + static_cast<std::uint64_t>(c - (letters ? 'a' : '0'));
    }
    return value;
}

} // namespace

std::string SetNaming::Suffix(std::uint64_t number) const {
    const bool letters = kind == Kind::Alphabetic;
    const std::uint64_t radix = letters ? 26 : 10;
    // The number must be at least 1; with start 0, fragment 1 has index 0.
    std::uint64_t index = number - 1 + static_cast<std::uint64_t>(start);
    if (growth == Growth::Full) {
        if (!letters) {
            std::string text = std::to_string(index);
            if (static_cast<int>(text.size()) < width)
                text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
            return text;
        }
        int digits = width;
        // At width 2, index 675 is "zz" and 676 needs a third place: "baa".
        while (index >= Power(radix, digits))
            ++digits;
        return Places(index, digits, true);
    }
    // coreutils: every suffix whose first place is not the alphabet's last; after them the
    // last character joins the prefix and the suffixes are one place wider.
    std::string prefix;
    int digits = width;
    for (;;) {
        // Counts the suffixes of this width that do not begin with the last character. At width 2,
        // numeric, that is 90: index 89 is "89", while 90 leaves 0 with prefix "9" and three
        // places, so "9000".
        const std::uint64_t level = (radix - 1) * Power(radix, digits - 1);
        if (index < level) break;
        index -= level;
        prefix += letters ? 'z' : '9';
        ++digits;
    }
    return prefix + Places(index, digits, letters);
}

std::optional<std::uint64_t> SetNaming::NumberOf(const std::string& base,
                                                 const std::string& name) const {
    if (name.size() <= base.size() + 1 || name.compare(0, base.size() + 1, base + ".") != 0)
        return std::nullopt;
    const std::string suffix = name.substr(base.size() + 1);
    // The set's own records are never fragments, whatever letters the naming takes.
    if (suffix == "tal" || suffix == "partial" || suffix == "sha256" || suffix == "crc" ||
        suffix == "sfv" || suffix == "md5" || suffix == "sha1" || suffix == "sha512")
        return std::nullopt;
    const bool letters = kind == Kind::Alphabetic;
    const std::uint64_t radix = letters ? 26 : 10;
    if (static_cast<int>(suffix.size()) < width) return std::nullopt;
    std::uint64_t index = 0;
    if (growth == Growth::Full) {
        const std::optional<std::uint64_t> value = ValueOf(suffix, letters);
        if (!value) return std::nullopt;
        // Wider than the width only where the narrower suffixes have run out.
        if (static_cast<int>(suffix.size()) > width &&
            *value < Power(radix, static_cast<int>(suffix.size()) - 1))
            return std::nullopt;
        index = *value;
    } else {
        const char last = letters ? 'z' : '9';
        const std::size_t grown = suffix.size() - static_cast<std::size_t>(width);
        // The prefix counts the growths, and each adds one place to the suffix after it.
        if (grown % 2 != 0) return std::nullopt;
        const std::size_t levels = grown / 2;
        for (std::size_t i = 0; i < levels; ++i)
            if (suffix[i] != last) return std::nullopt;
        const std::string rest = suffix.substr(levels);
        // A last character here belongs to a growth: at width 2, "90" is no name, as "9000"
        // follows "89".
        if (rest.empty() || rest[0] == last) return std::nullopt;
        const std::optional<std::uint64_t> value = ValueOf(rest, letters);
        if (!value) return std::nullopt;
        // Adds back the levels Suffix took off: "9000" at width 2 is 90 plus 0, so fragment 91
        // when the start is 0.
        for (std::size_t i = 0; i < levels; ++i)
            index += (radix - 1) * Power(radix, width + static_cast<int>(i) - 1);
        index += *value;
    }
    // With start 1, a suffix of zeros comes before the first fragment; the subtraction below would
    // wrap.
    if (index < static_cast<std::uint64_t>(start)) return std::nullopt;
    const std::uint64_t number = index - static_cast<std::uint64_t>(start) + 1;
    // Only the exact spelling that Suffix writes counts, so no two names share a number.
    if (Suffix(number) != suffix) return std::nullopt;
    return number;
}

} // namespace ravelin
