/*
 * Checks the header helpers on literal strings: the status code, the content size, the
 * Content-Range start, the Location target and chunked detection. It also checks that
 * ChunkedDecoder decodes a body that arrives in pieces of any size and rejects broken framing.
 */
#include "net/http_header.h"

#include <gtest/gtest.h>

// A status code counts only when a "HTTP/" version is followed by exactly three digits. Two or
// four digits, a sign, another protocol name or no status line all give -1.
TEST(HttpHeader, StatusCodeOnlyFromAWellFormedStatusLine) {
    struct Case {
        const char* header;
        int code;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.0 404 Not Found\r\n", 404},
        {"HTTP/1.1 302\r\n", 302},
        {"HTTP/1.1 20 OK\r\n", -1},
        {"HTTP/1.1 2000 OK\r\n", -1},
        {"ICY 200 OK\r\n", -1},
        {"garbage", -1},
        {"", -1},
        {"HTTP/1.1 -12 x\r\n", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_status_code(c.header), c.code) << c.header;
}

// The complete length in Content-Range wins over Content-Length, and field names match in any
// letter case. Any negative, trailing-junk, overflowing, empty, prefixed-name, unknown-total or
// out-of-order value gives -1.
TEST(HttpHeader, ContentSizeRules) {
    struct Case {
        const char* fields;
        int64_t size;
    } cases[] = {
        {"Content-Range: bytes 100-199/1000\r\nContent-Length: 100\r\n", 1000},
        {"content-length: 100\r\nCONTENT-RANGE: bytes 100-199/1000\r\n", 1000},
        {"Content-Length: 1000\r\n", 1000},
        {"Content-Length:1000\r\n", 1000},
        {"Content-Length:   42  \r\n", 42},
        {"Content-Range: bytes */5000\r\n", 5000},
        {"", -1},
        {"Content-Length: -5\r\n", -1},
        {"Content-Length: 12abc\r\n", -1},
        {"Content-Length: 99999999999999999999\r\n", -1},
        {"Content-Length:\r\n", -1},
        {"X-Content-Length: 7\r\n", -1},
        {"Content-Range: bytes 100-199/*\r\nContent-Length: 100\r\n", -1},
        {"Content-Range: bytes 300-199/1000\r\n", -1},
        {"Content-Range: bytes 100-1000/1000\r\n", -1},
    };
    for (const Case& c : cases) {
        // Each field set is wrapped in a status line and a closing empty line, as a real header
        // would be.
        const std::string header = std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n";
        EXPECT_EQ(parse_content_size(header), c.size) << c.fields;
    }
}

TEST(HttpHeader, ContentRangeGivesFirstByte) {
    int64_t first = 0, complete = 0;
    ASSERT_TRUE(parse_content_range("HTTP/1.1 206 P\r\nContent-Range: bytes 1000-4999/5000\r\n",
                                    first, complete));
    EXPECT_EQ(first, 1000);
    EXPECT_EQ(complete, 5000);
}

// The name must begin a line and matches in any case, so Content-Location is skipped. The value
// keeps its letter case.
TEST(HttpHeader, LocationOnlyAtLineStartWithItsLetterCase) {
    std::string target;
    EXPECT_TRUE(parse_location("HTTP/1.1 302 Found\r\nContent-Location: /wrong\r\n"
                               "LOCATION: /Patch/New.cpk\r\n\r\n",
                               target));
    EXPECT_EQ(target, "/Patch/New.cpk");
    EXPECT_FALSE(parse_location("HTTP/1.1 302 Found\r\nContent-Location: /x\r\n\r\n", target));
    EXPECT_FALSE(parse_location("HTTP/1.1 302 Found\r\nLocation:\r\n\r\n", target));
}

// The value matches in any case and may hold "chunked" after other codings in a list. The name
// must begin a line.
TEST(HttpHeader, ChunkedTransferCoding) {
    EXPECT_TRUE(is_chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n"));
    EXPECT_TRUE(is_chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n"));
    EXPECT_FALSE(is_chunked("HTTP/1.1 200 OK\r\nX-Transfer-Encoding: chunked\r\n"));
}

TEST(ChunkedDecoder, DecodesWhateverTheSplit) {
    // 1A is hex for 26. The chunk extension ";ext=1" and the trailer line must both be skipped.
    // "NEXT" follows the body and is not part of it.
    const std::string wire =
        "5;ext=1\r\nhello\r\n1A\r\n" + std::string(26, 'x') + "\r\n0\r\nTrailer: t\r\n\r\nNEXT";
    // Piece sizes are 1, 4, 7 and so on, so chunk sizes, CRLFs and data get split at many
    // different points.
    for (size_t piece = 1; piece <= wire.size(); piece += 3) {
        ChunkedDecoder d;
        std::string out;
        size_t used = 0;
        // Feeding stops as soon as the decoder reports done, like a caller that leaves the
        // following bytes for the next response.
        for (size_t i = 0; i < wire.size() && !d.done(); i += piece)
            used += d.Feed(std::string_view(wire).substr(i, piece), out);
        ASSERT_TRUE(d.done()) << piece;
        EXPECT_EQ(out, "hello" + std::string(26, 'x'));
        // Feed returns the bytes it consumed, and the total stops exactly before the 4 bytes of
        // "NEXT".
        EXPECT_EQ(used, wire.size() - 4) << "stops before the bytes after the body";
    }
}

TEST(ChunkedDecoder, RejectsMalformedAndAbsurdSizes) {
    // In order: a non-hex size, an empty size line, data not followed by CRLF, a size too large to
    // accept, and a CR not followed by LF.
    const char* cases[] = {"zz\r\n", "\r\n", "5\r\nhelloXX", "1000000000000000\r\n", "5\rx"};
    for (const char* wire : cases) {
        ChunkedDecoder d;
        std::string out;
        d.Feed(wire, out);
        EXPECT_TRUE(d.failed()) << wire;
    }
}
