// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json_report.h"

#include "cli/message_line.h"
#include "core/files/file_kind.h"
#include "core/merge/fragment_set.h"

#include <algorithm>
#include <cstdio>

namespace ravelin::cli {

namespace {

// The length of the well-formed UTF-8 character at `at`, or 0 when the byte there starts none:
// no overlong form, no surrogate, nothing above U+10FFFF.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // An index past the end reads as 0, which none of the continuation ranges accepts, so a
    // character cut off at the end of the text gives 0 without a read beyond it.
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned lead = byte(at);
    const auto follows = [&](std::size_t i, unsigned low, unsigned high) {
        return byte(i) >= low && byte(i) <= high;
    };
    if (lead < 0x80) return 1;
    // Lead bytes C0 and C1 could only begin overlong forms, and 80 to BF only continue a
    // character; both fall through to the last return.
    if (lead >= 0xC2 && lead <= 0xDF) return follows(at + 1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After E0 a second byte below A0 would be an overlong form of something under U+0800;
        // after ED one above 9F would make a surrogate, ED A0 80 being U+D800.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // After F0 a second byte below 90 would be overlong for a value under U+10000; after F4
        // one above 8F would pass U+10FFFF, F4 90 80 80 being U+110000.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(at + 1, low, high) && follows(at + 2, 0x80, 0xBF) &&
                       follows(at + 3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

std::string Escaped(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        break;
    }
    if (c >= 0x20 && c != 0x7F) return std::string(1, static_cast<char>(c));
    char code[8];
    std::snprintf(code, sizeof code, "\\u%04x", c);
    return code;
}

const char* CommandName(Command command) {
    switch (command) {
    case Command::Split:
        return "split";
    case Command::Merge:
        return "merge";
    case Command::Verify:
        return "verify";
    case Command::Repair:
        break;
    }
    return "repair";
}

const char* StateName(JobOutcome::FragmentState state) {
    using State = JobOutcome::FragmentState;
    switch (state) {
    case State::Ok:
        return "ok";
    case State::Missing:
        return "missing";
    case State::Damaged:
        return "damaged";
    case State::Extra:
        return "extra";
    case State::Rebuilt:
        return "rebuilt";
    }
    return "ok";
}

// For a split the answer comes from the request and the job's success, not from outcome.recovery,
// so a split that failed reports "none" even when recovery slices were asked for.
const char* RecoveryName(const Request& request, const JobOutcome& outcome) {
    if (request.command == Command::Split)
        return request.job.recoverySlices > 0 && outcome.Succeeded() ? "written" : "none";
    switch (outcome.recovery) {
    case JobOutcome::Recovery::None:
        break;
    case JobOutcome::Recovery::Intact:
        return "intact";
    case JobOutcome::Recovery::Repairable:
        return "repairable";
    case JobOutcome::Recovery::Unrepairable:
        return "unrepairable";
    }
    return "none";
}

const char* EndName(JobOutcome::End end) {
    switch (end) {
    case JobOutcome::End::Completed:
        return "completed";
    case JobOutcome::End::Stopped:
        return "stopped";
    case JobOutcome::End::Failed:
        break;
    case JobOutcome::End::NothingToDo:
        return "nothing-to-do";
    }
    return "failed";
}

// The set's name: what the fragments are called before their numbers.
std::string SetNameOf(const Request& request) {
    // The job's own base wins. The request's is looked at next because StartJob puts it only into
    // its own copy of the job, so the request reported here can still have an empty
    // job.fragmentBase.
    if (!request.job.fragmentBase.empty()) return request.job.fragmentBase;
    if (!request.fragmentBase.empty()) return request.fragmentBase;
    return LastComponent(NamedFile(request.job));
}

// How the set's fragments are named in its folder: as fragment 1 or the first other fragment
// found stands there, else this program's naming for `count` fragments (a merge that removed
// them all).
SetNaming NamingOf(const std::string& folder, const std::string& base, std::uint64_t count) {
    const UniqueFd held = OpenFolderForLookups(folder + "/");
    if (held.valid()) {
        if (const std::optional<SetNaming> found = FindSetNaming(held.get(), base, 0, false))
            return *found;
        // Fragment 1 may be missing while others still show the width of the numbers. The cap of
        // 100 bounds the lookups for a set with a huge count.
        for (std::uint64_t n = 2; n <= std::min<std::uint64_t>(count, 100); ++n) {
            int width = 0;
            if (FindFragmentWidth(held.get(), base, width, n)) return SetNaming::Own(width);
        }
    }
    // The width is the number of digits in the count: 12 fragments give 2. A count of 0 is raised
    // to 1 and gives 1.
    return SetNaming::Own(
        static_cast<int>(std::to_string(std::max<std::uint64_t>(count, 1)).size()));
}

std::string FragmentsArray(const Request& request, const JobOutcome& outcome,
                           const std::string& base) {
    // The list must reach the highest number known from either count or from a recorded state:
    // with a count of 12 and a state recorded for fragment 14, it runs to 14.
    std::uint64_t last = std::max(outcome.setCount, outcome.fragments);
    if (!outcome.fragmentStates.empty())
        last = std::max(last, outcome.fragmentStates.rbegin()->first);
    const SetNaming naming = NamingOf(request.job.folder, base, last);
    std::string text = "[";
    for (std::uint64_t n = 1; n <= last; ++n) {
        const auto found = outcome.fragmentStates.find(n);
        // A number without a recorded state is reported as ok: when last is 3 and only fragment 2
        // is recorded, as missing, the states read ok, missing, ok.
        const auto state =
            found == outcome.fragmentStates.end() ? JobOutcome::FragmentState::Ok : found->second;
        text += (n > 1 ? "," : "") + std::string("{\"number\":") + std::to_string(n) +
                ",\"name\":" + JsonString(naming.Name(base, n)) + ",\"state\":\"" +
                StateName(state) + "\"}";
    }
    return text + "]";
}

std::string OutcomeObject(const JobOutcome& outcome, int status) {
    // The opening bracket is already in the text, so a size above 1 means that a problem was
    // written before and a comma is due.
    std::string problems = "[";
    for (const std::string& problem : outcome.problems)
        problems += (problems.size() > 1 ? "," : "") + JsonString(OneLine(problem));
    return std::string("{\"result\":\"") + EndName(outcome.end) +
           "\",\"status\":" + std::to_string(status) +
           ",\"succeeded\":" + (outcome.Succeeded() ? "true" : "false") +
           ",\"summary\":" + JsonString(outcome.summary) + ",\"problems\":" + problems + "]}";
}

} // namespace

std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8Length(text, at);
        // A well-formed character of several bytes is copied whole and unescaped; one-byte
        // characters go through Escaped, and what is left is a stray byte.
        if (length > 1) {
            json.append(text, at, length);
            at += length;
            continue;
        }
        const auto c = static_cast<unsigned char>(text[at++]);
        if (length == 1) {
            json += Escaped(c);
            continue;
        }
        char code[8];
        std::snprintf(code, sizeof code, "\\udc%02x", c);
        json += code;
    }
    return json + "\"";
}

std::string JsonReport(const Request& request, const JobOutcome& outcome, int status) {
    // Worked out once, so that the set's name and the names in the fragment list share the same
    // base.
    const std::string base = SetNameOf(request);
    // The set's count prefers setCount and falls back to fragments when that is 0. The fragment
    // list can be longer than this count, since it also covers recorded states with higher
    // numbers.
    return std::string("{\"command\":\"") + CommandName(request.command) +
           "\",\"file\":" + JsonString(request.name) + ",\"set\":{\"name\":" + JsonString(base) +
           ",\"folder\":" + JsonString(request.job.folder) + ",\"fragments\":" +
           std::to_string(outcome.setCount != 0 ? outcome.setCount : outcome.fragments) +
           "},\"fragments\":" + FragmentsArray(request, outcome, base) + ",\"recovery\":\"" +
           RecoveryName(request, outcome) + "\",\"outcome\":" + OutcomeObject(outcome, status) +
           "}\n";
}

} // namespace ravelin::cli
