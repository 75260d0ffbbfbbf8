/*
 * Runs the update sequence with no window, printing what the workers report to standard error.
 * Process and its socket post notifications into a NotifyQueue, and pump_until drains that queue
 * into ConsoleView. ConsoleView applies each notification to a WindowModel and then prints version
 * and status lines, info lines when verbose, and a redrawn progress line on a terminal.
 * RunConsoleLauncher orders the stages: update, optional client download, optional game start,
 * then stopping the workers and detaching the queue before it goes out of scope.
 */
#include "ui/console/console_front_end.h"

#include <cstdio>

#include "core/format.h"
#include "core/notify.h"
#include "core/prompter.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "ui/model/window_model.h"
#include "update/process.h"

namespace {

class ConsoleView {
  public:
    ConsoleView()
        : live_(platform::stderr_is_terminal()),
          verbose_(platform::get_environment("ORVEL_VERBOSE") == "1") {}

    void handle(const Notification& n) {
        // The model is updated first, so the version and status texts read below already include
        // this notification.
        model_.apply(n);
        switch (n.id) {
        case WM_UPDATE_DONE:
            update_done = true;
            break;
        case WM_CLIENT_DOWNLOAD_DONE:
            client_done = true;
            break;
        case WM_GAME_VERSION:
        case WM_LAUNCHER_VERSION:
            line((n.id == WM_GAME_VERSION ? std::string(table_text("GameVerLabel"))
                                          : std::string(table_text("LauncherVerLabel"))) +
                 ": " +
                 (n.id == WM_GAME_VERSION ? model_.game_version_text
                                          : model_.launcher_version_text));
            break;
        case WM_STATUS_TEXT:
            // A repeated status text is printed only once.
            if (model_.progress_text != last_status_) {
                last_status_ = model_.progress_text;
                line(last_status_);
            }
            break;
        case WM_APPEND_INFO:
            if (verbose_) {
                std::string text = n.text;
                // Trailing line ends are dropped because line adds its own.
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                line(text);
            }
            break;
        case WM_DOWNLOAD_PROGRESS:
        case WM_PROGRESS_POS:
            if (live_)
                progress_line();
            break;
        default:
            break;
        }
    }

    void finish() {
        // Ends a drawn progress line so later output starts on a fresh line.
        if (live_ && progress_shown_)
            std::fputs("\n", stderr);
        progress_shown_ = false;
    }

    bool update_done = false;
    bool client_done = false;

  private:
    void line(const std::string& text) {
        // On a terminal, a shown progress line is erased with a carriage return and the
        // erase-to-end-of-line sequence, so the text takes its place.
        if (live_ && progress_shown_)
            std::fputs("\r\033[K", stderr);
        progress_shown_ = false;
        std::fprintf(stderr, "%s\n", text.c_str());
    }

    void progress_line() {
        const int span = model_.progress_upper - model_.progress_lower;
        // Percent of the span covered: range 0 to 200 at position 50 shows 25. An empty or
        // inverted range shows 0.
        const int percent =
            span > 0 ? (model_.progress_pos - model_.progress_lower) * 100 / span : 0;
        std::fprintf(stderr, "\r\033[K%3d%%  %s", percent, model_.progress_text.c_str());
        std::fflush(stderr);
        progress_shown_ = true;
    }

    WindowModel model_;
    bool live_;
    bool verbose_;
    bool progress_shown_ = false;
    std::string last_status_;
};

// Pumps notifications until `done` says the work has ended and everything is shown.
template <class Done> void pump_until(NotifyQueue& queue, ConsoleView& view, Done done) {
    for (;;) {
        queue.pump([&](const Notification& n) { view.handle(n); }, 50);
        if (done()) {
            // One more pump without waiting picks up notifications posted just before the workers
            // ended.
            queue.pump([&](const Notification& n) { view.handle(n); }, 0);
            return;
        }
    }
}

} // namespace

int RunConsoleLauncher(Process& process, const std::vector<std::string>& arguments) {
    NotifyQueue queue;
    ConsoleView view;
    // Both senders must point at the queue before any worker starts.
    process.window = &queue;
    process.socket->window = &queue;

    process.EnsureLauncherVersion();
    // These are handled directly rather than queued, so the versions and first status appear
    // before the update thread runs.
    view.handle({WM_LAUNCHER_VERSION, 0, 0, process.local_launcher_version});
    view.handle({WM_GAME_VERSION, 0, 0, process.local_game_version});
    view.handle({WM_STATUS_TEXT, 0, 0, table_text("LauncherInit")});

    process.StartUpdateThread();
    pump_until(queue, view, [&] { return process.WaitForWorkers(0); });
    view.finish();
    // Exit code 1 unless WM_UPDATE_DONE was seen.
    int code = view.update_done ? 0 : 1;

    if (code == 0 && platform::get_environment("ORVEL_DOWNLOAD_CLIENT") == "1") {
        // Without a terminal on standard input nobody can answer, so the environment variable
        // alone counts as consent.
        const bool confirmed =
            !platform::stdin_is_terminal() ||
            prompter().ask(table_text("ClientDownloadConfirm"), table_text("DownloadClient"),
                           PromptButtons::OkCancel, PromptIcon::Information) == PromptAnswer::Ok;
        // When the download does not start, the code stays 0.
        if (confirmed && process.StartClientDownload()) {
            pump_until(queue, view, [&] { return process.WaitForWorkers(0); });
            view.finish();
            if (!process.last_client_download_ok)
                code = 2;
        }
    }

    if (code == 0 && platform::get_environment("ORVEL_START_GAME") == "1")
        process.StartGame(arguments);

    process.RequestStop();
    // Notifications posted while the workers stop are still drained into the view.
    while (!process.WaitForWorkers(50))
        queue.pump([&](const Notification& n) { view.handle(n); }, 0);
    queue.close();
    // Detached after closing, so neither sender keeps a pointer to this function's queue.
    process.window = nullptr;
    process.socket->window = nullptr;
    return code;
}
