#pragma once
// The update controller: paths derived from the launcher's own location, the values of
// launcher/launcher.ini, the installed versions, the stop flag that the front end raises, the
// worker threads and the one HTTP client that does all downloads.
//
// Threads: the update thread runs UpdateThread(); the client-download thread runs
// ClientDownloadThread(). Both report only through `window` (NotifyTarget) and prompter().
// The front end stops work with RequestStop() and then waits with WaitForWorkers(), pumping its
// notifications meanwhile (synchronous version notifications never block a stopping worker:
// NotifyTarget::send returns once the front end has stopped handling notifications).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/notify.h"

class HttpSocket;

class Process {
  public:
    // Reads the settings (LoadSettings) and creates the HTTP client. `exe_path` overrides the
    // running executable's path (tests); empty means the running executable.
    explicit Process(const std::string& exe_path = "");
    virtual ~Process(); // joins any worker still running after RequestStop()

    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Settings and versions.
    bool LoadSettings();
    bool SetLauncherVersion(const std::string& text);
    void SetGameVersion(const std::string& text);
    void EnsureLauncherVersion();
    // Base URLs: UpdateServer (or the build's default) + "/launcher/", "/patch/", "/client/".
    std::string LauncherBaseUrl() const;
    std::string PatchUrl(const std::string& version) const;
    std::string ClientBaseUrl() const;

    // Self-update.
    void UpdateLauncher();
    std::string FindLatestLauncher();
    int QueryLauncherUrl(const std::string& version, std::string& url);
    // Hands over to new_launcher_path and ends the process; returns only if the hand-off could
    // not be started (then the caller goes on as after a failed download).
    void StartNewLauncher();
    // One download on the HTTP client's download thread, waited for. Empty target: the file
    // goes to "launcher/" + the URL's last path segment. Result: the file is complete.
    bool RunDownload(const std::string& url, const std::string& target = "");
    // With UpdatePublicKey set: fetches `url` + ".minisig" and checks the file at `path`
    // against it; a file that fails is deleted and the status line says why. Without a key:
    // true (the information log says once that updates are not verified).
    bool VerifyDownload(const std::string& url, const std::string& path);

    // Update thread and patch update.
    int UpdateThread(); // 0 after a completed sequence, -1 after a stop or failed install
    void StartUpdateThread();
    bool UpdateRunning() const { return update_running.load(); }
    bool UpdatePatch();
    std::string FindLatestPatch();
    bool InstallPatch(const std::string& path);

    // Client download.
    // Starts ClientDownloadThread on its own thread; false when one runs already or the
    // update thread still runs.
    bool StartClientDownload();
    bool ClientDownloadRunning() const { return client_download_running.load(); }
    int ClientDownloadThread();
    bool DownloadClient();
    bool DownloadFolder(const std::string& url, const std::string& local, int depth);
    void CreateFolder(const std::string& path);
    bool last_client_download_ok = false;

    // Game start: the game executable with `arguments` (the launcher's own, unchanged) and
    // base_folder as working folder. Does not stop anything by itself.
    bool StartGame(const std::vector<std::string>& arguments);

    // Stopping: stop_flag = 1 and the HTTP client's Stop(); returns at once.
    void RequestStop();
    // Joins the update and client-download threads if they have ended or end within
    // `timeout_ms`; true when none runs any more. Front ends call it in a loop while they keep
    // handling notifications.
    bool WaitForWorkers(int timeout_ms);

    // Fields (names as the rest of the engine uses them).
    std::unique_ptr<HttpSocket> socket;
    NotifyTarget* window = nullptr;
    bool settings_loaded = false;
    std::string exe_path;    // the running launcher executable
    std::string base_folder; // its folder, ending with the path separator
    std::string game_exe_path;
    std::string ini_path;
    std::string game_config_path;
    std::string server_info_url;
    std::string update_server; // scheme, host, optional port and path prefix; no trailing '/'
    std::string update_public_key;
    std::atomic<bool> unverified_reported{false}; // the log said once that nothing is verified
    std::string new_launcher_path;
    std::string local_launcher_version;
    std::string local_game_version;
    std::string status_text;
    std::string pending_launcher_version;
    int failed_count = 0;
    int patch_item_total = 0;
    std::atomic<int> stop_flag{0};

  private:
    void Notify(int id, int64_t value);
    void PostStatus(const std::string& text);

    std::thread update_thread;
    std::atomic<bool> update_running{false};
    std::thread client_thread;
    std::atomic<bool> client_download_running{false};
};
