/*
 * Parses an HTTP response header kept as one string: the status code from fixed offsets, fields by
 * case-insensitive name on the lines after the status line, sizes as plain decimals, and
 * Content-Range into its first byte and complete length. parse_content_size prefers a range's
 * complete length over Content-Length. ChunkedDecoder is a byte-by-byte state machine whose state
 * survives between Feed calls, so a body can arrive split anywhere; it appends chunk data to the
 * output and stops at Done or Error.
 */
#include "net/http_header.h"

#include "core/text.h"

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// Strips spaces, tabs, CR and LF at both ends, so a CRLF line ending never reaches a value.
std::string_view Trim(std::string_view v) {
    while (!v.empty() && (IsSpace(v.front()) || v.front() == '\r' || v.front() == '\n'))
        v.remove_prefix(1);
    while (!v.empty() && (IsSpace(v.back()) || v.back() == '\r' || v.back() == '\n'))
        v.remove_suffix(1);
    return v;
}

} // namespace

// "HTTP/1.1 200 OK" gives 200; "HTTP/1.1 2000" gives -1, as offset 12 is a digit. Results are -1
// or 0 to 999.
int parse_status_code(std::string_view header) {
    // "HTTP/1.1 200 ..." : the code sits at offsets 9 to 11.
    if (header.size() < 12 || header.substr(0, 5) != "HTTP/" || header[8] != ' ')
        return -1;
    int code = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (header[i] < '0' || header[i] > '9')
            return -1;
        code = code * 10 + (header[i] - '0');
    }
    if (header.size() > 12 && header[12] != ' ' && header[12] != '\r' && header[12] != '\n')
        return -1;
    return code;
}

bool find_header(std::string_view header, std::string_view name, std::string& value) {
    // Lines are split on LF; the name must be followed directly by a colon, so "Content-Length :"
    // is not found. The first matching line wins.
    size_t pos = header.find('\n'); // the status line is no header line
    // Stops when the last LF is the final character, as no line follows it.
    while (pos != std::string_view::npos && pos + 1 < header.size()) {
        const size_t start = pos + 1;
        size_t end = header.find('\n', start);
        if (end == std::string_view::npos)
            end = header.size();
        const std::string_view line = header.substr(start, end - start);
        if (line.size() > name.size() && line[name.size()] == ':' &&
            starts_with_ignore_case(line, name)) {
            value = std::string(Trim(line.substr(name.size() + 1)));
            return true;
        }
        pos = end;
    }
    return false;
}

int64_t parse_size(std::string_view text) {
    text = Trim(text);
    // At most 18 digits keeps the value below 10^18, within int64_t; signs and other characters
    // give -1.
    if (text.empty() || text.size() > 18)
        return -1;
    int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool parse_content_range(std::string_view header, int64_t& first, int64_t& complete) {
    std::string value;
    if (!find_header(header, "Content-Range", value))
        return false;
    std::string_view v = value;
    // The unit must be "bytes" followed by a space or tab.
    if (!starts_with_ignore_case(v, "bytes") || v.size() < 6 || !IsSpace(v[5]))
        return false;
    v = Trim(v.substr(5));
    const size_t slash = v.find('/');
    if (slash == std::string_view::npos)
        return false;
    const std::string_view range = Trim(v.substr(0, slash));
    const std::string_view length = Trim(v.substr(slash + 1));
    // An unknown complete length "*" gives -1 and is accepted.
    complete = length == "*" ? -1 : parse_size(length);
    if (length != "*" && complete < 0)
        return false;
    if (range == "*") {
        first = -1;
        return true;
    }
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos)
        return false;
    first = parse_size(range.substr(0, dash));
    const int64_t last = parse_size(range.substr(dash + 1));
    return first >= 0 && last >= first && (complete < 0 || last < complete);
}

int64_t parse_content_size(std::string_view header) {
    std::string value;
    if (find_header(header, "Content-Range", value)) {
        int64_t first = 0, complete = -1;
        // A part without a usable complete length gives no size: its Content-Length is only
        // the length of the part.
        return parse_content_range(header, first, complete) ? complete : -1;
    }
    if (find_header(header, "Content-Length", value))
        return parse_size(value);
    return -1;
}

bool parse_location(std::string_view header, std::string& target) {
    std::string value;
    if (!find_header(header, "Location", value) || value.empty())
        return false;
    target = value;
    return true;
}

bool is_chunked(std::string_view header) {
    std::string value;
    if (!find_header(header, "Transfer-Encoding", value))
        return false;
    // Only the last coding counts: "gzip, chunked" is chunked, "chunked, gzip" is not.
    const size_t comma = value.rfind(',');
    return equals_ignore_case(Trim(comma == std::string::npos
                                       ? std::string_view(value)
                                       : std::string_view(value).substr(comma + 1)),
                              "chunked");
}

size_t ChunkedDecoder::Feed(std::string_view in, std::string& out) {
    constexpr size_t kMaxLine = 4096;
    size_t i = 0;
    while (i < in.size() && state_ != State::Done && state_ != State::Error) {
        const char c = in[i];
        switch (state_) {
        case State::Size: {
            const int h = hex_digit_value(c);
            if (h >= 0) {
                // Fifteen hex digits keep size_ below 2^60, so the multiply can't overflow.
                if (++digits_ > 15) { // beyond any size a client could hold
                    state_ = State::Error;
                    break;
                }
                size_ = size_ * 16 + static_cast<uint64_t>(h);
            } else if (digits_ > 0 && (c == ';' || IsSpace(c))) {
                state_ = State::Extension;
                line_ = 0;
            } else if (digits_ > 0 && c == '\r') {
                state_ = State::SizeLf;
            } else if (digits_ > 0 && c == '\n') {
                // A zero size is the last chunk, so the trailer follows.
                state_ = size_ ? State::Data : State::Trailer;
                // Each new line starts as empty, so a blank line right after the last chunk ends
                // the message.
                trailer_empty_ = true;
                line_ = 0;
            } else {
                state_ = State::Error;
            }
            ++i;
            break;
        }
        case State::Extension:
            if (c == '\r')
                state_ = State::SizeLf;
            else if (c == '\n')
                state_ = size_ ? State::Data : State::Trailer;
            else if (++line_ > kMaxLine)
                state_ = State::Error;
            trailer_empty_ = true;
            ++i;
            break;
        case State::SizeLf:
            state_ = c == '\n' ? (size_ ? State::Data : State::Trailer) : State::Error;
            trailer_empty_ = true;
            line_ = 0;
            ++i;
            break;
        case State::Data: {
            // Copies as much of the chunk as this piece holds; the rest comes with later Feed
            // calls.
            const size_t n = static_cast<size_t>(
                std::min<uint64_t>(size_, static_cast<uint64_t>(in.size() - i)));
            out.append(in.data() + i, n);
            i += n;
            size_ -= n;
            if (size_ == 0)
                state_ = State::DataCr;
            break;
        }
        case State::DataCr:
            // A bare LF after chunk data is accepted; digits_ is reset for the next size line.
            state_ = c == '\r' ? State::DataLf : c == '\n' ? State::Size : State::Error;
            digits_ = 0;
            ++i;
            break;
        case State::DataLf:
            state_ = c == '\n' ? State::Size : State::Error;
            ++i;
            break;
        case State::Trailer:
            if (c == '\r') {
                state_ = State::TrailerLf;
            } else if (c == '\n') {
                // An empty line ends the message; non-empty trailer lines are skipped.
                state_ = trailer_empty_ ? State::Done : State::Trailer;
                trailer_empty_ = true;
                line_ = 0;
            } else {
                trailer_empty_ = false;
                if (++line_ > kMaxLine)
                    state_ = State::Error;
            }
            ++i;
            break;
        case State::TrailerLf:
            if (c != '\n') {
                state_ = State::Error;
            } else {
                state_ = trailer_empty_ ? State::Done : State::Trailer;
                trailer_empty_ = true;
                line_ = 0;
            }
            ++i;
            break;
        case State::Done:
        case State::Error:
            break;
        }
    }
    // Fewer than in.size() bytes when Done or Error is reached inside this piece.
    return i;
}
