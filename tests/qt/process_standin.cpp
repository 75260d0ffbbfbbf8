/*
 * Implements Process for the window tests, with the worker bodies left to the test. The
 * constructor fills fixed settings, and the two Start methods run the functions held in standin on
 * their own threads. Globals record StartGame arguments and how many downloads started.
 * update_running and client_download_running mark a worker as busy until its body returns, and
 * WaitForWorkers polls them. Reset clears the globals between tests, and the destructor sets the
 * stop flag and joins both threads.
 */
#include "tests/qt/process_standin.h"

#include <chrono>

class HttpSocket {};

namespace standin {
std::function<void(Process&)> update_body;
std::function<void(Process&)> client_body;
std::vector<std::string> game_arguments;
int start_game_calls = 0;
int client_download_starts = 0;
// Tests call this so bodies and counters from an earlier test do not carry over; a null body makes
// a worker finish at once.
void Reset() {
    update_body = nullptr;
    client_body = nullptr;
    game_arguments.clear();
    start_game_calls = 0;
    client_download_starts = 0;
}
} // namespace standin

Process::Process(const std::string& path) : exe_path(path) {
    settings_loaded = true;
    local_game_version = "1.0.0.7";
    local_launcher_version = "2.0.0.1";
    game_config_path = "config.xml";
}

Process::~Process() {
    RequestStop();
    if (update_thread.joinable())
        update_thread.join();
    if (client_thread.joinable())
        client_thread.join();
}

void Process::EnsureLauncherVersion() {}

void Process::StartUpdateThread() {
    // Set before the thread starts, so a check made right after this call already sees the update
    // as running.
    update_running = true;
    update_thread = std::thread([this] {
        if (standin::update_body)
            standin::update_body(*this);
        update_running = false;
    });
}

bool Process::StartClientDownload() {
    // Refuses while either worker runs, so client_download_starts counts only downloads that
    // actually start.
    if (client_download_running || update_running)
        return false;
    // An earlier, finished download thread must be joined before the std::thread is reassigned,
    // since assigning to a joinable thread calls std::terminate.
    if (client_thread.joinable())
        client_thread.join();
    ++standin::client_download_starts;
    client_download_running = true;
    client_thread = std::thread([this] {
        if (standin::client_body)
            standin::client_body(*this);
        client_download_running = false;
        // The done message is posted after the running flag is cleared, and only when a window is
        // attached, so the window sees the download as over when it handles the message.
        if (window)
            window->post({WM_CLIENT_DOWNLOAD_DONE, 0, 0, {}});
    });
    return true;
}

bool Process::StartGame(const std::vector<std::string>& arguments) {
    ++standin::start_game_calls;
    standin::game_arguments = arguments;
    return true;
}

void Process::RequestStop() {
    stop_flag = 1;
}

bool Process::WaitForWorkers(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Polls every 2 ms; with a timeout of 100 it gives up after about 100 ms and returns false
    // while a body still runs.
    while ((update_running || client_download_running) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Only threads whose body has finished are joined, so a timed-out wait never blocks here.
    if (!update_running && update_thread.joinable())
        update_thread.join();
    if (!client_download_running && client_thread.joinable())
        client_thread.join();
    return !update_running && !client_download_running;
}
