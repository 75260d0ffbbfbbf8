/*
 * Holds the shared setup for the Qt tests. EnsureApp creates one QApplication and loads the string
 * table from the source tree. CopySkin copies res/ into a test folder, and SaveGrab writes widget
 * pictures to the output folder. SkinnedTest::SetUp calls these for each test.
 */
#include "tests/qt/qt_test_env.h"

#include <QApplication>
#include <QDir>
#include <filesystem>

#include "core/var_container.h"

namespace qttest {

std::string SourceDir() {
    const char* env = std::getenv("ORVEL_SOURCE_DIR");
    // An unset or empty ORVEL_SOURCE_DIR falls back to the build-time default.
    return env && *env ? env : ORVEL_SOURCE_DIR_DEFAULT;
}

void EnsureApp() {
    if (QApplication::instance())
        return;
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // These are static because QApplication keeps references to argc and argv for its whole
    // lifetime.
    static int argc = 1;
    static char name[] = "orvel-qt-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // lives for the whole test run
    // The table is cleared before loading so that only entries from launcher_table.xml remain;
    // whether the load succeeded is kept in string_table_loaded.
    string_table->clear();
    string_table_loaded = string_table->load(SourceDir() + "/res/launcher_table.xml");
}

void CopySkin(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path target = fs::path(folder) / "launcher";
    fs::create_directories(target);
    for (const auto& entry : fs::directory_iterator(fs::path(SourceDir()) / "res"))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), target / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
}

QImage SaveGrab(QWidget& widget, const QString& name) {
    const QImage picture = widget.grab().toImage();
    QDir().mkpath(QStringLiteral(ORVEL_QT_TEST_OUTPUT));
    picture.save(QStringLiteral(ORVEL_QT_TEST_OUTPUT "/") + name + QStringLiteral(".png"));
    return picture;
}

} // namespace qttest

void SkinnedTest::SetUp() {
    TempDirTest::SetUp();
    qttest::EnsureApp();
    // dir comes from TempDirTest, so that SetUp must run before the skin is copied into it.
    qttest::CopySkin(dir.path());
}
