/*
 * Table-driven checks of the URL helpers. parse_url must split a plain http address into a
 * lowercase host, a port and a canonical percent-encoded path, and must reject any other scheme or
 * a malformed authority. resolve_url must join a redirect reference onto a base address. Each
 * row's input text is streamed as the failure message, so a failing row names itself.
 */
#include "net/url.h"

#include <gtest/gtest.h>

TEST(Url, ParsesHostPortAndCanonicalPath) {
    struct Case {
        const char* text;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"http://example.com", "example.com", 80, "/"},
        {"HTTP://Example.COM/Patch/1.0.0.2.cpk", "example.com", 80, "/Patch/1.0.0.2.cpk"},
        {"http://host:8080/a", "host", 8080, "/a"},
        {"http://host:/a", "host", 80, "/a"},
        {"http://127.0.0.1/client/my file.txt", "127.0.0.1", 80, "/client/my%20file.txt"},
        {"http://h/a%20b/%zz", "h", 80, "/a%20b/%25zz"}, // escapes kept, a lone % encoded
        {"http://h/a/./b/../c", "h", 80, "/a/c"},
        {"http://h/../../etc/passwd", "h", 80, "/etc/passwd"},
        {"http://h/dir/", "h", 80, "/dir/"},
        {"http://h\\a\\b", "h", 80, "/a/b"},
        {"http://h/p?q=a b#frag", "h", 80, "/p?q=a%20b"},
        {"http://h/\xc3\xa9", "h", 80, "/%C3%A9"},
        {"http://user:pw@h/x", "h", 80, "/x"},
        {"http://h/a\r\nX-Injected: 1", "h", 80, "/a%0D%0AX-Injected:%201"},
    };
    for (const Case& c : cases) {
        Url u;
        // ASSERT rather than EXPECT, because the field checks below mean nothing when parsing
        // failed.
        ASSERT_TRUE(parse_url(c.text, u)) << c.text;
        EXPECT_EQ(u.host, c.host) << c.text;
        EXPECT_EQ(u.port, c.port) << c.text;
        EXPECT_EQ(u.path, c.path) << c.text;
    }
}

// The rows cover an empty text, other schemes, a missing host, ports 0 and 65536, junk after the
// port, a space or line break in the host, and a text without a scheme.
TEST(Url, RejectsWhatIsNoPlainHttpUrl) {
    const char* cases[] = {"",
                           "https://h/a",
                           "ftp://h/a",
                           "http://",
                           "http:///path",
                           "http://h:0/",
                           "http://h:65536/",
                           "http://h:80x/",
                           "http://bad host/",
                           "http://h\r\nx/",
                           "example.com/a"};
    for (const char* text : cases) {
        Url u;
        EXPECT_FALSE(parse_url(text, u)) << text;
    }
    Url u;
    EXPECT_FALSE(parse_url("http://h/" + std::string(kMaxUrlLength, 'a'), u));
}

// An absolute reference replaces the base. A leading "/" keeps the base host and port, a bare name
// or "../" resolves against the base folder, "//" swaps the authority and "?" swaps only the
// query.
TEST(Url, ResolvesRedirectTargets) {
    struct Case {
        const char* base;
        const char* ref;
        const char* expected;
    } cases[] = {
        {"http://h/patch/a.cpk", "http://m:81/Patch/A.cpk", "http://m:81/Patch/A.cpk"},
        {"http://h:8080/patch/a.cpk", "/mirror/A.cpk", "http://h:8080/mirror/A.cpk"},
        {"http://h/patch/a.cpk", "B.cpk", "http://h/patch/B.cpk"},
        {"http://h/patch/a.cpk", "../x/y", "http://h/x/y"},
        {"http://h/patch/a.cpk", "//other/z", "http://other/z"},
        {"http://h/patch/a.cpk?x=1", "?y=2", "http://h/patch/a.cpk?y=2"},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(resolve_url(c.base, c.ref, out)) << c.ref;
        EXPECT_EQ(out, c.expected) << c.ref;
    }
    std::string out;
    EXPECT_FALSE(resolve_url("http://h/a", "https://h/b", out));
    EXPECT_FALSE(resolve_url("http://h/a", "", out));
    // Short enough as sent, too long once its bytes are percent-encoded (found by fuzzing).
    EXPECT_FALSE(resolve_url("http://h/a", std::string(900, '\xff'), out));
}
