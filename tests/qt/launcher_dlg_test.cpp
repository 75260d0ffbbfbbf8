/*
 * Drives the frameless Qt launcher window CLauncherDlg, with the worker work given by
 * standin::update_body and client_body. Each test opens a window through the fixture. It then
 * checks geometry, the effect of notifications posted or sent from a worker thread, which buttons
 * are enabled in each phase, and how quitting waits for the worker. SpinUntil keeps the event loop
 * running so that queued notifications and timers are handled while a test waits.
 */
#include "ui/qt/launcher_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

#include "core/var_container.h"
#include "tests/qt/process_standin.h"
#include "tests/qt/qt_test_env.h"
#include "tests/support/scripted_prompter.h"
#include "ui/qt/qt_prompter.h"
#include "update/process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs the window's event loop until `done` holds or `limit_ms` passes.
template <class F> bool SpinUntil(F done, int limit_ms = 5000) {
    const auto until = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        // The 10 ms cap keeps each pass short so the time limit is checked often. Without this
        // call, posted notifications would not reach the window while the test waits.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Polls stop_flag every 5 ms until the window asks the worker to stop.
void WaitForStop(Process& p) {
    while (!p.stop_flag)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

class LauncherDlgTest : public SkinnedTest {
  protected:
    // By default the update body runs until quit and never reports completion, so start stays
    // disabled unless a test sets another body.
    void SetUp() override {
        SkinnedTest::SetUp();
        standin::Reset();
        standin::update_body = WaitForStop; // an update that runs until quit
    }
    void TearDown() override {
        // The window goes first because it was built with a reference to *process.
        window.reset();
        process.reset();
        standin::Reset();
        SkinnedTest::TearDown();
    }
    // Each call builds a fresh Process and window, runs OnInitDialog and shows the window. args
    // are what the start test later expects as game arguments.
    CLauncherDlg& Open(std::vector<std::string> args = {}) {
        process = std::make_unique<Process>();
        window = std::make_unique<CLauncherDlg>(*process, std::move(args));
        window->OnInitDialog();
        window->show();
        return *window;
    }
    std::unique_ptr<Process> process;
    std::unique_ptr<CLauncherDlg> window;
};

TEST_F(LauncherDlgTest, StartUp_GeometryStatesAndVersions) {
    CLauncherDlg& w = Open();
    EXPECT_EQ(w.size(), QSize(1024, 600));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w.windowTitle(), "Orvel Launcher");
    EXPECT_FALSE(w.uses_shape()); // background.png present: rectangular
    // The version panels are disabled while their labels are enabled. Start stays off until an
    // update finishes.
    const struct {
        QWidget* control;
        QRect rect;
        bool enabled;
    } expected[] = {
        {&w.m_progress, QRect(339, 572, 346, 19), true},
        {&w.m_btnStart, QRect(888, 515, 120, 49), false},
        {&w.m_btnDownloadClient, QRect(16, 460, 119, 49), true},
        {&w.m_btnQuit, QRect(16, 515, 119, 49), true},
        {&w.m_btnSetup, QRect(147, 515, 119, 49), true},
        {&w.m_gameVersionPanel, QRect(16, 13, 173, 34), false},
        {&w.m_launcherVersionPanel, QRect(16, 51, 173, 34), false},
        {&w.m_gameVersionLabel, QRect(16, 13, 83, 34), true},
        {&w.m_launcherVersionLabel, QRect(16, 51, 83, 34), true},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(e.control->geometry(), e.rect) << e.control->metaObject()->className();
        EXPECT_EQ(e.control->isEnabled(), e.enabled) << e.control->metaObject()->className();
        EXPECT_TRUE(e.control->isVisible());
    }
    EXPECT_EQ(w.m_progress.text(), "Checking for updates...");
    EXPECT_EQ(w.m_progress.lower(), 0);
    EXPECT_EQ(w.m_progress.upper(), 100);
    EXPECT_EQ(w.m_gameVersionPanel.text(), "1.0.0.7");
    EXPECT_EQ(w.m_launcherVersionPanel.text(), "2.0.0.1");
    EXPECT_EQ(w.m_btnStart.accessibleName(), "Start");
    EXPECT_FALSE(w.m_infoDialog.isVisible());
    EXPECT_FALSE(w.m_configDialog.isVisible());
    EXPECT_EQ(w.m_infoDialog.windowTitle(), "Update information");
    const QImage shot = qttest::SaveGrab(w, "launcher_window");
    EXPECT_EQ(shot.pixelColor(20, 30), QColor(30, 32, 40)); // label background
}

TEST_F(LauncherDlgTest, FallbackPictureCutsMagentaFromTheWindow) {
    // Without background.png the window uses its fallback picture. The mask then excludes the
    // corner pixel (0,0) but includes the top-edge pixel (18,0) and the centre.
    QFile::remove("launcher/background.png");
    CLauncherDlg& w = Open();
    ASSERT_TRUE(w.uses_shape());
    EXPECT_FALSE(w.mask().contains(QPoint(0, 0))); // rounded corner of the default skin
    EXPECT_TRUE(w.mask().contains(QPoint(512, 300)));
    EXPECT_TRUE(w.mask().contains(QPoint(18, 0)));
    qttest::SaveGrab(w, "launcher_window_fallback");
}

TEST_F(LauncherDlgTest, NotificationsFromAWorkerChangeWhatTheyShould) {
    struct Step {
        Notification n;
        std::function<void(CLauncherDlg&)> check;
    };
    // Each step pairs a notification with a check that runs after the window has drained its
    // queue. A null check means the step's effect is checked by a later step.
    const std::vector<Step> steps = {
        {{WM_PROGRESS_RANGE, 100, 0, {}},
         [](CLauncherDlg& w) { EXPECT_EQ(w.m_progress.upper(), 100); }},
        {{WM_PROGRESS_POS, 150, 0, {}},
         [](CLauncherDlg& w) { EXPECT_EQ(w.m_progress.pos(), 100); }},
        {{WM_PROGRESS_POS, uint64_t(-5), 0, {}},
         [](CLauncherDlg& w) { EXPECT_EQ(w.m_progress.pos(), 0); }},
        {{WM_PROGRESS_RANGE, uint64_t(-20), 0, {}},
         [](CLauncherDlg& w) {
             // uint64_t(-20) leaves the range at -20 to 0. Positions are clamped into the range,
             // as 150 became 100 and -5 became 0 before.
             EXPECT_EQ(w.m_progress.lower(), -20);
             EXPECT_EQ(w.m_progress.upper(), 0);
             EXPECT_EQ(w.m_progress.pos(), 0);
         }},
        {{WM_STATUS_TEXT, 0, 3, "Downloading update 1.0.0.8..."},
         [](CLauncherDlg& w) { EXPECT_EQ(w.m_progress.text(), "Downloading update 1.0.0.8..."); }},
        {{WM_DOWNLOAD_PROGRESS, 4294966272u, 2048, {}},
         [](CLauncherDlg& w) {
             // 4294966272 / 1024 = 4194303.0 KB/s, and 2048 left shows as 2048 / 1024 = 2.0 MB.
             EXPECT_EQ(w.m_progress.text(), "Downloading at 4194303.0 KB/s, 2.0 MB left");
         }},
        {{WM_APPEND_INFO, 0, 0, "GET /patch/1.0.0.8.cpk\r\n"}, nullptr},
        {{WM_APPEND_INFO, 0, 0, "download ok\r\n"},
         [](CLauncherDlg& w) {
             // Each appended CRLF shows as a single line feed.
             EXPECT_EQ(w.m_infoDialog.Text(), "GET /patch/1.0.0.8.cpk\ndownload ok\n");
         }},
        {{WM_GAME_VERSION, 0, 0, "1.0.0.8"},
         [](CLauncherDlg& w) { EXPECT_EQ(w.m_gameVersionPanel.text(), "1.0.0.8"); }},
        {{WM_USER_BASE + 60, 0, 0, "ignored"},
         [](CLauncherDlg& w) {
             EXPECT_FALSE(w.m_btnStart.isEnabled()); // nothing else enables start
             EXPECT_EQ(w.m_gameVersionPanel.text(), "1.0.0.8");
         }},
        {{WM_PROGRESS_RANGE, 50, 0, {}}, nullptr},
        {{WM_CLIENT_DOWNLOAD_DONE, 0, 0, {}},
         [](CLauncherDlg& w) {
             // With the range set to 50, the done notification puts the bar at its end, 50, and
             // enables both buttons.
             EXPECT_EQ(w.m_progress.pos(), 50);
             EXPECT_EQ(w.m_progress.text(), "The game is up to date.");
             EXPECT_TRUE(w.m_btnStart.isEnabled());
             EXPECT_TRUE(w.m_btnDownloadClient.isEnabled());
         }},
    };
    // next counts the notifications the worker has handed over, go releases one step at a time,
    // and ready marks the end of the worker's loop.
    std::atomic<size_t> next{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> go{false};
    standin::update_body = [&](Process& p) {
        for (size_t i = 0; i < steps.size() && !p.stop_flag; ++i) {
            while (!go && !p.stop_flag)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // go is cleared before sending, so the next step waits until the test has checked this
            // one.
            go = false;
            if (steps[i].n.id == WM_GAME_VERSION)
                p.window->send(steps[i].n); // sent synchronously, as the engine does
            else
                p.window->post(steps[i].n);
            next = i + 1;
        }
        ready = true;
        WaitForStop(p);
    };
    CLauncherDlg& w = Open();
    for (size_t i = 0; i < steps.size(); ++i) {
        go = true;
        // The event loop must run here so that a synchronous send can return and next can advance.
        ASSERT_TRUE(SpinUntil([&] { return next > i; }));
        // Applies whatever is still queued before the check runs.
        w.PumpNotifications();
        if (steps[i].check)
            steps[i].check(w);
    }
    // The worker may not have set ready yet when the last step is checked, so next reaching the
    // step count also passes.
    EXPECT_TRUE(ready.load() || next == steps.size());
    w.m_progress.SetPos(25);
    qttest::SaveGrab(w, "launcher_window_progress");
}

TEST_F(LauncherDlgTest, StartButtonEnabledOnlyByUpdateDoneOrClientDownloadDone) {
    CLauncherDlg& w = Open();
    // Every id from +10 to +120 in steps of 10, except the two done ids, must leave start
    // disabled, even with a non-zero number and text.
    for (int id = WM_USER_BASE + 10; id <= WM_USER_BASE + 120; id += 10)
        if (id != WM_UPDATE_DONE && id != WM_CLIENT_DOWNLOAD_DONE)
            w.ApplyNotification({id, 100, 0, "1"});
    EXPECT_FALSE(w.m_btnStart.isEnabled());
    w.ApplyNotification({WM_UPDATE_DONE, 0, 0, {}});
    EXPECT_TRUE(w.m_btnStart.isEnabled());
    EXPECT_TRUE(w.m_btnDownloadClient.isEnabled());
}

TEST_F(LauncherDlgTest, DoubleClickRunsTheCommandTwice) {
    standin::update_body = nullptr; // update over at once
    ScriptedPrompter questions;
    questions.answer({PromptAnswer::Cancel, PromptAnswer::Cancel});
    CLauncherDlg& w = Open();
    // The download command is ignored while an update runs, so the test first waits for the update
    // to end.
    ASSERT_TRUE(SpinUntil([&] { return !process->UpdateRunning(); }));
    // What a real double-click delivers: press, release, press, double-click, release.
    CPicButtion& b = w.m_btnDownloadClient;
    const QPoint at = b.rect().center();
    QTest::mouseClick(&b, Qt::LeftButton, {}, at);
    QTest::mousePress(&b, Qt::LeftButton, {}, at);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, b.mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&b, &dbl);
    QTest::mouseRelease(&b, Qt::LeftButton, {}, at);
    QApplication::processEvents();
    // The two press-release pairs each ask once and the double-click event asks nothing, so there
    // are two questions. Cancel starts no download.
    EXPECT_EQ(questions.count(), 2u);
    EXPECT_EQ(standin::client_download_starts, 0); // Cancel changes nothing
    EXPECT_TRUE(w.m_btnDownloadClient.isEnabled());
}

TEST_F(LauncherDlgTest, DownloadClientIgnoredDuringUpdateThenAskedAndRun) {
    ScriptedPrompter questions;
    questions.answer({PromptAnswer::Ok});
    std::atomic<bool> finish_update{false}, finish_client{false};
    standin::update_body = [&](Process& p) {
        while (!finish_update && !p.stop_flag)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        p.window->post({WM_UPDATE_DONE, 0, 0, {}});
    };
    standin::client_body = [&](Process& p) {
        while (!finish_client && !p.stop_flag)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    CLauncherDlg& w = Open();
    // While the update runs, the command returns without a question and without starting anything.
    w.OnDownloadClient();
    EXPECT_EQ(questions.count(), 0u); // ignored without a question while the update runs
    finish_update = true;
    // The done notification enables start, but the command is only accepted once UpdateRunning is
    // false as well.
    ASSERT_TRUE(SpinUntil([&] { return w.m_btnStart.isEnabled() && !process->UpdateRunning(); }));

    // With Ok scripted, one click asks once with OkCancel buttons, starts the client download and
    // disables both buttons while it runs.
    QTest::mouseClick(&w.m_btnDownloadClient, Qt::LeftButton);
    ASSERT_EQ(questions.count(), 1u);
    EXPECT_EQ(questions.questions()[0].text, table_text("ClientDownloadConfirm"));
    EXPECT_EQ(questions.questions()[0].buttons, PromptButtons::OkCancel);
    EXPECT_EQ(standin::client_download_starts, 1);
    EXPECT_FALSE(w.m_btnStart.isEnabled());
    EXPECT_FALSE(w.m_btnDownloadClient.isEnabled());
    w.OnDownloadClient(); // running: ignored
    EXPECT_EQ(questions.count(), 1u);

    finish_client = true;
    // The client body returning re-enables start, and client_download_running falls back to 0.
    ASSERT_TRUE(SpinUntil([&] { return w.m_btnStart.isEnabled(); }));
    EXPECT_TRUE(w.m_btnDownloadClient.isEnabled());
    EXPECT_EQ(w.model().client_download_running, 0);
}

TEST_F(LauncherDlgTest, QuitDuringUpdateWaitsForItWithoutDeadlockOnASend) {
    std::atomic<bool> ended{false};
    std::atomic<int> sends_after_stop{0};
    standin::update_body = [&](Process& p) {
        // Sends repeat until the stop so the test can see the panel change. The last send comes
        // after the stop, while the window is blocked waiting for this thread.
        while (!p.stop_flag)
            p.window->send({WM_GAME_VERSION, 0, 0, "1.0.0.9"});
        // The engine's last report, sent while the window is waiting for this thread.
        p.window->send({WM_LAUNCHER_VERSION, 0, 0, "2.0.0.2"});
        ++sends_after_stop;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ended = true;
    };
    CLauncherDlg& w = Open();
    ASSERT_TRUE(SpinUntil([&] { return w.m_gameVersionPanel.text() == "1.0.0.9"; }));
    QSignalSpy closed(&w, &CLauncherDlg::closed);
    const auto start = Clock::now();
    // keyClick returns only after the quit handler finishes, so elapsed covers the whole wait,
    // including the worker's 100 ms sleep.
    QTest::keyClick(&w, Qt::Key_Escape); // Escape is quit
    const auto elapsed = Clock::now() - start;
    EXPECT_TRUE(ended);
    EXPECT_EQ(sends_after_stop, 1);
    EXPECT_EQ(w.m_launcherVersionPanel.text(), "2.0.0.2"); // handled during the wait
    EXPECT_LT(elapsed, std::chrono::seconds(3));           // a send would otherwise time out
    EXPECT_TRUE(w.finished());
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(LauncherDlgTest, WorkerQuestionDuringQuitIsAnsweredOnTheWindowThread) {
    // The real QtPrompter is installed so the worker's question after the stop goes through it.
    // The previous prompter is restored at the end.
    QtPrompter prompter;
    Prompter* previous = set_prompter(&prompter);
    std::atomic<PromptAnswer> answer{PromptAnswer::Ok};
    standin::update_body = [&](Process& p) {
        WaitForStop(p);
        answer =
            prompter.ask("Disk full", "Orvel", PromptButtons::RetryCancel, PromptIcon::Warning);
    };
    CLauncherDlg& w = Open();
    std::atomic<bool> on_gui{false};
    // The function retries every 10 ms through single-shot timers, which fire only while the
    // window's wait processes events. Once the message box is visible, it records which thread it
    // runs on and presses Cancel.
    std::function<void()> press = [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                on_gui = QThread::currentThread() == qApp->thread();
                box->button(QMessageBox::Cancel)->click();
                return;
            }
        QTimer::singleShot(10, press);
    };
    QTimer::singleShot(10, press);
    // OnQuit returns only after the worker has ended, and by then the worker has received Cancel.
    w.OnQuit();
    EXPECT_TRUE(w.finished());
    EXPECT_TRUE(on_gui);
    EXPECT_EQ(answer.load(), PromptAnswer::Cancel);
    set_prompter(previous);
}

TEST_F(LauncherDlgTest, StartGamePassesTheArgumentsAndEnds) {
    // The update reports done at once, so start becomes enabled.
    standin::update_body = [](Process& p) { p.window->post({WM_UPDATE_DONE, 0, 0, {}}); };
    CLauncherDlg& w = Open({"-server", "eu 1", "--fast"});
    ASSERT_TRUE(SpinUntil([&] { return w.m_btnStart.isEnabled(); }));
    w.m_btnStart.setFocus();
    // Return on the focused button starts the game. The standin records one start with the three
    // arguments unchanged, including the one with a space.
    QTest::keyClick(&w.m_btnStart, Qt::Key_Return); // keyboard works like a click
    ASSERT_TRUE(SpinUntil([&] { return w.finished(); }));
    EXPECT_EQ(standin::start_game_calls, 1);
    EXPECT_EQ(standin::game_arguments, (std::vector<std::string>{"-server", "eu 1", "--fast"}));
}

TEST_F(LauncherDlgTest, SettingsButtonReloadsTheFileEachTime) {
    dir.write("config.xml", "<?xml version=\"1.0\" ?>\r\n<root>\r\n"
                            "    <item name=\"Windowed\" value=\"2\" />\r\n</root>\r\n");
    CLauncherDlg& w = Open();
    // Each click reloads config.xml, so the unsaved choice made in the open dialog gives way to
    // the file's value of 2.
    QTest::mouseClick(&w.m_btnSetup, Qt::LeftButton);
    ASSERT_TRUE(w.m_configDialog.isVisible());
    EXPECT_TRUE(w.m_configDialog.m_windowMode2->isChecked());
    w.m_configDialog.m_windowMode3->setChecked(true);
    QTest::mouseClick(&w.m_btnSetup, Qt::LeftButton);
    EXPECT_TRUE(w.m_configDialog.m_windowMode2->isChecked()); // unsaved choice dropped
}

} // namespace
