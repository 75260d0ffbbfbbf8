/*
 * Builds the update controller's state from the launcher's location and its ini file, writes
 * version changes back to that file, announces them to the front end, forms the server URLs, and
 * starts, stops and joins the update worker. The constructor resolves the executable path, creates
 * the HTTP client and then calls LoadSettings, which sets base_folder and ini_path that the
 * version setters and StartGame rely on. Stopping is RequestStop followed by WaitForWorkers, and
 * the destructor does both.
 */
#include "update/process.h"

#include <chrono>

#include "core/format.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "update/version.h"

#ifndef ORVEL_DEFAULT_UPDATE_SERVER
#define ORVEL_DEFAULT_UPDATE_SERVER "http://127.0.0.1:8080"
#endif

namespace {

// Every key this file reads or writes lives in this ini section.
constexpr const char* kSection = "Launcher";

// Settings values name files below the launcher's folder with either separator.
std::string to_disk_separators(std::string path) {
    // Both separators map to the platform's one, so "launcher/launcher.ini" becomes
    // "launcher\launcher.ini" where the separator is a backslash.
    for (char& c : path)
        if (c == '\\' || c == '/')
            c = platform::kPathSeparator;
    return path;
}

} // namespace

Process::Process(const std::string& exe) : exe_path(exe) {
    if (exe_path.empty())
        exe_path = platform::executable_path();
    socket = std::make_unique<HttpSocket>();
    // settings_loaded is false when the ini is missing, but base_folder and ini_path are set by
    // then, so later version writes still target that path.
    settings_loaded = LoadSettings();
}

Process::~Process() {
    // The owner has stopped the work first; joining here only keeps a late worker from
    // outliving the object it uses.
    RequestStop();
    // Polls in 100 ms slices with no upper bound until both worker threads have been joined.
    while (!WaitForWorkers(100)) {
    }
}

bool Process::LoadSettings() {
    // The folder keeps the letter case it has on disk: only a case-insensitive file system may
    // fold it, and there folding changes nothing.
    base_folder = platform::parent_path(exe_path);
    // The trailing separator lets every later path be built by plain concatenation.
    if (base_folder.empty() || base_folder.back() != platform::kPathSeparator)
        base_folder += platform::kPathSeparator;
    ini_path = base_folder + to_disk_separators("launcher/launcher.ini");
    if (!platform::is_regular_file(ini_path))
        return false;
    auto read = [&](const char* key) { return platform::ini_read(ini_path, kSection, key); };
    // PatchInfo, URL, ManualURL and NewLauncher are read by older launchers and not used.
    game_exe_path = base_folder + to_disk_separators(read("GameExe"));
    game_config_path = base_folder + to_disk_separators(read("GameConfig"));
    server_info_url = read("ServerInfo");
    local_launcher_version = read("LocalLauncher");
    local_game_version = read("LocalGame");
    update_server = read("UpdateServer");
    if (update_server.empty())
        update_server = ORVEL_DEFAULT_UPDATE_SERVER;
    // Trailing slashes are stripped so that the URL builders add exactly one, e.g. "srv/updates//"
    // becomes "srv/updates".
    while (!update_server.empty() && update_server.back() == '/')
        update_server.pop_back();
    update_public_key = read("UpdatePublicKey");
    return true;
}

std::string Process::LauncherBaseUrl() const {
    return update_server + "/launcher/";
}
std::string Process::PatchUrl(const std::string& version) const {
    // With update_server "srv" and version "1.2.4" this gives "srv/patch/1.2.4.cpk".
    return update_server + "/patch/" + version + ".cpk";
}
std::string Process::ClientBaseUrl() const {
    return update_server + "/client/";
}

void Process::Notify(int id, int64_t value) {
    // Without a front end attached, the notification is dropped.
    if (window)
        window->post_number(id, value);
}

void Process::PostStatus(const std::string& text) {
    // status_text keeps the last line even when no window is attached.
    status_text = text;
    if (window)
        window->post_status(status_text);
}

bool Process::SetLauncherVersion(const std::string& text) {
    // An empty version is refused and leaves both the ini and the field unchanged.
    if (text.empty())
        return false;
    platform::ini_write(ini_path, kSection, "LocalLauncher", text);
    local_launcher_version = text;
    // The notification carries the new version text to the front end.
    if (window)
        window->send({WM_LAUNCHER_VERSION, 0, 0, local_launcher_version});
    return true;
}

// Unlike SetLauncherVersion, this accepts an empty text and writes it.
void Process::SetGameVersion(const std::string& text) {
    platform::ini_write(ini_path, kSection, "LocalGame", text);
    local_game_version = text;
    if (window)
        window->send({WM_GAME_VERSION, 0, 0, local_game_version});
}

void Process::EnsureLauncherVersion() {
    // Only fills in a version when the ini supplied none.
    if (!local_launcher_version.empty())
        return;
    std::string version;
    if (GetFileVersionString(exe_path, version) && !version.empty()) {
        local_launcher_version = version;
        platform::ini_write(ini_path, kSection, "LocalLauncher", version);
    } else {
        local_launcher_version = "0.0.0.0";
    }
}

bool Process::RunDownload(const std::string& url, const std::string& target) {
    // Waits for a running download, runs this one on the download thread and waits for it.
    return socket->DownloadFile(url, target);
}

void Process::StartUpdateThread() {
    // A thread object that has ended but is not yet joined also blocks a restart; WaitForWorkers
    // does the joining.
    if (update_thread.joinable())
        return;
    // Set before the thread exists, so UpdateRunning reports true at once and WaitForWorkers
    // cannot join too early.
    update_running = true;
    update_thread = std::thread([this] {
        UpdateThread();
        // Cleared only after UpdateThread returns; WaitForWorkers joins once it sees this.
        update_running = false;
    });
}

void Process::RequestStop() {
    // Workers poll stop_flag between steps, and Stop interrupts the HTTP client's current
    // transfer.
    stop_flag = 1;
    if (socket)
        socket->Stop();
}

bool Process::WaitForWorkers(int timeout_ms) {
    // A timeout of 0 still gives one full pass over both threads.
    const uint64_t until = platform::tick_ms64() + static_cast<uint64_t>(timeout_ms);
    for (;;) {
        // A thread is joined only once its running flag is off, so join does not wait on live
        // work.
        if (!update_running && update_thread.joinable())
            update_thread.join();
        if (!client_download_running && client_thread.joinable())
            client_thread.join();
        if (!update_thread.joinable() && !client_thread.joinable())
            return true;
        if (platform::tick_ms64() >= until)
            return false;
        platform::sleep_ms(5);
    }
}

bool Process::StartGame(const std::vector<std::string>& arguments) {
    // start_process yields a process id, and only a positive id counts as started.
    return platform::start_process(game_exe_path, arguments, base_folder) > 0;
}
