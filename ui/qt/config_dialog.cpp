/*
 * Edits eight entries of the game's configuration, using radio buttons for the window mode and
 * check boxes for the rest. Load clears the controls, reloads the container from the path and sets
 * each control whose entry is present. accept hides the dialog, then Write maps the controls back
 * to numbers, replaces those entries and saves to the path from the last Load. Several mappings
 * are not one to one, so values other than the ones Write produces come back changed after OK.
 */
#include "ui/qt/config_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

namespace {

QString Text(const char* key) {
    return QString::fromUtf8(table_text(key));
}

// A stored value goes to the box unchanged: 0 clear, 1 ticked, anything else shows as
// undecided (and counts as clear on OK).
void SetCheckValue(QCheckBox* box, int value) {
    box->setTristate(false);
    if (value == 0)
        box->setCheckState(Qt::Unchecked);
    else if (value == 1)
        box->setCheckState(Qt::Checked);
    else
        box->setCheckState(Qt::PartiallyChecked);
}

bool Ticked(const QCheckBox* box) {
    return box->checkState() == Qt::Checked;
}

} // namespace

CConfig::CConfig(QWidget* owner) : QDialog(owner), m_config(std::make_unique<var_container>()) {
    setWindowTitle(Text("GameVideoSetup"));
    m_windowMode1 = new QRadioButton(Text("WindowMode1"), this);
    m_windowMode2 = new QRadioButton(Text("WindowMode2"), this);
    m_windowMode3 = new QRadioButton(Text("WindowMode3"), this);
    // The fourth mode takes a literal caption rather than a table text and stays hidden, though
    // the group still holds it.
    m_windowMode4 = new QRadioButton(QStringLiteral("WindowMode4"), this);
    m_windowMode4->hide();
    // The group keeps the radio buttons exclusive and tags each with the id given.
    m_windowGroup = new QButtonGroup(this);
    m_windowGroup->addButton(m_windowMode1, 1015);
    m_windowGroup->addButton(m_windowMode2, 1016);
    m_windowGroup->addButton(m_windowMode3, 1017);
    m_windowGroup->addButton(m_windowMode4, 1020);
    m_tips = new QLabel(Text("GameVideoTips"), this);
    m_tips->setWordWrap(true);
    m_texDetail = new QCheckBox(Text("TextureDetail"), this);
    m_groundPrecision = new QCheckBox(Text("GroundPrecision"), this);
    m_gpuAni = new QCheckBox(Text("GPUAni"), this);
    m_groundHighLight = new QCheckBox(Text("GroundHighLight"), this);
    m_normalMap = new QCheckBox(Text("NormalMap"), this);
    m_music = new QCheckBox(Text("Music"), this);
    m_sound = new QCheckBox(Text("Sound"), this);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(40);
    grid->addWidget(m_windowMode1, 0, 0);
    grid->addWidget(m_windowMode2, 1, 0);
    grid->addWidget(m_windowMode3, 2, 0);
    grid->addWidget(m_tips, 3, 0, 2, 1);
    grid->addWidget(m_groundPrecision, 5, 0);
    grid->addWidget(m_groundHighLight, 6, 0);
    grid->addWidget(m_texDetail, 0, 1);
    grid->addWidget(m_gpuAni, 1, 1);
    grid->addWidget(m_normalMap, 2, 1);
    grid->addWidget(m_music, 5, 1);
    grid->addWidget(m_sound, 6, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CConfig::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CConfig::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addWidget(buttons);
    setModal(false);
    // Non-modal and hidden until the owner shows it.
    hide();
}

CConfig::~CConfig() = default;

void CConfig::ClearControls() {
    // An exclusive group never lets the last checked button go; lift that for the clearing.
    m_windowGroup->setExclusive(false);
    // With exclusivity lifted, every radio button can be unchecked, leaving no mode selected until
    // Load sets one.
    for (QAbstractButton* b : m_windowGroup->buttons())
        b->setChecked(false);
    m_windowGroup->setExclusive(true);
    for (QCheckBox* box : {m_texDetail, m_groundPrecision, m_gpuAni, m_groundHighLight, m_normalMap,
                           m_music, m_sound}) {
        box->setTristate(false);
        box->setCheckState(Qt::Unchecked);
    }
}

bool CConfig::Load(const std::string& path) {
    ClearControls();
    m_path = path;
    // Emptied before loading so entries from an earlier file never reach the next save.
    m_config->clear();
    if (!m_config->load(path))
        return false;
    // A game configuration that lacks some of the eight entries is normal (the game writes
    // them lazily); such a control stays clear instead of raising an error box per entry.
    const auto value = [this](const char* key) -> std::optional<int> {
        if (!m_config->find(key))
            return std::nullopt;
        return m_config->get_int(key);
    };
    // A missing Windowed counts as 3. A value of 1 picks the third mode, 2 picks the second, and
    // any other value picks the first, which Write stores as 3.
    const int windowed = value("Windowed").value_or(3);
    if (windowed == 1)
        m_windowMode3->setChecked(true);
    else if (windowed == 2)
        m_windowMode2->setChecked(true);
    else
        m_windowMode1->setChecked(true);
    const std::pair<QCheckBox*, const char*> plain[] = {{m_gpuAni, "HWSkin"},
                                                        {m_groundHighLight, "TerrainSpecular"},
                                                        {m_normalMap, "NormalMap"},
                                                        {m_music, "Music"},
                                                        {m_sound, "SoundEffect"}};
    for (const auto& [box, key] : plain)
        if (const auto v = value(key))
            SetCheckValue(box, *v);
    // TexDetail is inverted: the box is ticked only for 0, and Write stores 0 or 2, so a stored 1
    // comes back as 2.
    if (const auto v = value("TexDetail"))
        m_texDetail->setChecked(*v == 0);
    // Ticked only for 3; Write stores 3 or 2, so any other value becomes 2.
    if (const auto v = value("TerrainDetail"))
        m_groundPrecision->setChecked(*v == 3);
    return true;
}

void CConfig::accept() {
    // QDialog::accept hides the dialog before the values are written.
    QDialog::accept();
    Write();
}

void CConfig::reject() {
    QDialog::reject();
}

void CConfig::Write() {
    // When neither the second nor the third mode is checked, including when no mode is, 3 is
    // written.
    const int windowed = m_windowMode2->isChecked() ? 2 : m_windowMode3->isChecked() ? 1 : 3;
    const std::pair<const char*, int> values[] = {
        {"Windowed", windowed},
        {"HWSkin", Ticked(m_gpuAni) ? 1 : 0},
        {"TerrainSpecular", Ticked(m_groundHighLight) ? 1 : 0},
        {"NormalMap", Ticked(m_normalMap) ? 1 : 0},
        {"Music", Ticked(m_music) ? 1 : 0},
        {"SoundEffect", Ticked(m_sound) ? 1 : 0},
        {"TexDetail", Ticked(m_texDetail) ? 0 : 2},
        {"TerrainDetail", Ticked(m_groundPrecision) ? 3 : 2},
    };
    for (const auto& [key, value] : values) {
        // Entries are stored under "value " plus the key. The old entry is removed first so a
        // rewrite replaces it instead of adding a second copy.
        const std::string entry = std::string("value ") + key;
        m_config->remove(entry);
        m_config->add(std::to_string(value), entry);
    }
    // Saved to the path given to the last Load call.
    m_config->save(m_path);
}
