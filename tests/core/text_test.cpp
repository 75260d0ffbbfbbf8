/*
 * Tests split_string, which breaks text on one delimiter with double quotes grouping, the UTF-8
 * and UTF-16 converters, which replace invalid input, and the ASCII-only case helpers.
 */
#include "core/text.h"

#include <gtest/gtest.h>

TEST(SplitString, FollowsTheQuoteAndDelimiterRules) {
    // Quotes only group text and never reach a token; runs of delimiters outside quotes yield no
    // empty tokens.
    struct Case {
        const char* text;
        char delimiter;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", ' ', {}},
        {"   ", ' ', {}},
        {"a b", ' ', {"a", "b"}},
        {"  a   b  ", ' ', {"a", "b"}},
        {"\"a b\" c", ' ', {"a b", "c"}},
        {"\"  a  b\"", ' ', {"a  b"}}, // leading delimiters skipped even inside quotes
        {"\"a  b\"", ' ', {"a  b"}},   // each inner delimiter kept once, as met
        {"a\"b\"c", ' ', {"abc"}},
        {"\"\"", ' ', {}},
        {"\"a b", ' ', {"a b"}}, // an unclosed quote runs to the end
        {"http://a/,,http://b/,", ',', {"http://a/", "http://b/"}},
        {"x,\"y,z\"", ',', {"x", "y,z"}},
        {"a b", ',', {"a b"}},
    };
    for (const Case& c : cases) {
        // Seeding the vector with a stale token shows split_string clears its output before
        // filling it.
        std::vector<std::string> tokens = {"stale"};
        split_string(tokens, c.text, c.delimiter);
        EXPECT_EQ(tokens, c.tokens) << "[" << c.text << "]";
    }
}

TEST(SplitString, StopsAtTheTerminatingZero) {
    std::vector<std::string> tokens;
    // The view is five bytes long, but splitting ends at the embedded zero, so c is never seen.
    split_string(tokens, std::string_view("a b\0c", 5), ' ');
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
}

TEST(Utf, RoundTripsAndReplacesInvalidInput) {
    const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // A é € 😀
    const std::u16string wide = utf8_to_utf16(text);
    // The character outside the BMP becomes the surrogate pair D83D DE00; the others take one unit
    // each.
    EXPECT_EQ(wide, (std::u16string{u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
    EXPECT_EQ(utf16_to_utf8(wide), text);

    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xFF", u"\xFFFD"},
        {"\xC3", u"\xFFFD"},                     // truncated
        {"\xC0\xAF", u"\xFFFD\xFFFD"},           // overlong
        {"\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"}, // encoded surrogate
        {"a\x80z", u"a\xFFFDz"},
    };
    // Each bad byte, or each byte of a rejected sequence, becomes its own replacement unit; the
    // overlong and surrogate forms are not merged into one.
    for (const Case& c : cases)
        EXPECT_EQ(utf8_to_utf16(c.in), c.out);
    // A lone high surrogate becomes one three-byte replacement sequence, and the following x is
    // kept.
    EXPECT_EQ(utf16_to_utf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

TEST(Text, IgnoreCaseHelpersTouchAsciiOnly) {
    // Only ASCII letters change; the two bytes after C pass through untouched.
    EXPECT_EQ(to_lower_ascii("AbC\xC3\x89"), "abc\xC3\x89");
    EXPECT_TRUE(equals_ignore_case("Content-Length", "content-length"));
    EXPECT_FALSE(equals_ignore_case("abc", "abd"));
    EXPECT_TRUE(starts_with_ignore_case("HTTP/1.1 200", "http/"));
    // A text shorter than the prefix never matches.
    EXPECT_FALSE(starts_with_ignore_case("HT", "http"));
}
