// The full client download against wget on the same tree from the same local nginx:
// 2,000 files in 20 folders (about 60 MB). Prints both times and their ratio.
//   client_download [runs]    (default 3; the best run of each side counts)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/var_container.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/nginx.h"
#include "update/process.h"

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr size_t kFileSize = 30000;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Fills every file with pseudo-random bytes from a linear congruential step with a fixed seed, so
// each run writes the same tree and no two files share content. Each byte is the top 8 bits of the
// state. It returns false at the first folder or file that cannot be made.
bool WriteTree(const std::string& client) {
    // One buffer serves every file; it is refilled in place before each write.
    std::string content(kFileSize, '\0');
    uint32_t x = 12345;
    for (int f = 0; f < kFolders; ++f) {
        const std::string folder = client + "/folder " + std::to_string(f);
        if (!platform::create_directories(folder))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            for (char& c : content) {
                x = x * 1664525u + 1013904223u;
                c = static_cast<char>(x >> 24);
            }
            platform::File file;
            if (!file.open(folder + "/file" + std::to_string(i) + ".bin",
                           platform::OpenMode::CreateAlways) ||
                !file.write(content.data(), content.size()))
                return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // atoi turns a non-number into 0, which is raised to one run.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // The same table the launcher refuses to start without, read from the source tree.
    string_table->load(std::string(ORVEL_SOURCE_DIR) + "/res/launcher_table.xml");
    const std::string work = platform::make_temp_directory("orvel-bench-client-");
    const std::string served = work + "/server";
    // The tree is written under server/client, so nginx serves it at /client/, the URL given to
    // wget.
    if (!WriteTree(served + "/client")) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }
    NginxServer nginx;
    if (!nginx.Start(served)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const std::string game = work + "/game";
    platform::create_directories(game + "/launcher");
    // Process looks for launcher/launcher.ini beside the executable path it is given, so the path
    // below needs no real file. The only setting written is the update server's base URL.
    const std::string ini = "[Launcher]\nUpdateServer=" + nginx.url("") + "\n";
    platform::write_file_atomic(game + "/launcher/launcher.ini", ini);

    double best_ours = 1e9, best_wget = 1e9;
    for (int run = 0; run < runs; ++run) {
        // The previous run's client is deleted, so every run downloads the full tree.
        platform::remove_tree(game + "/client");
        {
            Process process(game + "/orvel-launcher");
            const auto start = std::chrono::steady_clock::now();
            const bool ok = process.DownloadClient();
            const double t = Seconds(start);
            // A download that returns true but still counts failed files is treated as a failure
            // too.
            if (!ok || process.failed_count != 0) {
                std::fprintf(stderr, "client download failed (%d files)\n", process.failed_count);
                return 1;
            }
            best_ours = std::min(best_ours, t);
        }
        const std::string target = work + "/wget";
        platform::remove_tree(target);
        // -r with -np follows links below /client/ only, -nH drops the host folder, and robots=off
        // keeps robots.txt from limiting the crawl.
        const std::string command =
            "wget -q -r -np -nH -e robots=off -P '" + target + "' '" + nginx.url("/client/") + "'";
        const auto start = std::chrono::steady_clock::now();
        // A non-zero wget status ends the program, so a partial download is never timed as a win.
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "wget failed\n");
            return 1;
        }
        best_wget = std::min(best_wget, Seconds(start));
    }
    // Decimal megabytes: 20 × 100 × 30,000 bytes / 1e6 = 60.
    const double mb = kFolders * kFilesPerFolder * kFileSize / 1e6;
    std::printf("client download: %d files, %.0f MB, best of %d runs\n", kFolders * kFilesPerFolder,
                mb, runs);
    std::printf("  orvel  %.3f s  (%.0f MB/s)\n", best_ours, mb / best_ours);
    std::printf("  wget   %.3f s  (%.0f MB/s)\n", best_wget, mb / best_wget);
    // Both sides use their best run; a value below 1 means the launcher beat wget.
    std::printf("  ratio  orvel/wget = %.2f (goal: <= 1.00)\n", best_ours / best_wget);
    nginx.Stop();
    platform::remove_tree(work);
    return 0;
}
