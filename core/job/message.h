// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace ravelin {

// A text the core hands a front end, kept as it was made so that a window can show it in the
// user's language: an English template with the values that fill it (each already formatted
// by its conversion, or itself a text, such as a list of faults), a whole English text, a value
// from outside (a name, a system error) that is never looked up, or pieces in a row. The
// terminal shows the English text; a window translates each template and whole text, then
// fills in the values. A plain string is had only by asking for it (Text()), so that a place
// where a text loses its translation says so.
class Message {
  public:
    Message() = default;
    // A whole English text: looked up as it stands, nothing in it filled in.
    Message(const char* text) : text_(text ? text : "") {}
    Message(std::string text) : text_(std::move(text)) {}

    // A value from outside, shown as it is in every language.
    static Message Value(std::string value);
    // `format`'s printf conversions take `values` in order; "%%" is a percent sign.
    static Message Filled(std::string format, std::vector<Message> values);

    // The English text, byte for byte what printf makes of the template and its values.
    std::string Text() const;
    // The text with every template and whole text put through `translate` (which returns its
    // argument where it knows no translation) before the values go in.
    std::string Rendered(const std::function<std::string(const std::string&)>& translate) const;
    bool Empty() const;

    // Pieces in a row: each keeps its own template.
    Message& operator+=(const Message& next);
    friend Message operator+(Message first, const Message& next) { return first += next; }
    // Equal when the English texts are.
    friend bool operator==(const Message& a, const Message& b) { return a.Text() == b.Text(); }

  private:
    enum class Kind { Whole, Value, Filled, Row };
    Kind kind_ = Kind::Whole;
    std::string text_;            // the whole text, the value, or the template
    std::vector<Message> pieces_; // a template's values, or a row's pieces
};

std::ostream& operator<<(std::ostream& out, const Message& message);

// Puts `values` into the printf conversions of `format`, in order; "%%" becomes "%".
std::string FillTemplate(std::string_view format, const std::vector<std::string>& values);

// printf-style formatting, for the jobs' messages. The English template is also the mark by
// which the translation tools find the text. A string value goes in with its control
// characters escaped (as ShownName does), but for the tab and line break that lay out the
// texts passed in as values: nothing a name holds can steer a terminal.
#if defined(__MINGW32__)
// MinGW's own printf (see the toolchain file), whose conversions are the GNU ones: %zu too.
#define RAVELIN_PRINTF_FORMAT gnu_printf
#else
#define RAVELIN_PRINTF_FORMAT printf
#endif
Message Format(const char* format, ...) __attribute__((format(RAVELIN_PRINTF_FORMAT, 1, 2)));

namespace detail {
using FormatArg = std::variant<long long, unsigned long long, double, std::string, Message>;
template <class T> FormatArg ToFormatArg(const T& value) {
    if constexpr (std::same_as<T, Message>)
        return value;
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return std::string(std::string_view(value));
    else if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(value);
    else if constexpr (std::is_signed_v<T>)
        return static_cast<long long>(value);
    else
        return static_cast<unsigned long long>(value);
}
Message FormatArgs(const char* format, const std::vector<FormatArg>& args);
} // namespace detail

// The same with pieces that are themselves texts: each Message goes into a %s and is
// translated on its own; the other values are formatted by their conversions as above. The
// compiler cannot check these conversions against the values, so keep them to %s for texts
// and the plain integer conversions.
template <class... Args>
requires(std::same_as<std::remove_cvref_t<Args>, Message> || ...) Message
    Format(const char* format, const Args&... args) {
    return detail::FormatArgs(format, {detail::ToFormatArg(args)...});
}

// A name read from outside (a manifest's line, a folder's listing, a record) as a message shows
// it: every control character, tab and line break included, written as an escape (\n, \t,
// \r, \e, else \xHH), so that it shows on one line and nothing in it reaches the terminal as
// a control sequence.
std::string ShownName(const std::string& name);

// Marks an English text without values that a window shows translated; the text itself is
// unchanged, and the terminal front end shows it as it is.
constexpr const char* English(const char* text) {
    return text;
}

} // namespace ravelin
