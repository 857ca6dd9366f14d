// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/fragment_record.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace ravelin {

namespace {
// Turns the fragments of an unfinished job into lines of text and back, so that a later job can go
// on from them. FragmentRecordLine writes a line, ParseFragmentRecordLines reads such lines up to
// the first bad one, and TakeUpSums makes the start of the pair list and the hash pipeline from
// the result. The functions share no state; what ties them is the order of the words and the
// lowercase hex digits, which writer and reader must keep alike.
std::string Hex32(std::uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08" PRIx32, value);
    return text;
}

bool IsHex(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}
} // namespace

// The parser splits at blanks, so `wholeState` must be a single word without any.
std::string FragmentRecordLine(std::uint64_t number, const RecordedFragment& fragment) {
    std::string line = "fragment " + std::to_string(number) + " " + std::to_string(fragment.length);
    if (fragment.sums || fragment.pairOnly)
        line += " " + Hex32(fragment.pair.xorWord) + " " + Hex32(fragment.pair.diffSum);
    if (fragment.sums) line += " " + ToHex(fragment.sha) + " " + fragment.wholeState;
    return line;
}

// A bad line ends the run but is no error: of fragments numbered 1, 2, 4 the first two are
// returned.
std::vector<RecordedFragment> ParseFragmentRecordLines(const std::vector<std::string>& lines,
                                                       std::size_t from, bool sums) {
    std::vector<RecordedFragment> fragments;
    for (std::size_t i = from; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string word, xorWord, diffSum, sha, state;
        std::uint64_t number = 0;
        RecordedFragment fragment;
        if (!(in >> word) || word != "fragment" || !ReadPlainNumber(in, number) ||
            !ReadPlainNumber(in, fragment.length) || number != fragments.size() + 1)
            break;
        if (in >> xorWord >> diffSum) {
            // Eight hex digits exactly, so std::stoul below can neither throw nor exceed 32 bits.
            if (!IsHex(xorWord, 8) || !IsHex(diffSum, 8)) break;
            fragment.pair = {static_cast<std::uint32_t>(std::stoul(xorWord, nullptr, 16)),
                             static_cast<std::uint32_t>(std::stoul(diffSum, nullptr, 16))};
            if (in >> sha >> state) {
                // The state is tried on a temporary hasher, so one that cannot be resumed ends the
                // run here and not in the middle of the resumed job.
                if (!FromHex(sha, fragment.sha) || !Sha256().Resume(state)) break;
                fragment.wholeState = state;
                fragment.sums = true;
            } else {
                fragment.pairOnly = true;
            }
        }
        if (sums && !fragment.sums) break;
        fragments.push_back(std::move(fragment));
    }
    return fragments;
}

bool ReadPlainNumber(std::istream& in, std::uint64_t& number) {
    std::string word;
    if (!(in >> word) || word.empty() || word.size() > 20) return false;
    number = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return false;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checked before multiplying. At 1844674407370955161 a further 5 gives exactly UINT64_MAX
        // and passes; a 6 is refused.
        if (number > (UINT64_MAX - digit) / 10) return false;
        number = number * 10 + digit;
    }
    return true;
}

std::string NameAsHex(const std::string& name) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a byte such as 0xE9 would be negative as a signed char and index
    // outside Digits.
    for (const unsigned char c : name) {
        out += Digits[c >> 4];
        out += Digits[c & 15];
    }
    return out;
}

// Accepts lowercase digits only, as NameAsHex writes them. After a false, `name` may hold a
// decoded beginning.
bool NameFromHex(const std::string& hex, std::string& name) {
    if (hex.size() % 2 != 0) return false;
    name.clear();
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        name += static_cast<char>(high * 16 + low);
    }
    return true;
}

HashPipeline::Start TakeUpSums(const std::vector<RecordedFragment>& fragments, std::uint64_t count,
                               FragmentSumList& pairs) {
    HashPipeline::Start start;
    for (std::uint64_t n = 1; n <= count; ++n) {
        const RecordedFragment& f = fragments[static_cast<std::size_t>(n - 1)];
        pairs.Add(f.pair);
        start.fragments.push_back(f.sha);
    }
    // Each state already covers all the fragments before it, so the last one's is enough. A
    // `count` of 0 would index out of range here.
    start.wholeState = fragments[static_cast<std::size_t>(count - 1)].wholeState;
    return start;
}

} // namespace ravelin
