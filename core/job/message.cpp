// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/message.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace ravelin {

namespace {

// Control characters as escapes; with `layout` the tab and line break too.
std::string EscapedControls(const std::string& text, bool layout) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, out of the range test
        // below: where plain char is signed they would be negative and count as controls.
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
            // Two hex digits, high half first: 0x07 becomes \x07 and 0x7f becomes \x7f.
            out += "\\x";
            out += Digits[u >> 4];
            out += Digits[u & 15];
        }
        }
    }
    return out;
}

// Measures with a first snprintf, then writes into a string of that size. T must be the type
// `spec` reads, since the value passes through varargs. An error or an empty result gives an empty
// string.
template <class T> std::string One(const std::string& spec, T value) {
    const int length = std::snprintf(nullptr, 0, spec.c_str(), value);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra byte lets snprintf put its closing null on the string's own terminator, which may
    // be overwritten with a null and nothing else.
    if (length > 0) std::snprintf(text.data(), text.size() + 1, spec.c_str(), value);
    return text;
}

// One printf conversion of a template: all of it ("%-5llu"), its length ("ll") and its letter.
struct Conversion {
    std::string spec;
    std::string length;
    char letter = 0;
};

// Calls `literal` with each character of `format` outside a conversion ("%%" as one '%'), and
// `conversion` with each conversion, in order. A conversion cut off by the end is dropped.
template <class Literal, class Convert>
void WalkTemplate(std::string_view format, Literal literal, Convert conversion) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            literal(format[i]);
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            literal('%');
            ++i;
            continue;
        }
        // `start` stays on the '%' while `i` passes flags, width, precision and length in printf's
        // order, so that the conversion can be cut out whole.
        const std::size_t start = i++;
        while (i < format.size() && std::strchr("-+ #0", format[i]))
            ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9')
            ++i;
        if (i < format.size() && format[i] == '.')
            for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9';)
                ++i;
        Conversion c;
        while (i < format.size() && std::strchr("hlzjtL", format[i]))
            c.length += format[i++];
        if (i >= format.size()) return;
        c.letter = format[i];
        // For "%-5llu" at the start of a template, `i` is 5 here and `start` 0, so six characters
        // are taken. The loop's own ++i then steps past the letter.
        c.spec = std::string(format.substr(start, i + 1 - start));
        conversion(c);
    }
}

bool Signed(char letter) {
    // 'c' belongs here because a char travels through varargs as an int.
    return letter == 'd' || letter == 'i' || letter == 'c';
}

bool Unsigned(char letter) {
    return std::strchr("uxXo", letter) != nullptr;
}

// Narrows the value to the type the length modifier names, because One hands it to snprintf as it
// is. NextValue widened it from that same type; ArgValue brings whatever integer the caller gave.
std::string SignedValue(const Conversion& c, long long value) {
    if (c.length == "ll") return One(c.spec, value);
    if (c.length == "l") return One(c.spec, static_cast<long>(value));
    if (c.length == "z") return One(c.spec, static_cast<std::ptrdiff_t>(value));
    return One(c.spec, static_cast<int>(value));
}

std::string UnsignedValue(const Conversion& c, unsigned long long value) {
    if (c.length == "ll") return One(c.spec, value);
    if (c.length == "l") return One(c.spec, static_cast<unsigned long>(value));
    if (c.length == "z") return One(c.spec, static_cast<std::size_t>(value));
    return One(c.spec, static_cast<unsigned>(value));
}

// Formats each conversion on its own, with its own flags, width and length, so that the text
// is what vsnprintf makes of the whole and each value is known as it went in.
std::string NextValue(const Conversion& c, va_list& args) {
    // The type read must match what the caller passed: char and short arrive promoted to int, so
    // "%hd" takes the last branch. `args` is a reference so that each call goes on after the value
    // the previous one read.
    if (Signed(c.letter)) {
        if (c.length == "ll") return SignedValue(c, va_arg(args, long long));
        if (c.length == "l") return SignedValue(c, va_arg(args, long));
        if (c.length == "z") return SignedValue(c, va_arg(args, std::ptrdiff_t));
        return SignedValue(c, va_arg(args, int));
    }
    if (Unsigned(c.letter)) {
        if (c.length == "ll") return UnsignedValue(c, va_arg(args, unsigned long long));
        if (c.length == "l") return UnsignedValue(c, va_arg(args, unsigned long));
        if (c.length == "z") return UnsignedValue(c, va_arg(args, std::size_t));
        return UnsignedValue(c, va_arg(args, unsigned));
    }
    switch (c.letter) {
    case 's':
        // Escaping follows formatting, so width and precision count the raw bytes: "%.3s" on an
        // escape character and "abc" keeps three bytes and shows \eab.
        return EscapedControls(One(c.spec, va_arg(args, const char*)), false);
    case 'f':
    case 'g':
    case 'e':
        return One(c.spec, va_arg(args, double));
    case 'p':
        return One(c.spec, va_arg(args, void*));
    default:
        // A letter not handled above leaves the conversion's own text in place and reads no
        // argument.
        return c.spec;
    }
}

// One value of the template overload of Format; a Message stays a text of its own.
Message ArgValue(const Conversion& c, const detail::FormatArg& arg) {
    // Returned before `spec` is used: flags and width on the %s do nothing to a Message.
    if (const auto* text = std::get_if<Message>(&arg)) return *text;
    if (const auto* s = std::get_if<std::string>(&arg))
        return Message::Value(EscapedControls(One(c.spec, s->c_str()), false));
    if (const auto* d = std::get_if<double>(&arg)) return Message::Value(One(c.spec, *d));
    // Both integer alternatives pass through one signed value without loss: 2^64-1 becomes -1
    // here, and 2^64-1 again when "%llu" casts it back.
    const long long asSigned = std::holds_alternative<long long>(arg)
                                   ? std::get<long long>(arg)
                                   : static_cast<long long>(std::get<unsigned long long>(arg));
    if (Signed(c.letter)) return Message::Value(SignedValue(c, asSigned));
    if (Unsigned(c.letter))
        return Message::Value(UnsignedValue(c, static_cast<unsigned long long>(asSigned)));
    return Message::Value(c.spec);
}

} // namespace

Message Message::Value(std::string value) {
    Message m(std::move(value));
    m.kind_ = Kind::Value;
    return m;
}

Message Message::Filled(std::string format, std::vector<Message> values) {
    Message m(std::move(format));
    m.kind_ = Kind::Filled;
    m.pieces_ = std::move(values);
    return m;
}

std::string Message::Text() const {
    return Rendered([](const std::string& english) { return english; });
}

std::string
Message::Rendered(const std::function<std::string(const std::string&)>& translate) const {
    switch (kind_) {
    case Kind::Whole:
        // `translate` is not called for an empty text.
        return text_.empty() ? text_ : translate(text_);
    case Kind::Value:
        return text_;
    case Kind::Filled: {
        std::vector<std::string> values;
        // Rendering the pieces with the same `translate` brings out nested Messages translated
        // too. Values that were escaped when formatted pass a second time unchanged, as an escape
        // holds only printable characters.
        values.reserve(pieces_.size());
        // Every piece went in through a %s: escaped as Format escapes a string value.
        for (const Message& piece : pieces_)
            values.push_back(EscapedControls(piece.Rendered(translate), false));
        // The English template is the lookup key. A translation must keep the order of the
        // conversions, since values go in by position; its own flags and widths have no effect on
        // values already formatted.
        return FillTemplate(translate(text_), values);
    }
    case Kind::Row:
        break;
    }
    std::string text;
    for (const Message& piece : pieces_)
        text += piece.Rendered(translate);
    return text;
}

bool Message::Empty() const {
    switch (kind_) {
    case Kind::Whole:
    case Kind::Value:
        return text_.empty();
    case Kind::Filled:
        // Only the filled text can tell: "%s" with an empty value is empty although its template
        // is not.
        return Text().empty();
    case Kind::Row:
        break;
    }
    for (const Message& piece : pieces_)
        if (!piece.Empty()) return false;
    return true;
}

Message& Message::operator+=(const Message& next) {
    if (next.Empty()) return *this;
    // Taking `next` over whole keeps its kind and avoids a row of one piece.
    if (Empty()) return *this = next;
    if (kind_ != Kind::Row) {
        // What is held so far becomes the first piece of a new row. For "A" + "B" + "C", adding B
        // starts the row and C is merely appended, giving one row of three.
        Message first = std::move(*this);
        *this = Message();
        kind_ = Kind::Row;
        pieces_.push_back(std::move(first));
    }
    pieces_.push_back(next);
    return *this;
}

std::ostream& operator<<(std::ostream& out, const Message& message) {
    return out << message.Text();
}

std::string FillTemplate(std::string_view format, const std::vector<std::string>& values) {
    std::string text;
    std::size_t next = 0;
    WalkTemplate(
        format, [&](char c) { text += c; },
        [&](const Conversion&) {
            // Inserted values are not scanned again: "%d of %s" with "3" and "a%sb" gives "3 of
            // a%sb". A conversion with no value left adds nothing, and surplus values are ignored.
            if (next < values.size()) text += values[next++];
        });
    return text;
}

Message Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vector<Message> values;
    // This walk only collects values. `format` is stored as written, so "%%" is still there for
    // FillTemplate to turn into '%' at rendering.
    WalkTemplate(
        format, [](char) {},
        [&](const Conversion& c) { values.push_back(Message::Value(NextValue(c, args))); });
    va_end(args);
    return Message::Filled(format, std::move(values));
}

namespace detail {
Message FormatArgs(const char* format, const std::vector<FormatArg>& args) {
    std::vector<Message> values;
    std::size_t next = 0;
    WalkTemplate(
        format, [](char) {},
        [&](const Conversion& c) {
            // A conversion beyond the last argument gets no value, and FillTemplate then leaves
            // its place empty.
            if (next < args.size()) values.push_back(ArgValue(c, args[next++]));
        });
    return Message::Filled(format, std::move(values));
}
} // namespace detail

// Meant for display, not for reading back: a backslash is not escaped, so a real line break and a
// typed \n look alike. Format leaves the result unchanged, as no control characters remain.
std::string ShownName(const std::string& name) {
    return EscapedControls(name, true);
}

} // namespace ravelin
