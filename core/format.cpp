/*
 * A printf-style formatter over typed FormatArg values. format_text walks the format itself,
 * reading flags, width, precision and length modifiers, with widths and precisions clamped to
 * 4096. It then rebuilds a conversion spec from those checked pieces alone and hands it, with one
 * converted argument, to snprintf through append_printf. So text from a file never reaches
 * snprintf as a format. Each FormatArg converts to the kind a conversion needs: text is parsed as
 * a number, and doubles are clamped into the 64-bit range. A conversion whose argument is missing
 * prints nothing.
 */
#include "core/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Widths and precisions come from files: keep a hostile "%999999999d" from allocating gigabytes.
constexpr long kMaxWidth = 4096;

// Skips leading spaces and \t through \r, takes one optional sign, then reads digits up to the
// first non-digit. Text with no digits gives 0. The value saturates instead of wrapping:
// "99999999999999999999" gives INT64_MAX, and "-9223372036854775808" reaches the negative limit
// 2^63 and comes back as INT64_MIN.
int64_t parse_signed(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        // The test is value*10+digit > limit rewritten so that it cannot overflow. Once the value
        // sits at the limit it stays there for every further digit.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// NaN gives 0. 9.2233720368547758e18 is 2^63, the first double outside int64_t, so both bounds
// saturate. Other values truncate toward zero, for example -2.7 to -2.
int64_t clamp_double(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// Appends one printf conversion made of validated pieces only.
template <class T> void append_printf(std::string& out, const std::string& spec, T value) {
    // Tries a 128-byte stack buffer first. When snprintf reports n of 128 or more (widths reach
    // 4096), it formats a second time into a string of exactly n+1 bytes. A negative n, an output
    // error, appends nothing.
    char small[128];
    const int n = std::snprintf(small, sizeof small, spec.c_str(), value);
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof small) {
        out.append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), spec.c_str(), value);
    out.append(big.data(), static_cast<size_t>(n));
}

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view s, size_t max) {
    if (s.size() <= max)
        return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

std::string number_text(const FormatArg& a) {
    std::string out;
    switch (a.kind()) {
    case FormatArg::Kind::Signed:
        append_printf(out, "%lld", static_cast<long long>(a.as_signed()));
        break;
    case FormatArg::Kind::Unsigned:
        append_printf(out, "%llu", static_cast<unsigned long long>(a.as_unsigned()));
        break;
    case FormatArg::Kind::Double:
        append_printf(out, "%g", a.as_double());
        break;
    case FormatArg::Kind::Text:
        out = a.as_text();
        break;
    }
    return out;
}

} // namespace

// An Unsigned value above INT64_MAX comes back negative through the cast.
int64_t FormatArg::as_signed() const {
    switch (kind_) {
    case Kind::Signed:
        return i_;
    case Kind::Unsigned:
        return static_cast<int64_t>(u_);
    case Kind::Double:
        return clamp_double(d_);
    case Kind::Text:
        return parse_signed(s_);
    }
    return 0;
}

uint64_t FormatArg::as_unsigned() const {
    // Other kinds go through as_signed, so -1 becomes 0xFFFFFFFFFFFFFFFF here. A %u without a
    // 64-bit modifier then cuts this to 4294967295.
    return kind_ == Kind::Unsigned ? u_ : static_cast<uint64_t>(as_signed());
}

double FormatArg::as_double() const {
    switch (kind_) {
    case Kind::Signed:
        return static_cast<double>(i_);
    case Kind::Unsigned:
        return static_cast<double>(u_);
    case Kind::Double:
        return d_;
    case Kind::Text:
        // strtod reads only the leading number of the text, and text with no number gives 0.
        return std::strtod(std::string(s_).c_str(), nullptr);
    }
    return 0;
}

std::string format_text(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    out.reserve(format.size() + 16);
    size_t next_arg = 0;
    // Arguments are used strictly in order by every conversion and by each '*'. Once they run out,
    // take returns null.
    auto take = [&]() -> const FormatArg* {
        return next_arg < args.size() ? &args[next_arg++] : nullptr;
    };
    // A '*' width or precision takes the next argument clamped to ±4096. A missing argument gives
    // 0.
    auto take_number = [&]() -> long {
        const FormatArg* a = take();
        return a ? static_cast<long>(std::clamp<int64_t>(a->as_signed(), -kMaxWidth, kMaxWidth))
                 : 0;
    };

    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            const size_t next = format.find('%', i);
            const size_t end = next == std::string_view::npos ? format.size() : next;
            out.append(format.substr(i, end - i));
            i = end;
            continue;
        }
        const size_t start = i++;
        std::string flags;
        // Each flag is kept once, so "%--+-5d" passes "-+" on.
        while (i < format.size() &&
               std::string_view("-+ #0").find(format[i]) != std::string_view::npos) {
            if (flags.find(format[i]) == std::string::npos)
                flags += format[i];
            ++i;
        }
        long width = -1;
        if (i < format.size() && format[i] == '*') {
            ++i;
            width = take_number();
            // As in printf, a negative '*' width means left alignment: -5 becomes the '-' flag
            // with width 5.
            if (width < 0) {
                flags += '-';
                width = -width;
            }
        } else {
            for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
                width = std::min<long>((width < 0 ? 0 : width) * 10 + (format[i] - '0'), kMaxWidth);
        }
        long precision = -1;
        if (i < format.size() && format[i] == '.') {
            ++i;
            precision = 0;
            if (i < format.size() && format[i] == '*') {
                ++i;
                // A negative '*' precision stays below zero and is left out of the rebuilt spec,
                // which printf treats as no precision.
                precision = take_number();
            } else {
                for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i)
                    precision = std::min<long>(precision * 10 + (format[i] - '0'), kMaxWidth);
            }
        }
        // Length modifiers: only a 64-bit one changes what is printed (the program's integers
        // are 32-bit words otherwise, as on Windows where long is 32 bits too).
        bool wide64 = false;
        for (;;) {
            // Only "I64" and "ll" widen the value. Every other modifier is skipped, so "%I64u"
            // prints 64 bits while "%lu" prints 32.
            if (format.substr(i, 3) == "I64" || format.substr(i, 2) == "ll") {
                wide64 = true;
                i += format[i] == 'I' ? 3 : 2;
            } else if (format.substr(i, 3) == "I32") {
                i += 3;
            } else if (i < format.size() &&
                       std::string_view("hlLqjztwI").find(format[i]) != std::string_view::npos) {
                ++i;
            } else {
                break;
            }
        }
        if (i >= format.size()) {
            out.append(format.substr(start)); // an unfinished conversion prints as written
            break;
        }
        const char conv = format[i++];

        // From here on, only the collected flags, the clamped width and precision and a fixed
        // conversion letter make up the spec.
        std::string spec = "%" + flags;
        if (width >= 0)
            spec += std::to_string(width);
        if (precision >= 0)
            spec += "." + std::to_string(precision);

        switch (conv) {
        case '%':
            out += '%';
            break;
        case 'n':
            break; // never writes, consumes nothing
        case 'd':
        case 'i': {
            const FormatArg* a = take();
            if (!a)
                break;
            int64_t v = a->as_signed();
            // Keeps the low 32 bits and sign-extends them: 4294967295 prints as -1, and 2^32+5
            // prints as 5.
            if (!wide64)
                v = static_cast<int32_t>(static_cast<uint32_t>(v));
            append_printf(out, spec + "lld", static_cast<long long>(v));
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const FormatArg* a = take();
            if (!a)
                break;
            uint64_t v = a->as_unsigned();
            if (!wide64)
                v = static_cast<uint32_t>(v);
            append_printf(out, spec + "ll" + conv, static_cast<unsigned long long>(v));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const FormatArg* a = take();
            if (!a)
                break;
            append_printf(out, spec + conv, a->as_double());
            break;
        }
        case 'c': {
            const FormatArg* a = take();
            if (!a)
                break;
            // Text gives its first byte only when that byte is ASCII; a multi-byte character gives
            // nothing. Numbers 1 to 127 give that character, and any other number gives nothing.
            // The spec is rebuilt as %s with flags and width only, so a precision is dropped.
            std::string ch;
            if (a->kind() == FormatArg::Kind::Text)
                ch = cut_utf8(a->as_text(), 1);
            else if (const int64_t v = a->as_signed(); v > 0 && v < 0x80)
                ch = static_cast<char>(v);
            spec = "%" + flags + (width >= 0 ? std::to_string(width) : std::string()) + "s";
            append_printf(out, spec, ch.c_str());
            break;
        }
        case 's':
        case 'S': {
            const FormatArg* a = take();
            if (!a)
                break;
            // A number under %s prints as its text. Precision cuts bytes without splitting UTF-8.
            // Padding is done here with spaces and counts bytes, so the '0' flag has no effect.
            std::string text = number_text(*a);
            if (precision >= 0)
                text = std::string(cut_utf8(text, static_cast<size_t>(precision)));
            if (width > static_cast<long>(text.size())) {
                const std::string pad(static_cast<size_t>(width) - text.size(), ' ');
                text = flags.find('-') != std::string::npos ? text + pad : pad + text;
            }
            out += text;
            break;
        }
        default:
            // Unknown (including %p): printed as written, no argument read.
            out.append(format.substr(start, i - start));
            break;
        }
    }
    return out;
}
