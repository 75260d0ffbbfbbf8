#pragma once
// The launcher's one window: frameless, 1024 x 600, skinned. It draws the WindowModel, which
// workers change only through notifications; those are handed over on the window's thread.
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <string>
#include <thread>
#include <vector>

#include "core/notify.h"
#include "ui/model/window_model.h"
#include "ui/qt/config_dialog.h"
#include "ui/qt/download_info.h"
#include "ui/qt/pic_button.h"
#include "ui/qt/pic_progress.h"

class Process;

// The window's NotifyTarget: a queue pumped by the window's thread. A send from the window's own
// thread is handled at once (waiting for its own pump would never end).
class WindowNotifyTarget : public NotifyTarget {
  public:
    explicit WindowNotifyTarget(class CLauncherDlg& window) : m_window(window) {}
    void post(Notification n) override;
    void send(Notification n) override;
    NotifyQueue& queue() { return m_queue; }

  private:
    CLauncherDlg& m_window;
    NotifyQueue m_queue;
    std::thread::id m_owner = std::this_thread::get_id();
};

class CLauncherDlg : public QWidget {
    Q_OBJECT
  public:
    // `arguments` are the launcher's own command-line arguments, handed to the game unchanged.
    CLauncherDlg(Process& process, std::vector<std::string> arguments);
    ~CLauncherDlg() override;

    // Loads the skin, builds the controls, shows both versions and starts the update thread.
    // Ends the process (exit code 0) when the launcher settings could not be read.
    bool OnInitDialog();

    void OnStartGame();
    void OnSetup();
    void OnDownloadClient();
    void OnQuit();

    // Hands every queued notification to the model and redraws what changed; returns how many.
    int PumpNotifications();
    void ApplyNotification(const Notification& n);

    NotifyTarget& notify_target() { return m_notify; }
    const WindowModel& model() const { return m_model; }
    bool uses_shape() const { return m_usesShape; }
    bool finished() const { return m_finished; }

    // Controls, in the order of the window's layout (reachable for tests and accessibility).
    CPicButtion m_gameVersionPanel;
    CPicButtion m_launcherVersionPanel;
    CPicProgress m_progress;
    CPicButtion m_btnStart;
    CPicButtion m_btnSetup;
    CPicButtion m_btnDownloadClient;
    CPicButtion m_btnQuit;
    QLabel m_gameVersionLabel;
    QLabel m_launcherVersionLabel;
    DownloadInfo m_infoDialog;
    CConfig m_configDialog;

  signals:
    // The window is done (quit or game started, work stopped); the front end ends its loop.
    void closed();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    bool LoadBackground();
    void CreateSkinControls();
    void SyncControls();
    // Raises the stop flag and waits for every worker, handling notifications and questions
    // meanwhile, so that a worker blocked in a send or a question can still reach its end.
    void StopUpdateAndWait();
    void Finish();

    Process& m_process;
    std::vector<std::string> m_arguments;
    WindowNotifyTarget m_notify;
    WindowModel m_model;
    QTimer m_pumpTimer;
    QImage m_background;
    bool m_usesShape = false;
    QPoint m_dragOffset;
    bool m_dragging = false;
    bool m_stopping = false;
    bool m_finished = false;
};
