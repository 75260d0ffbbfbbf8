#pragma once
// The game's video settings dialog. It edits the game's XML configuration through a container
// of its own: OK rewrites only the eight entries it knows and keeps every other item and
// attribute as loaded; Cancel writes nothing.
#include <QDialog>
#include <memory>
#include <string>

#include "core/var_container.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QRadioButton;

class CConfig : public QDialog {
    Q_OBJECT
  public:
    explicit CConfig(QWidget* owner = nullptr);
    ~CConfig() override;

    // Fills the controls from the file; on a missing or unreadable file every control stays
    // clear. False when the file could not be loaded.
    bool Load(const std::string& path);

    void accept() override; // OK: hides, then writes the eight values and saves
    void reject() override; // Cancel, Escape, close box: hides, writes nothing

    // Controls in the order of the mapping table (exposed for tests and accessibility).
    QRadioButton* m_windowMode1;  // 1015
    QRadioButton* m_windowMode2;  // 1016
    QRadioButton* m_windowMode3;  // 1017
    QRadioButton* m_windowMode4;  // 1020, never shown
    QLabel* m_tips;               // 1019
    QCheckBox* m_texDetail;       // 1036 TexDetail
    QCheckBox* m_groundPrecision; // 1025 TerrainDetail
    QCheckBox* m_gpuAni;          // 1031 HWSkin
    QCheckBox* m_groundHighLight; // 1026 TerrainSpecular
    QCheckBox* m_normalMap;       // 1032 NormalMap
    QCheckBox* m_music;           // 1037 Music
    QCheckBox* m_sound;           // 1041 SoundEffect

  private:
    void ClearControls();
    void Write();

    QButtonGroup* m_windowGroup;
    std::unique_ptr<var_container> m_config;
    std::string m_path;
};
