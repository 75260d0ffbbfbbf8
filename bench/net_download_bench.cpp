// Network benchmarks against curl on the same local nginx in the same run:
//   1. a large file to disk: throughput ratio (ours / curl; goal >= 1.0) and our peak RSS
//      (goal <= 32 MiB);
//   2. HEAD (QueryStatus) and a small GET (FetchText): time per request against curl
//      (goal: at most 2x).
// Usage: bench_net_download [size_mib=1024] [requests=200]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/http_socket.h"
#include "platform/file.h"
#include "platform/fs.h"
#include "tests/support/nginx.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the total wall time of all runs, including starting each curl process. A failing run is
// reported but still counted.
double RunCurl(const std::string& args, int times = 1) {
    const std::string cmd = "curl -s -o /dev/null " + args;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i)
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "curl failed: %s\n", cmd.c_str());
    return Seconds(start);
}

// ru_maxrss is the process's peak resident set, in KiB on Linux. It is a high-water mark and never
// goes down.
long PeakRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const long size_mib = argc > 1 ? std::atol(argv[1]) : 1024;
    const int requests = argc > 2 ? std::atoi(argv[2]) : 200;
    const std::string root = platform::make_temp_directory("orvel-bench-net");
    {
        platform::File f;
        // A 1 MiB block of a fixed byte pattern is written size_mib times, so the file is size_mib
        // × 1,048,576 bytes, the size checked after each download.
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + 7);
        if (!f.open(root + "/big.bin", platform::OpenMode::CreateAlways))
            return 1;
        for (long i = 0; i < size_mib; ++i)
            f.write(block.data(), block.size());
        platform::File small;
        small.open(root + "/small.txt", platform::OpenMode::CreateAlways);
        small.write("a small text\n", 13);
    }
    NginxServer nginx;
    if (!nginx.Start(root)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    HttpSocket http;
    const std::string out = root + "/out.bin";
    const std::string big = nginx.url("/big.bin");
    // Taken after the file is written and nginx has started, so a later peak above this comes from
    // the downloads.
    const long rss_before = PeakRssKiB();

    // Best of two rounds each, alternating, so page-cache state favours neither side.
    double ours = 1e9, curl = 1e9;
    // The output is deleted before each side, so neither writes over a file left by the other.
    for (int round = 0; round < 2; ++round) {
        platform::remove_file(out);
        curl = std::min(curl, RunCurl("-o " + out + " " + big));
        platform::remove_file(out);
        const auto start = std::chrono::steady_clock::now();
        if (!http.DownloadFile(big, out)) {
            std::fprintf(stderr, "download failed\n");
            return 1;
        }
        ours = std::min(ours, Seconds(start));
        // A download of the wrong length ends the program, so a short transfer cannot pass as
        // fast.
        if (platform::file_size(out) != size_mib * (1 << 20)) {
            std::fprintf(stderr, "wrong size\n");
            return 1;
        }
    }
    platform::remove_file(out);
    const double mib = static_cast<double>(size_mib);
    std::printf("download %ld MiB: ours %.0f MiB/s, curl %.0f MiB/s, ratio %.2f (goal >= 1.0)\n",
                size_mib, mib / ours, mib / curl, curl / ours);
    std::printf("peak RSS: %.1f MiB (before the downloads %.1f MiB; goal <= 32 MiB)\n",
                PeakRssKiB() / 1024.0, rss_before / 1024.0);

    const std::string small = nginx.url("/small.txt");
    // Any status other than 200 ends the program.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i)
        if (http.QueryStatus(small) != 200)
            return 1;
    // The average per request; curl -I below makes the same HEAD requests.
    const double head_ours = Seconds(start) / requests;
    const double head_curl = RunCurl("-I " + small, requests) / requests;
    std::string text;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i)
        if (!http.FetchText(small, text))
            return 1;
    const double get_ours = Seconds(start) / requests;
    // curl's per-request time includes starting a process for each request, while ours reuses one
    // HttpSocket.
    const double get_curl = RunCurl(small, requests) / requests;
    std::printf("HEAD: ours %.2f ms, curl %.2f ms per request, ratio %.2f (goal <= 2)\n",
                head_ours * 1e3, head_curl * 1e3, head_ours / head_curl);
    std::printf("small GET: ours %.2f ms, curl %.2f ms per request, ratio %.2f (goal <= 2)\n",
                get_ours * 1e3, get_curl * 1e3, get_ours / get_curl);
    nginx.Stop();
    platform::remove_tree(root);
    return 0;
}
