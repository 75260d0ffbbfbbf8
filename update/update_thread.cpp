// The update sequence: launcher self-update, patch update, server information, done.
#include <functional>

#include "core/format.h"
#include "core/text.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "net/url.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "update/process.h"
#include "update/version.h"

namespace {

constexpr int kMaxProbePasses = 512;
// Passes in a row without any HTTP answer after which the server counts as unreachable.
// Each pass already makes the HTTP client's own connection attempts.
constexpr int kMaxUnansweredPasses = 3;

} // namespace

// Finds the newest consecutive successor of `start` for which `probe` answers 200. A gap hides
// every later version. Empty when nothing newer exists, the server can't be reached, or a
// stop was requested.
static std::string ProbeForward(Process& p, const std::string& start,
                                const std::function<int(const std::string&)>& probe) {
    std::string found, current = start;
    int unanswered = 0;
    for (int passes = 0; passes < kMaxProbePasses; ++passes) {
        if (p.stop_flag)
            return {};
        std::string candidate = current;
        if (!NextVersion(candidate))
            break;
        const int status = probe(candidate);
        if (p.stop_flag)
            return {};
        if (status == 200) {
            found = current = candidate;
            unanswered = 0;
        } else if (status == 404 || !found.empty()) {
            break;
        } else if (status < 0 && ++unanswered >= kMaxUnansweredPasses) {
            break; // offline: go on as for an unreachable server, without hours of probing
        }
    }
    return found;
}

int Process::QueryLauncherUrl(const std::string& version, std::string& url) {
    url = LauncherBaseUrl() + version + ".exe";
    const int status = socket->QueryStatus(url);
    if (status != 404)
        return status;
    const std::string second = LauncherBaseUrl() + version + ".exe.exe";
    if (socket->QueryStatus(second) == 200) {
        url = second;
        return 200;
    }
    return 404;
}

std::string Process::FindLatestLauncher() {
    return ProbeForward(*this, local_launcher_version, [this](const std::string& v) {
        std::string url;
        return QueryLauncherUrl(v, url);
    });
}

void Process::UpdateLauncher() {
    EnsureLauncherVersion();
    const std::string latest = FindLatestLauncher();
    if (stop_flag || latest.empty() || latest == local_launcher_version)
        return;
    pending_launcher_version = latest;
    std::string url;
    if (QueryLauncherUrl(latest, url) != 200)
        return;
    PostStatus(format_text(table_text("LauncherUpdating"), latest));
    new_launcher_path = base_folder + "launcher" + platform::kPathSeparator + "launcher.exe";
    CreateFolder(platform::parent_path(new_launcher_path));
    platform::remove_file(new_launcher_path); // a leftover of an earlier self-update
    if (RunDownload(url, new_launcher_path) && !stop_flag && VerifyDownload(url, new_launcher_path))
        StartNewLauncher();
}

void Process::StartNewLauncher() {
    // The downloaded file carries no permission bits of its own.
    platform::set_executable(new_launcher_path);
    const long handle = platform::open_own_process_handle();
    const long pid =
        platform::start_process(new_launcher_path, {exe_path, std::to_string(handle)}, base_folder);
    platform::close_process_handle(handle);
    if (pid <= 0)
        return; // nothing was handed over: keep the installed version and go on
    if (!pending_launcher_version.empty())
        SetLauncherVersion(pending_launcher_version);
    platform::exit_now(0);
}

std::string Process::FindLatestPatch() {
    return ProbeForward(*this, local_game_version,
                        [this](const std::string& v) { return socket->QueryStatus(PatchUrl(v)); });
}

bool Process::UpdatePatch() {
    if (stop_flag)
        return false;
    const std::string latest = FindLatestPatch();
    if (stop_flag)
        return false;
    if (latest.empty())
        return true;
    Notify(WM_PROGRESS_RANGE, 100);
    Notify(WM_PROGRESS_POS, 0);
    PostStatus(format_text(table_text("PatchDownloading"), latest));
    const std::string url = PatchUrl(latest);
    const bool downloaded = RunDownload(url);
    if (stop_flag)
        return false;
    if (!downloaded || !VerifyDownload(url, socket->local_path))
        return true; // the download's own status texts told the player; go on as current
    PostStatus(format_text(table_text("PatchInstalling"), latest));
    if (!InstallPatch(socket->local_path))
        return false;
    SetGameVersion(latest);
    return true;
}

int Process::UpdateThread() {
    UpdateLauncher();
    if (stop_flag)
        return -1;
    if (!UpdatePatch())
        return -1;
    if (stop_flag)
        return -1;
    if (!server_info_url.empty()) {
        // The copy of an earlier start goes first, so the download starts from an empty file.
        std::vector<std::string> mirrors;
        split_string(mirrors, server_info_url, ',');
        Url first;
        if (!mirrors.empty() && parse_url(mirrors[0], first) && socket->SetLocalPath(first.path))
            platform::remove_file(socket->local_path);
        const bool ok = RunDownload(server_info_url);
        if (stop_flag)
            return -1;
        if (ok)
            platform::copy_file(socket->local_path, std::string("launcher") +
                                                        platform::kPathSeparator +
                                                        "serverinfo_back.xml");
    }
    Notify(WM_PROGRESS_RANGE, 100);
    Notify(WM_PROGRESS_POS, 100);
    if (window)
        window->post({WM_STATUS_TEXT, 0, 3, table_text("UpdateOK")});
    Notify(WM_UPDATE_DONE, 0);
    return 0;
}
