/*
 * Tests var_container, a key-to-text map that load fills from an XML file, save writes back, and
 * get, find, add and remove edit in between. Loading turns each element under root into entries:
 * every attribute gives a key made of the attribute name, a space and the element's name, and a
 * value attribute also gives a plain entry under the name alone. Saving groups the keys holding a
 * space back into items, ordered by UTF-16 key, and skips keys without one. Missing and duplicate
 * keys are reported through the prompter, which the fixture replaces with a ScriptedPrompter so
 * the texts can be compared.
 */
#include "core/var_container.h"
#include "platform/error.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// The byte-order mark that save writes and load accepts before the declaration.
const std::string kBom = "\xEF\xBB\xBF";
// The declaration line save writes; every saved line ends in CRLF.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

class VarContainer : public ::testing::Test {
  protected:
    // Clears the last error code so a value left by an earlier test cannot add a system part to a
    // report.
    void SetUp() override { platform::set_last_error(0); }
    // Collects the texts of the prompts recorded so far, in order.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& q : prompts.questions())
            out.push_back(q.text);
        return out;
    }
    // Maps a missing key to the text (none) so comparisons stay on strings.
    std::string value(const char* key) {
        const char* v = c.find(key);
        return v ? v : "(none)";
    }

    TempDir dir;
    ScriptedPrompter prompts;
    // Members are built in declaration order, so the ScriptedPrompter is installed before c exists
    // and is still installed when c is destroyed.
    var_container c;
};

} // namespace

TEST_F(VarContainer, Load_EveryAttributeGivesACompositeEntryAndValueAPlainOne) {
    const std::string path = dir.write("t.xml", "<root>\n"
                                                "  <item name=\"A\" value=\"x\" />\n"
                                                "  <!-- skipped -->\n"
                                                "  <item value=\"no name\" />\n"
                                                "  <other name=\"B\" value=\"y\" tip=\"t\" />\n"
                                                "  <item name=\"C\" />\n"
                                                "  <item name=\"D\" Value=\"z\" />\n"
                                                "</root>\n");
    ASSERT_TRUE(c.load(path));
    EXPECT_TRUE(prompts.questions().empty());
    // A gives three entries; B counts although its element is not named item; C without a value
    // has no plain entry; D's capitalised Value gives only a composite key; the element without a
    // name adds nothing.
    const std::pair<const char*, const char*> expected[] = {
        {"name A", "A"},  {"value A", "x"}, {"A", "x"},      {"name B", "B"},
        {"value B", "y"}, {"B", "y"},       {"tip B", "t"},  {"name C", "C"},
        {"C", "(none)"},  {"Value D", "z"}, {"D", "(none)"}, {"no name", "(none)"},
    };
    for (const auto& [key, v] : expected)
        EXPECT_EQ(value(key), v) << key;
}

TEST_F(VarContainer, Load_DuplicateItemKeepsFirstAndReportsEachKey) {
    const std::string path = dir.write("t.xml", kBom + "<?xml version=\"1.0\" ?>\r\n<root>"
                                                       "<item name=\"A\" value=\"1\"/>"
                                                       "<item name=\"A\" value=\"2\"/></root>");
    // A duplicate does not fail the load: the first value stays, and each of the second item's
    // three keys is reported once.
    EXPECT_TRUE(c.load(path));
    EXPECT_EQ(value("A"), "1");
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "Couldn't add <name A> twice to var_container\r\nContinue?",
                             "Couldn't add <value A> twice to var_container\r\nContinue?",
                             "Couldn't add <A> twice to var_container\r\nContinue?"}));
}

TEST_F(VarContainer, Load_RefusesBadPathsAndFiles) {
    const std::string item = "<item name=\"A\" value=\"1\"/>";
    std::string deep;
    // 100000 nested, unclosed elements: load must return false for such a document.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    struct Case {
        const char* name;
        std::string content;
        bool loads;
    } cases[] = {
        {"t.xml", "<root>" + item + "</root>", true},
        {"t.xml.bak", "<root>" + item + "</root>", true}, // ".xml" anywhere counts
        {"t.XML", "<root>" + item + "</root>", false},    // case-sensitive
        {"t.txt", "<root>" + item + "</root>", false},
        {"t.xml", "<root>" + item, false}, // not well-formed
        {"t.xml", "<top>" + item + "</top>", false},
        {"t.xml", "<root></root>", false},
        {"t.xml", "<root>text</root>", false},
        {"t.xml", "", false},
        {"t.xml", "<root>" + deep, false},
        {"t.xml", "<x/><root>" + item + "</root>", true}, // the first element named root
    };
    // Each case loads into a fresh container so an earlier successful load cannot raise duplicates
    // in the next.
    for (const Case& k : cases) {
        const std::string path = dir.write(k.name, k.content);
        var_container fresh;
        EXPECT_EQ(fresh.load(path), k.loads) << k.name << " " << k.content.substr(0, 40);
    }
    // A missing file fails, and so does a path holding only .xm instead of .xml.
    EXPECT_FALSE(c.load(dir.file("missing.xml")));
    EXPECT_FALSE(c.load(".xm"));
}

TEST_F(VarContainer, Load_SurvivesTextThatIsNotUtf8) {
    const std::string path =
        dir.write("t.xml", "<root><item name=\"\xFF\xFE\" value=\"\xC3\" /></root>");
    EXPECT_TRUE(c.load(path));
    // The invalid bytes come through as replacement sequences: the two-byte name gives two, the
    // lone lead byte of the value one.
    EXPECT_EQ(value("\xEF\xBF\xBD\xEF\xBF\xBD"), "\xEF\xBF\xBD");
}

TEST_F(VarContainer, GetInt_ReadsLikeWcstolAfterTrimmingSpaces) {
    // Numbers read like wcstol after trimming: digits up to the first non-digit, 0 when there are
    // none, and values out of range clamp to the 32-bit limits.
    const std::pair<const char*, int> cases[] = {
        {"  42 ", 42},
        {"7x", 7},
        {"", 0},
        {"abc", 0},
        {"\t5", 5},
        {"-12", -12},
        {"+3", 3},
        {"  ", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483648},
    };
    for (const auto& [text, number] : cases) {
        // Removing first is needed because add refuses a key that already exists.
        c.remove("k");
        // add takes the value first and the key second.
        c.add(text, "k");
        EXPECT_EQ(c.get_int("k"), number) << "[" << text << "]";
    }
    EXPECT_EQ(c.get_int("absent"), 0);
    // Only the absent key is reported; texts without digits give 0 silently.
    EXPECT_EQ(prompts.count(), 1u);
}

TEST_F(VarContainer, GetAndAdd_ReportMissingAndDuplicateKeys) {
    EXPECT_TRUE(c.add("v", "k"));
    EXPECT_FALSE(c.add("w", "k"));
    ASSERT_NE(c.get("k"), nullptr);
    EXPECT_STREQ(c.get("k"), "v");
    // Keys are case-sensitive; a miss in get is reported and returns null.
    EXPECT_EQ(c.get("K"), nullptr);
    // The empty key and empty value are stored like any other.
    EXPECT_TRUE(c.add("", ""));
    EXPECT_STREQ(c.get(""), "");
    EXPECT_TRUE(c.remove("k"));
    // Removing a missing key returns false without a report, since the list below holds only two
    // texts.
    EXPECT_FALSE(c.remove("k"));
    EXPECT_EQ(reports(),
              (std::vector<std::string>{"Couldn't add <k> twice to var_container\r\nContinue?",
                                        "Couldn't find <K> in var_container\r\nContinue?"}));
}

TEST_F(VarContainer, Save_WritesTheExactLayoutInUtf16KeyOrder) {
    // UTF-16 order puts a surrogate pair (U+1F600) before U+FF21 and capitals before small letters.
    c.add("1", "value b");
    c.add("2", "value B");
    c.add("3", "value \xEF\xBC\xA1");
    c.add("4", "value \xF0\x9F\x98\x80");
    // Markup characters in a tip show the escaping on output and the plain text after reload.
    c.add("a&<\">", "tip B");
    // A key without a space belongs to no item and is not written.
    c.add("plain", "B");
    c.add("B", "name B");
    c.add("x", "value my item"); // split at the first space only
    const std::string path = dir.file("out.xml");
    ASSERT_TRUE(c.save(path));
    // UTF-16 order gives B, b, my item, then the surrogate-pair name before the U+FF21 name
    // because D83D is below FF21; inside an item name comes first, and the tip here is written in
    // single quotes with all four characters escaped.
    EXPECT_EQ(dir.read("out.xml"),
              kBom + kDecl + "<root>\r\n" +
                  "    <item name=\"B\" tip='a&amp;&lt;&quot;&gt;' value=\"2\" />\r\n"
                  "    <item name=\"b\" value=\"1\" />\r\n"
                  "    <item name=\"my item\" value=\"x\" />\r\n"
                  "    <item name=\"\xF0\x9F\x98\x80\" value=\"4\" />\r\n"
                  "    <item name=\"\xEF\xBC\xA1\" value=\"3\" />\r\n"
                  "</root>\r\n");
    var_container back;
    ASSERT_TRUE(back.load(path));
    // The escaped tip reads back as the original characters, and a name with a space survives the
    // round trip.
    EXPECT_STREQ(back.find("tip B"), "a&<\">");
    EXPECT_STREQ(back.find("my item"), "x");
}

TEST_F(VarContainer, Save_OnlyPlainKeysWritesEmptyRoot) {
    c.add("1", "Plain");
    ASSERT_TRUE(c.save(dir.file("e.xml")));
    // With no composite keys the root is written as one empty element.
    EXPECT_EQ(dir.read("e.xml"), kBom + kDecl + "<root />\r\n");
    // Save also needs .xml in the path, and fails when the folder does not exist.
    EXPECT_FALSE(c.save(dir.file("e.txt")));
    EXPECT_FALSE(c.save(dir.file("no/folder/e.xml")));
}

TEST_F(VarContainer, RemoveAddSave_RewritesTheValueInPlace) {
    const std::string before = kBom + kDecl +
                               "<root>\r\n"
                               "    <item name=\"HWSkin\" value=\"1\" />\r\n"
                               "    <item name=\"Windowed\" value=\"1\" tip=\"t\" />\r\n"
                               "    <item name=\"Zoom\" value=\"1\" />\r\n"
                               "</root>\r\n";
    const std::string path = dir.write("config.xml", before);
    ASSERT_TRUE(c.load(path));
    // Replacing a value means removing the key first, since add will not overwrite.
    ASSERT_TRUE(c.remove("value Windowed"));
    ASSERT_TRUE(c.add("3", "value Windowed"));
    ASSERT_TRUE(c.save(path));
    std::string after = before;
    // Only Windowed's value changes; the other items come back byte for byte.
    after.replace(after.find("value=\"1\" tip"), 9, "value=\"3\"");
    // Attributes after name come in key order: tip before value.
    after.replace(after.find("value=\"3\" tip=\"t\""), 17, "tip=\"t\" value=\"3\"");
    EXPECT_EQ(dir.read("config.xml"), after);
    // Removing then adding the same key raises no duplicate report.
    EXPECT_TRUE(prompts.questions().empty());
}

TEST_F(VarContainer, StringTable_IsLoadedFromTheWorkingFolderBeforeMain) {
    // The probe is built beside this test.
    const std::string probe =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "string_table_probe")
            .string();
    // Runs the probe in the given folder with its output sent to a file, and returns what it
    // printed.
    auto run = [&](const std::string& folder) {
        const std::string out = dir.file("probe.out");
        // The table path is relative, so the working folder decides which file, if any, is loaded
        // before the probe looks up UpdateOK.
        const std::string cmd = "cd '" + folder + "' && '" + probe + "' UpdateOK > '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return dir.read("probe.out");
    };
    // Without launcher/launcher_table.xml the table stays unloaded and the key is absent.
    EXPECT_EQ(run(dir.path()), "0 (none)");
    dir.write("launcher/launcher_table.xml",
              "<root><item name=\"UpdateOK\" value=\"Ready\" /></root>");
    // Once the file exists under the working folder, the table loads and the key is found.
    EXPECT_EQ(run(dir.path()), "1 Ready");
}
