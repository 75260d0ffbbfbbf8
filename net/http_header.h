#pragma once
// Reading an HTTP/1.1 response header and body framing. Everything here takes bytes from the
// network as they come and is bounded.
//
// Header names match without regard to letter case, at the start of a line only (so a
// "Content-Location" line is no "Location"); values keep their letter case and lose the white
// space around them. The first line of a name wins.
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kMaxHeaderSize = 64 * 1024;

// The status code of a header starting "HTTP/x.y nnn"; -1 when the status line is malformed.
int parse_status_code(std::string_view header);

bool find_header(std::string_view header, std::string_view name, std::string& value);

// A decimal size as _atoi64 reads it (leading white space skipped), but strict: digits only up
// to the end of the value, no sign, no overflow. -1 otherwise.
int64_t parse_size(std::string_view text);

// "Content-Range: bytes first-last/complete" (or "bytes */complete"): true when present and
// well formed; `first` is -1 for the "*" form, `complete` -1 for an unknown length.
bool parse_content_range(std::string_view header, int64_t& first, int64_t& complete);

// The size of the whole resource: the complete length of a Content-Range, else the
// Content-Length, else -1 (also for a malformed or absurd value).
int64_t parse_content_size(std::string_view header);

// The Location value, letter case kept; false when there is none or it is empty.
bool parse_location(std::string_view header, std::string& target);

// True when the last transfer coding is "chunked".
bool is_chunked(std::string_view header);

// Incremental decoder of the chunked transfer coding.
class ChunkedDecoder {
  public:
    enum class State {
        Size,
        Extension,
        SizeLf,
        Data,
        DataCr,
        DataLf,
        Trailer,
        TrailerLf,
        Done,
        Error
    };

    // Decodes `in`, appending data to `out`. Returns the number of input bytes used (less than
    // the input only once the last chunk and its trailer are complete, or on an error).
    size_t Feed(std::string_view in, std::string& out);
    bool done() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Error; }

  private:
    State state_ = State::Size;
    uint64_t size_ = 0;
    int digits_ = 0;
    size_t line_ = 0; // length of the current extension or trailer line
    bool trailer_empty_ = true;
};
