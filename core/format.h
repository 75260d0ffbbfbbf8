#pragma once
// The one printf-style formatter for texts that come from files (the string table) or literals.
//
// Known conversions: %s %d %i %u %f %g %x %ld %lu %I64d %% with flags (-+ #0), width and
// precision (numbers or '*'). It never writes (%n prints nothing), never reads an argument it
// was not given (a missing argument prints as an empty text), and converts an argument of the
// wrong kind sensibly (a number for %s prints the number, a text for %d prints its digits or 0).
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

class FormatArg {
  public:
    enum class Kind { Signed, Unsigned, Double, Text };

    FormatArg(int v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const char* v) : kind_(Kind::Text), s_(v ? v : "") {}
    FormatArg(std::string_view v) : kind_(Kind::Text), s_(v) {}
    FormatArg(const std::string& v) : kind_(Kind::Text), s_(v) {}

    Kind kind() const { return kind_; }
    int64_t as_signed() const;
    uint64_t as_unsigned() const;
    double as_double() const;
    std::string_view as_text() const { return s_; } // only for Kind::Text

  private:
    Kind kind_;
    int64_t i_ = 0;
    uint64_t u_ = 0;
    double d_ = 0;
    std::string_view s_;
};

std::string format_text(std::string_view format, std::span<const FormatArg> args);

template <class... A> std::string format_text(std::string_view format, const A&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return format_text(format, std::span<const FormatArg>(list, sizeof...(A)));
}
// A null format (a missing string-table text) formats as the empty text.
template <class... A> std::string format_text(const char* format, const A&... args) {
    return format_text(std::string_view(format ? format : ""), args...);
}
