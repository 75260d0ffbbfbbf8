// From start to WM_UPDATE_DONE with nothing new on the server, on loopback: the update thread
// (Process::UpdateThread with a recorder in place of a window) against curl making the same
// requests, taken from nginx's access log of our own run, in the same run.
//   bench_update_check [runs=5]    (the best run of each side counts; goal: at most 2x)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/notify.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/nginx.h"
#include "update/process.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Only the moment of WM_UPDATE_DONE matters; everything else is dropped.
class DoneRecorder : public NotifyTarget {
  public:
    // Only the first WM_UPDATE_DONE counts. The time is written before the atomic flag is set, so
    // a reader that sees done also sees the time.
    void post(Notification n) override {
        if (n.id == WM_UPDATE_DONE && !done)
            done_at = Clock::now(), done = true;
    }
    // Messages sent and posted are handled alike.
    void send(Notification n) override { post(std::move(n)); }
    std::atomic<bool> done{false};
    Clock::time_point done_at;
};

struct Request {
    std::string method, path;
};

// The requests ("HEAD /patch/1.0.0.6.cpk HTTP/1.1" in the combined log format) logged from
// byte `from` on; nginx writes each line as the request ends.
std::vector<Request> ReadLog(const std::string& log, std::streamoff from) {
    std::vector<Request> out;
    std::ifstream in(log);
    // Seeking to `from` keeps only the lines logged during the current run.
    in.seekg(from);
    std::string line;
    while (std::getline(in, line)) {
        const size_t q = line.find('"');
        const size_t sp = line.find(' ', q + 1);
        const size_t sp2 = line.find(' ', sp + 1);
        if (q == std::string::npos || sp == std::string::npos || sp2 == std::string::npos)
            continue;
        out.push_back({line.substr(q + 1, sp - q - 1), line.substr(sp + 1, sp2 - sp - 1)});
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    string_table->load(std::string(ORVEL_SOURCE_DIR) + "/res/launcher_table.xml");
    const std::string work = platform::make_temp_directory("orvel-bench-update-");
    const std::string served = work + "/server";
    const std::string game = work + "/game";
    const std::string log = work + "/access.log";
    platform::create_directories(served + "/launcher");
    platform::create_directories(served + "/patch");
    platform::create_directories(game + "/launcher");
    // Served as the ServerInfo text the launcher fetches.
    platform::write_file_atomic(served + "/info.xml", "<root>news of the day</root>\n");
    NginxServer nginx;
    // The extra directive sends the access log to a known file, the source of the requests curl
    // replays.
    if (!nginx.Start(served, "access_log " + log + ";")) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string ini =
        "[Launcher]\nUpdateServer=" + nginx.url("") +
        "\nGameExe=game\nGameConfig=config.xml\nServerInfo=" + nginx.url("/info.xml") +
        "\nLocalLauncher=1.0.0.1\nLocalGame=1.0.0.5\n";
    platform::write_file_atomic(game + "/launcher/launcher.ini", ini);
    // The update thread runs with the game folder as the current directory.
    if (!platform::set_current_directory(game)) {
        std::fprintf(stderr, "cannot enter %s\n", game.c_str());
        return 1;
    }

    double ours = 1e9, curl = 1e9;
    std::vector<Request> requests;
    for (int run = 0; run < runs; ++run) {
        // Before the first run the log may be missing; the size is held at 0 or more and used as
        // the offset to read from.
        const std::streamoff from = std::max<int64_t>(platform::file_size(log), 0);
        {
            DoneRecorder window;
            // The clock starts before Process is built, so its construction counts too.
            const auto start = Clock::now();
            Process process(game + "/orvel-launcher");
            // Both the Process and its socket report to the recorder, which stands in for the
            // window.
            process.window = &window;
            process.socket->window = &window;
            // UpdateThread runs on this thread. A non-zero result or a missing WM_UPDATE_DONE is a
            // failure.
            if (process.UpdateThread() != 0 || !window.done) {
                std::fprintf(stderr, "the update sequence did not complete\n");
                return 1;
            }
            ours = std::min(ours, Seconds(start, window.done_at));
        }
        // The requests of this very run are replayed by curl. The last run's list is kept for the
        // summary.
        requests = ReadLog(log, from);
        if (requests.empty()) {
            std::fprintf(stderr, "no requests in %s\n", log.c_str());
            return 1;
        }
        const auto start = Clock::now();
        for (const Request& r : requests) {
            // HEAD requests get -I; the URL is quoted for the shell.
            const std::string cmd = "curl -s -o /dev/null " +
                                    std::string(r.method == "HEAD" ? "-I " : "") + "'" +
                                    nginx.url(r.path) + "'";
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "curl failed: %s\n", cmd.c_str());
        }
        curl = std::min(curl, Seconds(start, Clock::now()));
    }
    // Counts HEAD lines; every other request is reported as GET.
    int heads = 0;
    for (const Request& r : requests)
        heads += r.method == "HEAD";
    std::printf("update check with nothing new: %zu requests (%d HEAD, %zu GET), best of %d\n",
                requests.size(), heads, requests.size() - heads, runs);
    std::printf("  orvel  %.2f ms to WM_UPDATE_DONE\n", ours * 1e3);
    std::printf("  curl   %.2f ms (one process per request)\n", curl * 1e3);
    std::printf("  ratio  orvel/curl = %.2f (goal: <= 2)\n", ours / curl);
    nginx.Stop();
    // Leaves the game folder before the tree that holds it is removed.
    platform::set_current_directory(work);
    platform::remove_tree(work);
    return 0;
}
