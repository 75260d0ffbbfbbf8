/*
 * Tests for turning a web server's directory listing into links, and each link into names to
 * request and to save. ParseDirectoryListing collects the double-quoted href values of a page in
 * page order. It drops parent, rooted, query and other-site links, and stops at the first empty
 * href. ResolveListingLink then classes each link as Ok, Empty or Unsafe. For an Ok link it gives
 * a request path that is still encoded, and a decoded, normalized local name with a folder flag.
 */
#include "update/directory_listing.h"

#include <gtest/gtest.h>

namespace {

using Links = std::vector<std::string>;

Links Parse(std::string_view page) {
    // Starting with a leftover entry proves that the parser clears its output before adding links.
    Links links{"left over"};
    ParseDirectoryListing(page, links);
    return links;
}

TEST(ParseDirectoryListing, TypicalIndexPage_YieldsFolderAndFileInPageOrder) {
    const char* page = R"(<html><head><title>Index of /client</title></head><body>
<h1>Index of /client</h1>
<table><tr><th><a href="?C=N;O=D">Name</a></th><th><a href="?C=M;O=A">Last modified</a></th></tr>
<tr><td><a href="/client/">Parent Directory</a></td></tr>
<tr><td><a href="data/">data/</a></td></tr>
<tr><td><a href="patch.cpk">patch.cpk</a></td></tr>
</table></body></html>)";
    // "/client/" is rooted and the "?C=..." sort links carry a query, so only the two entries
    // survive, in the order they appear on the page.
    EXPECT_EQ(Parse(page), (Links{"data/", "patch.cpk"}));
}

TEST(ParseDirectoryListing, KeepsDuplicatesSpacesAndEncoding) {
    const char* page = R"(<a href="a.cpk"><img src="i.gif"></a> <a href="a.cpk">a.cpk</a>
<a href="my%20file.txt">x</a><a href="sub dir/b c.txt">y</a><a href="#top">t</a>)";
    // Parsing neither removes duplicates nor decodes escapes, and a bare fragment such as "#top"
    // passes through.
    EXPECT_EQ(Parse(page), (Links{"a.cpk", "a.cpk", "my%20file.txt", "sub dir/b c.txt", "#top"}));
}

TEST(ParseDirectoryListing, DropsNavigationLinks) {
    struct Case {
        const char* link;
        bool kept;
    };
    // A backslash-rooted link is dropped like a slash-rooted one, and any '?' marks a query even
    // after a file name.
    const Case cases[] = {
        {"../", false},
        {"..", false},
        {"/", false},
        {"/client/", false},
        {"\\client\\", false},
        {"?C=N;O=D", false},
        {"file.txt?x=1", false},
        {"http://other.example/x", false},
        {"https://other.example/x", false},
        {"Parent Directory", false},
        {"HTTP://other.example/x", true}, // only lower-case schemes mark another site
        {"./", true},
        {"...", true},
        {"data\\a.cpk", true},
        {"a/b.cpk", true},
    };
    for (const Case& c : cases) {
        const std::string page = std::string("<a href=\"") + c.link + "\">x</a>";
        EXPECT_EQ(Parse(page), c.kept ? Links{c.link} : Links{}) << c.link;
    }
}

TEST(ParseDirectoryListing, EmptyHrefEndsTheScan) {
    // The scan stops at the empty href: "a" before it is kept, "b" after it is never seen.
    EXPECT_EQ(Parse(R"(<a href="a">a</a><a href="">x</a><a href="b">b</a>)"), Links{"a"});
}

TEST(ParseDirectoryListing, IgnoresPagesWithoutDoubleQuotedHref) {
    // Single quotes, bare values, upper-case HREF and an unterminated quote all count as no link:
    // the call returns false and leaves the vector empty.
    const char* pages[] = {
        "",
        "<html><body>nothing here</body></html>",
        "<a href='single.txt'>s</a><a href=bare.txt>b</a>",
        "<a HREF=\"upper.txt\">u</a>",
        "<a href=\"unterminated.txt",
        "<a href=\"",
    };
    for (const char* page : pages) {
        Links links{"x"};
        EXPECT_FALSE(ParseDirectoryListing(page, links)) << page;
        EXPECT_TRUE(links.empty()) << page;
    }
}

TEST(ResolveListingLink, MapsLinksToRequestAndLocalNames) {
    struct Case {
        const char* link;
        ListingLinkStatus status;
        const char* request;
        const char* local;
        bool is_folder;
    };
    using S = ListingLinkStatus;
    // The request keeps its escapes and only turns backslashes into '/'. The local name is decoded
    // and drops "." and empty segments, so "a/./b//c.txt" becomes "a/b/c.txt". Bad escapes such as
    // "%zz" stay literal. The checks run after decoding, so "%2e%2e" and an encoded separator are
    // Unsafe. Drive letters, colons and control bytes are Unsafe too, and a link that reduces to
    // nothing is Empty.
    const Case cases[] = {
        {"game.exe", S::Ok, "game.exe", "game.exe", false},
        {"data/", S::Ok, "data/", "data", true},
        {"data\\a.cpk", S::Ok, "data/a.cpk", "data/a.cpk", false},
        {"my%20file.txt", S::Ok, "my%20file.txt", "my file.txt", false},
        {"caf%C3%A9/", S::Ok, "caf%C3%A9/", "caf\xC3\xA9", true},
        {"100%25.txt", S::Ok, "100%25.txt", "100%.txt", false},
        {"bad%zz%4", S::Ok, "bad%zz%4", "bad%zz%4", false},
        {"a/./b//c.txt", S::Ok, "a/./b//c.txt", "a/b/c.txt", false},
        {"...", S::Ok, "...", "...", false},
        {"", S::Empty, "", "", false},
        {"/", S::Empty, "", "", false},
        {"./", S::Empty, "", "", false},
        {"%2e/", S::Empty, "", "", false},
        {"..", S::Unsafe, "", "", false},
        {"a/../../b", S::Unsafe, "", "", false},
        {"..\\..\\evil.dll", S::Unsafe, "", "", false},
        {"%2e%2e/%2E%2E/evil", S::Unsafe, "", "", false},
        {"a%2fb", S::Unsafe, "", "", false},
        {"a%5c..%5cb", S::Unsafe, "", "", false},
        {"C:\\Windows\\evil.dll", S::Unsafe, "", "", false},
        {"c%3a/evil", S::Unsafe, "", "", false},
        {"file.txt:stream", S::Unsafe, "", "", false},
        {"line%0Abreak", S::Unsafe, "", "", false},
        {"nul%00.txt", S::Unsafe, "", "", false},
        {"del%7F", S::Unsafe, "", "", false},
    };
    for (const Case& c : cases) {
        // The fields start with junk to show that an Ok result overwrites all three. Other
        // statuses leave them unchecked.
        ListingName name{"x", "y", true};
        EXPECT_EQ(ResolveListingLink(c.link, name), c.status) << c.link;
        if (c.status == S::Ok) {
            EXPECT_EQ(name.request, c.request) << c.link;
            EXPECT_EQ(name.local, c.local) << c.link;
            EXPECT_EQ(name.is_folder, c.is_folder) << c.link;
        }
    }
}

// A UNC or absolute link that slips past the parser loses its leading separators and stays
// below the folder instead of reaching another machine or the root.
TEST(ResolveListingLink, LeadingSeparatorsStayInsideTheFolder) {
    ListingName name;
    // Both names lose the leading backslashes, and the remaining backslashes become '/'.
    ASSERT_EQ(ResolveListingLink("\\\\server\\share\\x.dll", name), ListingLinkStatus::Ok);
    EXPECT_EQ(name.request, "server/share/x.dll");
    EXPECT_EQ(name.local, "server/share/x.dll");
}

} // namespace
