/*
 * Runs the launcher window: it builds the skinned controls, wires their commands and keeps them in
 * step with a WindowModel that changes only through notifications. Workers post or send
 * notifications to WindowNotifyTarget. A 15 ms timer pumps that queue on the window's thread,
 * ApplyNotification feeds each notification to the model, and SyncControls copies the model onto
 * the controls. OnInitDialog must run once before the window is shown: it points the Process at
 * the notify target and starts the update thread. Quit, Escape, closing the window and starting
 * the game each end in StopUpdateAndWait and then Finish, which stop the workers, close the queue
 * and emit closed.
 */
#include "ui/qt/launcher_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "core/prompter.h"
#include "core/var_container.h"
#include "platform/process.h"
#include "ui/qt/skin_math.h"
#include "update/process.h"

namespace {

QString Text(const char* key) {
    return QString::fromUtf8(table_text(key));
}

// Skin pictures are looked up under the relative folder launcher/, so they resolve against the
// current working directory.
QString Skin(const char* name) {
    return QStringLiteral("launcher/") + QLatin1String(name);
}

// Command ids handed to Create; both version panels share kIdPanel.
constexpr int kIdDownloadClient = 1001;
constexpr int kIdStart = 1002;
constexpr int kIdSetup = 1003;
constexpr int kIdQuit = 1005;
constexpr int kIdPanel = 1;
// Workers post often while downloading; a short period keeps the bar smooth at little cost.
constexpr int kPumpIntervalMs = 15;

} // namespace

// Queues the notification for a later pump and returns without waiting.
void WindowNotifyTarget::post(Notification n) {
    m_queue.post(std::move(n));
}

void WindowNotifyTarget::send(Notification n) {
    // m_owner is the thread that constructed the target, which is the thread that constructed the
    // window.
    if (std::this_thread::get_id() == m_owner) {
        // Keep the order with what is queued already, then handle this one at once.
        m_window.PumpNotifications();
        m_window.ApplyNotification(n);
        return;
    }
    // Other threads go through the queue's send, which the destructor and Finish release by
    // closing the queue.
    m_queue.send(std::move(n));
}

CLauncherDlg::CLauncherDlg(Process& process, std::vector<std::string> arguments)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), m_infoDialog(this),
      m_configDialog(this), m_process(process), m_arguments(std::move(arguments)), m_notify(*this) {
    // With Qt::Dialog each child becomes its own top-level dialog window instead of being drawn
    // inside the frameless window.
    m_infoDialog.setWindowFlags(Qt::Dialog);
    m_configDialog.setWindowFlags(Qt::Dialog);
    setWindowIcon(QIcon(Skin("app.png")));
    setFixedSize(skin::kWindowWidth, skin::kWindowHeight);
    // The timer starts only in OnInitDialog; until then queued notifications wait in the queue.
    connect(&m_pumpTimer, &QTimer::timeout, this, [this] { PumpNotifications(); });
}

CLauncherDlg::~CLauncherDlg() {
    // Stopped first so no pump tick reaches a window that is being torn down.
    m_pumpTimer.stop();
    if (!m_finished) {
        // Torn down without quit (the front end's loop ended some other way): nothing handles
        // notifications any more, so close the queue to release any sender, then make sure no
        // worker still uses the controller.
        m_notify.queue().close();
        m_process.RequestStop();
        // Waits in 50 ms steps without pumping; the closed queue is what keeps senders from
        // blocking meanwhile.
        while (!m_process.WaitForWorkers(50)) {
        }
    }
    // Closing again also covers the path where Finish already ran.
    m_notify.queue().close();
    // The controller must not keep a pointer to m_notify, which ends with the window.
    m_process.window = nullptr;
}

bool CLauncherDlg::OnInitDialog() {
    setWindowTitle(Text("AppName"));
    // Falls back to 1.bmp when background.png is missing or PrepareBackground yields a null image;
    // only this fallback picture shapes the window, while the PNG keeps it rectangular.
    if (!LoadBackground()) {
        QImage fallback;
        if (fallback.load(Skin("1.bmp"), "BMP")) {
            m_background = fallback.convertToFormat(QImage::Format_RGB32);
            const QRegion shape = skin::RegionFromImage(m_background);
            // A picture that is all magenta would leave a window nobody can see or close; such
            // a window stays rectangular instead.
            if (!shape.isEmpty()) {
                setMask(shape);
                m_usesShape = true;
            }
        }
    }
    CreateSkinControls();
    // Centres on the primary screen's available area; with no screen the window stays where Qt
    // places it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    m_process.stop_flag = 0;
    // The controller must point at m_notify before the versions are sent and before any worker
    // starts.
    m_process.window = &m_notify;
    m_process.EnsureLauncherVersion();
    // Sent from the window's thread, so each notification is applied at once and both panels show
    // their version before the timer runs.
    m_notify.send({WM_GAME_VERSION, 0, 0, m_process.local_game_version});
    m_notify.send({WM_LAUNCHER_VERSION, 0, 0, m_process.local_launcher_version});

    // Without settings the process ends here, before the update thread starts and before the front
    // end shows the window.
    if (!m_process.settings_loaded)
        platform::exit_now(0);
    // The pump starts before the update thread, so the worker's first notifications are drained
    // within one 15 ms period.
    m_pumpTimer.start(kPumpIntervalMs);
    m_process.StartUpdateThread();
    return true;
}

// False when the PNG is missing or unreadable, or when PrepareBackground returns a null image.
bool CLauncherDlg::LoadBackground() {
    QImage picture;
    if (!picture.load(Skin("background.png"), "PNG"))
        return false;
    m_background = skin::PrepareBackground(picture);
    return !m_background.isNull();
}

void CLauncherDlg::CreateSkinControls() {
    // Pictures are loaded before Create because a readable normal picture decides each button's
    // size there.
    m_btnStart.LoadNormalBitmap(Skin("start_button.bmp"));
    m_btnStart.LoadDisabledBitmap(Skin("start_button_disable.bmp"));
    m_btnStart.LoadHoverBitmap(Skin("start_button_light.bmp"));
    m_btnStart.LoadDownBitmap(Skin("start_button_down.bmp"));
    // The three small buttons share one set of pictures.
    for (CPicButtion* b : {&m_btnQuit, &m_btnSetup, &m_btnDownloadClient}) {
        b->LoadNormalBitmap(Skin("patch_button.bmp"));
        b->LoadDisabledBitmap(Skin("patch_button_disable.bmp"));
        b->LoadHoverBitmap(Skin("patch_button_light.bmp"));
        b->LoadDownBitmap(Skin("patch_button_down.bmp"));
    }
    QImage fill, back;
    // A picture that fails to load leaves the bar with its plain-colour fallback.
    if (fill.load(Skin("progress.bmp"), "BMP"))
        m_progress.SetFillBitmap(fill.convertToFormat(QImage::Format_RGB32));
    if (back.load(Skin("progress_back.bmp"), "BMP"))
        m_progress.SetBackBitmap(back.convertToFormat(QImage::Format_RGB32));
    // The panels get only a disabled picture because they are always disabled.
    const struct {
        CPicButtion* panel;
        const char* picture;
    } panels[] = {{&m_gameVersionPanel, "version_panel.bmp"},
                  {&m_launcherVersionPanel, "launcher_version_panel.bmp"}};
    for (const auto& p : panels) {
        p.panel->LoadDisabledBitmap(Skin(p.picture));
        p.panel->m_textColor = QColor(255, 244, 196);
        p.panel->m_outlineColor = QColor(42, 30, 12);
        p.panel->UsePanelFont();
    }

    // Coordinates are in the fixed-size window; the model's range below is set to match the bar's
    // 0 to 100.
    m_progress.Create(QRect(339, 572, 346, 19), this);
    m_model.set_range(0, 100);
    m_model.progress_text = table_text("LauncherInit");

    // A button with a readable normal picture takes that picture's size at these top-left corners;
    // the rectangle still sizes the caption area.
    m_btnStart.Create(Text("StartGame"), QRect(888, 515, 120, 49), this, kIdStart);
    m_btnDownloadClient.Create(Text("DownloadClient"), QRect(16, 460, 119, 49), this,
                               kIdDownloadClient);
    m_btnQuit.Create(Text("Quit"), QRect(16, 515, 119, 49), this, kIdQuit);
    m_btnSetup.Create(Text("Setup"), QRect(147, 515, 119, 49), this, kIdSetup);

    QFont label_font;
    // An empty or missing face name keeps Qt's default family.
    const char* face = string_table ? string_table->find("FontName") : nullptr;
    if (face && *face)
        label_font.setFamily(QString::fromUtf8(face));
    label_font.setPixelSize(9);
    label_font.setBold(true);
    const struct {
        CPicButtion* panel;
        QLabel* label;
        int top;
        const char* caption;
        const char* name;
    } rows[] = {{&m_gameVersionPanel, &m_gameVersionLabel, 13, "GameVerLabel", "game_version"},
                {&m_launcherVersionPanel, &m_launcherVersionLabel, 51, "LauncherVerLabel",
                 "launcher_version"}};
    for (const auto& r : rows) {
        // The caption is a single space; the version text arrives later through SyncControls.
        r.panel->Create(QStringLiteral(" "), QRect(16, r.top, 173, 34), this, kIdPanel);
        r.panel->setEnabled(false);
        // Set after Create, which resets m_textRect to the whole rectangle; relative to the panel
        // at x 16, the value shows at window x 115 to 171, right of the label at 16 to 99.
        r.panel->m_textRect = QRect(99, 3, 56, 28);
        r.panel->setFocusPolicy(Qt::NoFocus);
        // The labels overlay the panels' left part; raise keeps each one above the panel created
        // just before it.
        r.label->setParent(this);
        r.label->setGeometry(16, r.top, 83, 34);
        r.label->setAlignment(Qt::AlignCenter);
        r.label->setText(Text(r.caption));
        r.label->setFont(label_font);
        // Fixed colours whatever the platform theme.
        r.label->setStyleSheet(QStringLiteral(
            "QLabel { background-color: rgb(30, 32, 40); color: rgb(255, 228, 150); }"));
        r.label->setObjectName(QLatin1String(r.name));
        r.label->show();
        r.label->raise();
    }

    const struct {
        CPicButtion* button;
        void (CLauncherDlg::*handler)();
    } commands[] = {{&m_btnStart, &CLauncherDlg::OnStartGame},
                    {&m_btnSetup, &CLauncherDlg::OnSetup},
                    {&m_btnDownloadClient, &CLauncherDlg::OnDownloadClient},
                    {&m_btnQuit, &CLauncherDlg::OnQuit}};
    for (const auto& c : commands) {
        // A double-click runs the command a second time, so each handler guards itself with
        // m_stopping, the enabled state or the model.
        connect(c.button, &QPushButton::clicked, this, c.handler);
        connect(c.button, &CPicButtion::doubleClicked, this, c.handler);
    }
    setTabOrder(&m_btnStart, &m_btnDownloadClient);
    setTabOrder(&m_btnDownloadClient, &m_btnSetup);
    setTabOrder(&m_btnSetup, &m_btnQuit);
    m_btnDownloadClient.setFocus();

    // Loaded once at start; OnSetup reloads it on every opening.
    m_configDialog.Load(m_process.game_config_path);
    // The first sync shows the LauncherInit text and the 0 to 100 range.
    SyncControls();
}

// Returns the queue's count; each pumped notification goes through ApplyNotification.
int CLauncherDlg::PumpNotifications() {
    return m_notify.queue().pump([this](const Notification& n) { ApplyNotification(n); });
}

void CLauncherDlg::ApplyNotification(const Notification& n) {
    // A notification the model does not accept leaves the controls untouched.
    if (!m_model.apply(n))
        return;
    if (n.id == WM_APPEND_INFO) {
        // Converted with its explicit length, so the text need not end in a zero.
        m_infoDialog.AppendText(QString::fromUtf8(n.text.data(), qsizetype(n.text.size())));
        // The dialog keeps the log; a second copy in the model would only grow.
        m_model.info_log.clear();
    }
    SyncControls();
}

void CLauncherDlg::SyncControls() {
    // Each value is compared first, so unchanged ones cause no repaint; SetRange resets the
    // position to 0, so the position check must follow it: with the model at 0..200 and position
    // 50, SetRange makes the bar's position 0, and SetPos(50) then restores it.
    if (m_progress.lower() != m_model.progress_lower ||
        m_progress.upper() != m_model.progress_upper)
        m_progress.SetRange(m_model.progress_lower, m_model.progress_upper);
    if (m_progress.pos() != m_model.progress_pos)
        m_progress.SetPos(m_model.progress_pos);
    const QString text = QString::fromStdString(m_model.progress_text);
    if (m_progress.text() != text)
        m_progress.SetText(text);
    // Enabled states are copied on every sync.
    m_btnStart.setEnabled(m_model.start_enabled);
    m_btnDownloadClient.setEnabled(m_model.download_client_enabled);
    m_gameVersionPanel.setText(QString::fromStdString(m_model.game_version_text));
    m_launcherVersionPanel.setText(QString::fromStdString(m_model.launcher_version_text));
}

void CLauncherDlg::OnStartGame() {
    // Clicks, double-clicks and the keyboard all arrive here; the enabled check refuses a start
    // while the model keeps the button disabled.
    if (m_stopping || !m_btnStart.isEnabled())
        return;
    // A failed start is not reported: the launcher ends either way.
    m_process.StartGame(m_arguments);
    // The game is started before the workers are stopped, and the launcher then ends whatever
    // StartGame returned.
    StopUpdateAndWait();
    Finish();
}

void CLauncherDlg::OnSetup() {
    if (m_stopping)
        return;
    // Reloaded on each opening, so the dialog shows the file's current content.
    m_configDialog.Load(m_process.game_config_path);
    m_configDialog.show();
    // Shown first so that frameGeometry includes the frame before the dialog is centred over the
    // window.
    QRect frame = m_configDialog.frameGeometry();
    frame.moveCenter(frameGeometry().center());
    m_configDialog.move(frame.topLeft());
    m_configDialog.raise();
    m_configDialog.activateWindow();
}

void CLauncherDlg::OnDownloadClient() {
    // Refused while a client download runs or while the update worker is busy.
    if (m_stopping || m_model.client_download_running != 0 || m_process.UpdateRunning())
        return;
    const PromptAnswer answer =
        prompter().ask(table_text("ClientDownloadConfirm"), table_text("DownloadClient"),
                       PromptButtons::OkCancel, PromptIcon::Information);
    // m_stopping is checked again because the question box runs a nested event loop, in which a
    // queued quit can run.
    if (answer != PromptAnswer::Ok || m_stopping)
        return;
    // The model is changed directly on the window's thread and then synced; Start stays disabled
    // during the download.
    m_model.client_download_running = 1;
    m_model.download_client_enabled = false;
    m_model.start_enabled = false;
    SyncControls();
    // When the download fails to start, only the download button comes back; start_enabled stays
    // false.
    if (!m_process.StartClientDownload()) {
        m_model.client_download_running = 0;
        m_model.download_client_enabled = true;
        SyncControls();
    }
}

void CLauncherDlg::OnQuit() {
    // Guards against a second Escape or close while the stop is under way.
    if (m_stopping)
        return;
    StopUpdateAndWait();
    Finish();
}

void CLauncherDlg::StopUpdateAndWait() {
    // Set first so that every command refuses input during the nested event processing below.
    m_stopping = true;
    // The loop below pumps by itself.
    m_pumpTimer.stop();
    m_process.RequestStop();
    // Each round waits up to 20 ms for the workers, drains the queue and runs events for up to 10
    // ms.
    while (!m_process.WaitForWorkers(20)) {
        PumpNotifications();
        // Questions of a worker arrive as queued calls; the commands ignore input meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // A last pump takes what the workers queued just before they ended.
    PumpNotifications();
}

void CLauncherDlg::Finish() {
    // Set before close, so closeEvent accepts instead of queuing another quit.
    m_finished = true;
    m_notify.queue().close();
    m_configDialog.hide();
    m_infoDialog.hide();
    close();
    // Emitted after the dialogs and the window are closed; the front end connects it to quitting
    // its loop through a queued connection.
    emit closed();
}

void CLauncherDlg::paintEvent(QPaintEvent*) {
    // Without any background image nothing is painted.
    if (m_background.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPoint(0, 0), m_background);
}

void CLauncherDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The press point is kept in widget coordinates; a move places the top-left at the global
        // cursor minus that offset, e.g. a press at (100, 20) and a cursor at (600, 300) put the
        // window at (500, 280).
        m_dragOffset = event->position().toPoint();
        m_dragging = true;
    }
    QWidget::mousePressEvent(event);
}

void CLauncherDlg::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void CLauncherDlg::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CLauncherDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        OnQuit();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CLauncherDlg::closeEvent(QCloseEvent* event) {
    if (m_finished) {
        event->accept();
        return;
    }
    // Closing from the task bar or the window manager is a quit: stop and wait first.
    event->ignore();
    // Queued with a zero timer so the stop and wait runs outside closeEvent; OnQuit ends in
    // Finish, whose own close is then accepted.
    QTimer::singleShot(0, this, [this] { OnQuit(); });
}
