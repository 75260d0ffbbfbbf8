#pragma once
// Shared set-up of the Qt front-end tests: one QApplication on the offscreen platform, the
// default string table, a working folder holding the default skin under launcher/, and a place
// for grabbed pictures.
#include <QImage>
#include <QString>
#include <QWidget>
#include <string>

#include "tests/support/temp_dir.h"

namespace qttest {

// Creates the application once (offscreen unless QT_QPA_PLATFORM says otherwise) and loads the
// string table from res/.
void EnsureApp();
std::string SourceDir();
// Copies res/ into `folder`/launcher.
void CopySkin(const std::string& folder);
// Saves `widget`'s grab() as <test output>/<name>.png; returns the picture.
QImage SaveGrab(QWidget& widget, const QString& name);

} // namespace qttest

// Each test in its own working folder with the default skin, the application ready.
class SkinnedTest : public TempDirTest {
  protected:
    void SetUp() override;
};
