// The full client download: walks the update server's client folder through its directory
// listings and fetches every file into base_folder + "client", keeping the folder structure.
#include <string>
#include <system_error>
#include <vector>

#include "core/format.h"
#include "core/paths.h"
#include "core/var_container.h"
#include "net/http_socket.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "update/directory_listing.h"
#include "update/process.h"

namespace {

// Listings nest at most this deep below the client folder; a deeper folder counts as failed.
constexpr int kMaxFolderDepth = 24;
constexpr int kRunsPerFile = 3;

// Raised for the walk so that single large files survive slow links.
constexpr int kClientMaxAttempts = 30;
constexpr uint32_t kClientReceiveTimeout = 180000;
constexpr uint32_t kClientConnectTimeout = 30000;

} // namespace

bool Process::StartClientDownload() {
    if (client_download_running || update_running)
        return false;
    if (client_thread.joinable())
        client_thread.join();
    // The stop of the finished update work is undone here, on the caller's thread, and not on
    // the new thread: a quit that comes right after the start must not be undone by it.
    stop_flag = 0;
    socket->stopped = 0;
    client_download_running = true;
    try {
        client_thread = std::thread([this] {
            ClientDownloadThread();
            client_download_running = false;
        });
    } catch (const std::system_error&) {
        client_download_running = false;
        return false;
    }
    return true;
}

int Process::ClientDownloadThread() {
    // StartClientDownload refuses while the update thread runs; should one still be busy, it
    // is stopped and waited for, since both would use the one HTTP client.
    if (update_running) {
        stop_flag = 1;
        socket->Stop();
        while (update_running)
            platform::sleep_ms(10);
        stop_flag = 0;
        socket->stopped = 0;
    }
    if (socket->download_thread.joinable())
        socket->download_thread.join();
    socket->client.Close();
    socket->client.Open();
    last_client_download_ok = DownloadClient();
    if (window)
        window->post({WM_CLIENT_DOWNLOAD_DONE, 0, 0, {}});
    return 0;
}

bool Process::DownloadClient() {
    failed_count = 0;
    socket->max_attempts = kClientMaxAttempts;
    socket->receive_timeout = kClientReceiveTimeout;
    socket->connect_timeout = kClientConnectTimeout;
    if (window)
        window->post_status(table_text("ClientDownloading"));
    Notify(WM_PROGRESS_RANGE, 100);
    Notify(WM_PROGRESS_POS, 0);

    const std::string root = base_folder + "client";
    CreateFolder(root);
    const bool ok = DownloadFolder(ClientBaseUrl(), root, 0);
    socket->RestoreDefaults();

    if (!ok)
        return false; // the root listing failed or the walk was stopped
    if (failed_count > 0) {
        if (window)
            window->post_status(table_text("ClientDownloadIncomplete"));
        return false;
    }
    return true;
}

bool Process::DownloadFolder(const std::string& url, const std::string& local, int depth) {
    if (depth > kMaxFolderDepth || stop_flag)
        return false;
    std::string page;
    if (!socket->FetchText(url, page))
        return false;
    std::vector<std::string> links;
    ParseDirectoryListing(page, links);
    if (links.empty())
        return true; // an empty folder: nothing to create
    page.clear();    // only one listing per level is held during the walk
    CreateFolder(local);

    std::vector<ListingName> files;
    std::vector<ListingName> folders;
    for (const std::string& link : links) {
        ListingName name;
        switch (ResolveListingLink(link, name)) {
        case ListingLinkStatus::Ok:
            (name.is_folder ? folders : files).push_back(std::move(name));
            break;
        case ListingLinkStatus::Empty:
            break;
        case ListingLinkStatus::Unsafe:
            ++failed_count;
            if (window)
                window->post_info("skipped a link that leads outside its folder: " + link + "\r\n");
            break;
        }
    }

    const std::string base_url = url.ends_with('/') ? url : url + "/";
    for (const ListingName& name : files) {
        if (stop_flag)
            return false;
        // With a key, the signatures beside the files are what they are checked against.
        if (!update_public_key.empty() && name.local.ends_with(".minisig"))
            continue;
        if (window)
            window->post_status(format_text(table_text("ClientFileDownloading"), name.local));
        const std::string path = resolve_path(local, name.local);
        if (name.local.find('/') != std::string::npos)
            CreateFolder(platform::parent_path(path));
        const std::string item_url = base_url + name.request;
        bool arrived = false;
        for (int run = 0; run < kRunsPerFile && !arrived; ++run) {
            // Every run starts from an empty file, so a complete old copy is fetched again.
            if (platform::exists(path))
                platform::remove_file(path);
            arrived = RunDownload(item_url, path) && VerifyDownload(item_url, path);
            if (stop_flag)
                return false;
        }
        if (!arrived)
            ++failed_count;
    }
    for (const ListingName& name : folders) {
        if (stop_flag)
            return false;
        if (!DownloadFolder(base_url + name.request, resolve_path(local, name.local), depth + 1))
            ++failed_count;
    }
    return true;
}

void Process::CreateFolder(const std::string& path) {
    std::string folder = path;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    if (!folder.empty())
        CreateDirectoryPath(folder);
}
