#include "core/format.h"

#include <gtest/gtest.h>

TEST(FormatText, KnownConversionsMatchPrintf) {
    EXPECT_EQ(format_text("%s-%d-%i-%u", "a", -5, 7, 9u), "a--5-7-9");
    EXPECT_EQ(format_text("%5.1f|%-4d|%04x|%X|%g", 3.14159, 12, 255, 255u, 0.5),
              "  3.1|12  |00ff|FF|0.5");
    EXPECT_EQ(format_text("%ld %lu %I64d %lld", 1L, 2UL, 12345678901LL, -12345678901LL),
              "1 2 12345678901 -12345678901");
    EXPECT_EQ(format_text("%.2f KB/s %.2f MB", 4194303.0, 2.0), "4194303.00 KB/s 2.00 MB");
    EXPECT_EQ(format_text("%*d|%-*s|%.*s", 4, 7, 3, "a", 2, "xyz"), "   7|a  |xy");
    EXPECT_EQ(format_text("100%% %c", 'x'), "100% x");
}

TEST(FormatText, IntegersWithoutSizeAre32BitWords) {
    EXPECT_EQ(format_text("%d", 4294966272u), "-1024");
    EXPECT_EQ(format_text("%u", -1), "4294967295");
    EXPECT_EQ(format_text("%I64u", -1), "18446744073709551615");
}

// Texts from the string table are data: whatever they hold, formatting stays harmless.
TEST(FormatText, MismatchesRenderHarmlessly) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"%n%s", "abc"},        // %n writes nothing and takes no argument
        {"%s %d %s", "abc 7 "}, // a missing argument prints nothing
        {"%s%s%s%s%s", "abc7"},
        {"%d %s", "0 7"},        // a text for a number: 0; a number for a text: its digits
        {"%x %p %q", "0 %p %q"}, // unknown conversions print as written and read nothing
        {"%", "%"},
        {"abc %-", "abc %-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_text(c.format, "abc", 7), c.expected) << c.format;
    EXPECT_EQ(format_text("%d|%s|%f", "42abc", 3.5, "2.5"), "42|3.5|2.500000");
    EXPECT_EQ(format_text("%d", 1e300), "-1"); // clamped to 64 bits, shown as a 32-bit word
    EXPECT_EQ(format_text(static_cast<const char*>(nullptr), 1), "");
    // Absurd widths and precisions are bounded, not allocated.
    EXPECT_LE(format_text("%99999999999d|%.99999999999f", 1, 1.0).size(), 2 * 4096u + 8);
}

TEST(FormatText, PrecisionNeverSplitsAUtf8Sequence) {
    EXPECT_EQ(format_text("%.2s", "\xC3\xA9\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(format_text("%.3s", "\xC3\xA9\xC3\xA9"), "\xC3\xA9");
}
