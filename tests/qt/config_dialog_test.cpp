/*
 * Drives the Qt settings dialog CConfig against a config.xml in the fixture's temporary folder.
 * Load sets the radio buttons and check boxes from the file's items. accept writes them back and
 * keeps items and attributes the dialog has no control for, while reject writes nothing. Value
 * re-reads each key through var_container after saving, so the checks see the file rather than the
 * dialog.
 */
#include "ui/qt/config_dialog.h"

#include <QCheckBox>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "tests/qt/qt_test_env.h"
#include "tests/support/scripted_prompter.h"

namespace {

// Three values come from the caller and the rest are fixed. The extra attribute on Windowed must
// survive every save.
std::string ConfigXml(const std::string& windowed, const std::string& tex_detail,
                      const std::string& terrain_detail) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<root>\r\n"
           "    <item name=\"Windowed\" value=\"" +
           windowed +
           "\" extra=\"keep\" />\r\n"
           "    <item name=\"HWSkin\" value=\"1\" />\r\n"
           "    <item name=\"TerrainSpecular\" value=\"0\" />\r\n"
           "    <item name=\"NormalMap\" value=\"1\" />\r\n"
           "    <item name=\"Music\" value=\"0\" />\r\n"
           "    <item name=\"SoundEffect\" value=\"1\" />\r\n"
           "    <item name=\"TexDetail\" value=\"" +
           tex_detail +
           "\" />\r\n"
           "    <item name=\"TerrainDetail\" value=\"" +
           terrain_detail +
           "\" />\r\n"
           "    <item name=\"Gamma\" value=\"7\" />\r\n"
           "</root>\r\n";
}

// Distinct markers for an unreadable file and for a missing key keep both cases apart from a
// stored value.
std::string Value(const std::string& path, const char* key) {
    var_container c;
    if (!c.load(path))
        return "<unreadable>";
    const char* v = c.find(key);
    return v ? v : "<missing>";
}

class ConfigDialogTest : public SkinnedTest {};

TEST_F(ConfigDialogTest, LoadAndOkRoundTripKeepsUnknownItems) {
    struct Case {
        std::string windowed, tex, terrain;
        // A pointer to member lets each row name the radio button that Load must check.
        QRadioButton* CConfig::*selected;
        bool tex_ticked, terrain_ticked;
        const char *windowed_out, *tex_out, *terrain_out;
    } cases[] = {
        {"3", "0", "3", &CConfig::m_windowMode1, true, true, "3", "0", "3"},
        {"0", "1", "0", &CConfig::m_windowMode1, false, false, "3", "2", "2"},
        {"2", "2", "1", &CConfig::m_windowMode2, false, false, "2", "2", "2"},
        {"1", "0", "2", &CConfig::m_windowMode3, true, false, "1", "0", "2"},
    };
    // The rows fix the mapping. Windowed 3 and 0 select the first button, 2 the second and 1 the
    // third, and 0 is saved back as 3. The texture box is ticked only for 0 and the terrain box
    // only for 3. An unticked box is saved as 2, so inputs 1 and 0 come back as 2.
    for (const Case& c : cases) {
        const std::string path = dir.write("config.xml", ConfigXml(c.windowed, c.tex, c.terrain));
        CConfig dialog;
        ASSERT_TRUE(dialog.Load(path));
        EXPECT_TRUE((dialog.*c.selected)->isChecked()) << c.windowed;
        EXPECT_FALSE(dialog.m_windowMode4->isChecked());
        EXPECT_EQ(dialog.m_texDetail->isChecked(), c.tex_ticked);
        EXPECT_EQ(dialog.m_groundPrecision->isChecked(), c.terrain_ticked);
        // m_gpuAni follows HWSkin=1 and m_groundHighLight follows TerrainSpecular=0 in the fixed
        // part of the file.
        EXPECT_TRUE(dialog.m_gpuAni->isChecked());
        EXPECT_FALSE(dialog.m_groundHighLight->isChecked());
        // The dialog is shown first so the check below can see accept hide it.
        dialog.show();
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(Value(path, "Windowed"), c.windowed_out);
        EXPECT_EQ(Value(path, "TexDetail"), c.tex_out);
        EXPECT_EQ(Value(path, "TerrainDetail"), c.terrain_out);
        EXPECT_EQ(Value(path, "HWSkin"), "1");
        EXPECT_EQ(Value(path, "SoundEffect"), "1");
        EXPECT_EQ(Value(path, "Gamma"), "7");
        // This key is how the test looks up the extra attribute of the Windowed item, which must
        // still read keep.
        EXPECT_EQ(Value(path, "extra Windowed"), "keep");
    }
}

TEST_F(ConfigDialogTest, CancelWritesNothingAndReloadShowsTheFile) {
    const std::string path = dir.write("config.xml", ConfigXml("2", "0", "3"));
    const std::string before = dir.read("config.xml");
    CConfig dialog;
    ASSERT_TRUE(dialog.Load(path));
    dialog.show();
    dialog.m_music->setChecked(true);
    dialog.m_windowMode3->setChecked(true);
    dialog.reject();
    // Changes made in the dialog and then rejected leave the file unchanged, and the next Load
    // puts the file's values back.
    EXPECT_EQ(dir.read("config.xml"), before);
    ASSERT_TRUE(dialog.Load(path));
    EXPECT_FALSE(dialog.m_music->isChecked());
    EXPECT_TRUE(dialog.m_windowMode2->isChecked());
    qttest::SaveGrab(dialog, "config_dialog");
}

TEST_F(ConfigDialogTest, MissingFileShowsNothingAndOkWritesTheEightDefaults) {
    CConfig dialog;
    const std::string path = dir.file("config.xml");
    // On a missing file Load reports false and leaves every control clear. accept still writes the
    // eight items an all-clear dialog maps to.
    EXPECT_FALSE(dialog.Load(path));
    for (QRadioButton* r : {dialog.m_windowMode1, dialog.m_windowMode2, dialog.m_windowMode3})
        EXPECT_FALSE(r->isChecked());
    EXPECT_FALSE(dialog.m_texDetail->isChecked());
    dialog.accept();
    const std::pair<const char*, const char*> expected[] = {
        {"Windowed", "3"}, {"HWSkin", "0"},      {"TerrainSpecular", "0"}, {"NormalMap", "0"},
        {"Music", "0"},    {"SoundEffect", "0"}, {"TexDetail", "2"},       {"TerrainDetail", "2"}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(Value(path, key), value) << key;
}

TEST_F(ConfigDialogTest, MissingEntriesStayClearWithoutQuestions) {
    // ScriptedPrompter counts every question, and items missing from the file must not cause any.
    ScriptedPrompter questions;
    const std::string path =
        dir.write("config.xml", "<?xml version=\"1.0\" ?>\r\n<root>\r\n"
                                "    <item name=\"Windowed\" value=\"1\" />\r\n"
                                "    <item name=\"Music\" value=\"1\" />\r\n</root>\r\n");
    CConfig dialog;
    ASSERT_TRUE(dialog.Load(path));
    EXPECT_EQ(questions.count(), 0u);
    EXPECT_TRUE(dialog.m_windowMode3->isChecked());
    EXPECT_TRUE(dialog.m_music->isChecked());
    EXPECT_FALSE(dialog.m_texDetail->isChecked());
    EXPECT_FALSE(dialog.m_gpuAni->isChecked());
}

TEST_F(ConfigDialogTest, OddCheckValuesShowUndecidedAndSaveAsClear) {
    std::string xml = ConfigXml("3", "0", "3");
    // Both the old and the new item text are 17 characters long. A value other than 0 or 1 shows
    // as partly checked and is saved as 0.
    xml.replace(xml.find("\"Music\" value=\"0\""), 17, "\"Music\" value=\"2\"");
    const std::string path = dir.write("config.xml", xml);
    CConfig dialog;
    ASSERT_TRUE(dialog.Load(path));
    EXPECT_EQ(dialog.m_music->checkState(), Qt::PartiallyChecked);
    dialog.accept();
    EXPECT_EQ(Value(path, "Music"), "0");
}

} // namespace
