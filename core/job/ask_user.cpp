// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/ask_user.h"

#include "core/job/front_end.h"
#include "core/job/job.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

namespace ravelin {

// Puts the jobs' messages to the front end, notes them in the job's outcome and builds their
// texts. Format makes each text one conversion at a time and keeps the template and values in a
// list of its thread; MakingOf later searches that list to split a finished text back into
// templates and values. It must therefore run on the thread that formatted the text, before newer
// texts push the record out.
Answer AskUser(Job& job, const std::string& text, const std::string& caption, BoxStyle style) {
    if (job.Control().PauseAndCheckStop()) return Answer::Stopped;
    const Answer answer = Window().ShowMessage(text, caption, style);
    // The text joins the problems even when the user tries again, so an error overcome later stays
    // listed; only giving up sets the flag.
    if (IconOf(style) == BoxIcon::Stop) {
        job.Outcome().problems.push_back(text);
        if (!IsTryAgain(style, answer)) job.Outcome().gaveUpOnError = true;
    }
    return answer;
}

void LeaveBehind(Job& job, const std::string& text, bool resumable) {
    job.Outcome().summary = text;
    job.Outcome().resumable = resumable;
    Window().LeftBehind(text, resumable);
}

namespace {

// What one Format call made, kept per thread for MakingOf.
struct Made {
    std::string text;
    std::string format;
    std::vector<std::string> values;
};
// Enough for a verify's box, a Format for each of its lines and faults; only the texts a window
// translates are taken apart, and a text made by one Format is found at its first position.
constexpr std::size_t KeptMade = 128;
// Newest at the back. Being per thread, it needs no lock.
thread_local std::deque<Made> made;

// Control characters as escapes; with `layout` the tab and line break too.
std::string EscapedControls(const std::string& text, bool layout) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Compared as unsigned, so that the bytes of UTF-8 letters, negative in a signed char, are
        // not taken for control characters.
        const auto u = static_cast<unsigned char>(c);
        const bool control = u < 0x20 || u == 0x7f;
        if (!control || (!layout && (c == '\t' || c == '\n'))) {
            out += c;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\x1b':
            out += "\\e";
            break;
        default: {
            static constexpr char Digits[] = "0123456789abcdef";
            out += "\\x";
            out += Digits[u >> 4];
            out += Digits[u & 15];
        }
        }
    }
    return out;
}

template <class T> std::string One(const std::string& spec, T value) {
    // The first call only measures; the second writes the text, its closing null landing on the
    // string's own terminator. A failed conversion gives an empty string.
    const int length = std::snprintf(nullptr, 0, spec.c_str(), value);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::snprintf(text.data(), text.size() + 1, spec.c_str(), value);
    return text;
}

// Formats each conversion on its own, with its own flags, width and length, so that the text
// is what vsnprintf makes of the whole and each value is known as it went in.
std::string FormatEach(const char* format, va_list args, std::vector<std::string>& values) {
    std::string text;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            text += *p;
            continue;
        }
        if (p[1] == '%') {
            text += '%';
            ++p;
            continue;
        }
        const char* start = p++;
        // The test for the end is needed because strchr also finds the closing null, and the scan
        // would run past the template.
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        while (*p >= '0' && *p <= '9')
            ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9')
                ++p;
        }
        std::string length;
        while (*p && std::strchr("hlzjtL", *p))
            length += *p++;
        // A template that ends inside a conversion stops here, before the loop steps beyond its
        // null.
        if (!*p) break;
        const std::string spec(start, p + 1);
        std::string value;
        // Each va_arg type must match what the caller passed, since a wrong one would spoil the
        // values after it as well. Char and short arrive as int, float as double.
        switch (*p) {
        case 'd':
        case 'i':
            if (length == "ll")
                value = One(spec, va_arg(args, long long));
            else if (length == "l")
                value = One(spec, va_arg(args, long));
            else if (length == "z")
                value = One(spec, va_arg(args, std::ptrdiff_t));
            else
                value = One(spec, va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (length == "ll")
                value = One(spec, va_arg(args, unsigned long long));
            else if (length == "l")
                value = One(spec, va_arg(args, unsigned long));
            else if (length == "z")
                value = One(spec, va_arg(args, std::size_t));
            else
                value = One(spec, va_arg(args, unsigned));
            break;
        case 'c':
            value = One(spec, va_arg(args, int));
            break;
        case 's':
            // Escaped after formatting, so a width or precision counts the raw characters, not the
            // longer escapes.
            value = EscapedControls(One(spec, va_arg(args, const char*)), false);
            break;
        case 'f':
        case 'g':
        case 'e':
            value = One(spec, va_arg(args, double));
            break;
        case 'p':
            value = One(spec, va_arg(args, void*));
            break;
        default:
            value = spec;
        }
        text += value;
        // "%d of %d" with 3 and 7 gives the text "3 of 7" and the values "3" and "7", in template
        // order.
        values.push_back(value);
    }
    return text;
}

} // namespace

std::string ShownName(const std::string& name) {
    return EscapedControls(name, true);
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Made m{{}, format, {}};
    m.text = FormatEach(format, args, m.values);
    va_end(args);
    // Copied before the record is moved into the list.
    std::string text = m.text;
    made.push_back(std::move(m));
    if (made.size() > KeptMade) made.pop_front();
    return text;
}

std::vector<TextPiece> MakingOf(const std::string& text) {
    std::vector<TextPiece> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        const Made* longest = nullptr;
        // Takes the longest kept text that stands at this position, and the newest among equals,
        // since the search runs backwards and replaces only on greater length. Empty texts are
        // passed over, as they would never move `at` forward.
        for (auto m = made.rbegin(); m != made.rend(); ++m)
            if (!m->text.empty() && (!longest || m->text.size() > longest->text.size()) &&
                text.compare(at, m->text.size(), m->text) == 0)
                longest = &*m;
        if (longest) {
            pieces.push_back({longest->format, longest->values, true});
            at += longest->text.size();
            continue;
        }
        // Characters that no kept text covers gather in one plain piece. With "Disk 3 full." made
        // by Format, "Disk 3 full. Retry?" becomes that template with its value 3, then the plain
        // " Retry?".
        if (pieces.empty() || pieces.back().formatted) pieces.push_back({});
        pieces.back().format += text[at++];
    }
    return pieces;
}

} // namespace ravelin
