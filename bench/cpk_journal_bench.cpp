// What the archive journal costs a patch installation: the same patch applied by PatchApplier
// to copies of the same game folder without the journal, without it but with one sync of the
// archive at the end (the least any durable installation pays), and with it; alternating, on
// the same disk.
//   bench_cpk_journal [items=6000] [item_KiB=16] [rounds=3]
// The patch replaces a third of the items and adds a sixth more. Everything lives in a temporary
// folder that is removed at the end.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_prompter.h"
#include "core/prompter.h"
#include "cpk/cpk.h"
#include "cpk/patch_apply.h"
#include "platform/file.h"
#include "platform/fs.h"

namespace {

// Never asks to stop and ignores progress, so the applier runs each installation to the end with
// no window.
class Host : public PatchHost {
  public:
    bool StopRequested() override { return false; }
    void Progress(int) override {}
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The item is stored: kCpkModeStored sits in the upper 16 bits of the flags next to kCpkInUse. The
// name tail is the name followed by kCpkNameTailExtra zero bytes.
bool Add(CPK& cpk, const std::string& name, uint32_t parent, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> tail(name.size() + kCpkNameTailExtra, 0);
    std::copy(name.begin(), name.end(), tail.begin());
    return cpk.AddFileData(name, parent, kCpkInUse | (kCpkModeStored << 16),
                           static_cast<uint32_t>(data.size()), data, tail);
}

// Items i with i % step == 0 (all for step 1), below `root` in 50 folders.
bool Fill(CPK& cpk, uint32_t root, uint32_t items, uint32_t step, uint32_t first, size_t size,
          std::mt19937& rng) {
    // One buffer is refilled from the shared generator for each item. Base, replaced and new items
    // therefore all get different bytes, and the bytes depend on the order of the Fill calls.
    std::vector<uint8_t> data(size);
    for (uint32_t i = first; i < items; i += step) {
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        // Item i goes into folder d(i mod 50), so item 137 goes into d37 under `root`.
        const uint32_t dir = cpk.AddDirectory("d" + std::to_string(i % 50), root);
        // A kCpkBadHash directory or a failed Add stops the fill at once.
        if (dir == kCpkBadHash || !Add(cpk, "f" + std::to_string(i), dir, data))
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    const uint32_t items = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 6000;
    // Item size in bytes is item_kib << 10; the default of 16 gives 16,384.
    const size_t item_kib = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 16;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QuietPrompter quiet;
    set_prompter(&quiet);
    const std::string dir = platform::make_temp_directory("orvel-bench-journal");
    const std::string base = platform::join_path(dir, "base.cpk");
    const std::string patch_path = platform::join_path(dir, "patch.cpk");
    std::mt19937 rng(1);
    {
        CPK cpk;
        CPK patch;
        if (!cpk.Create(base) || !Fill(cpk, 0, items, 1, 0, item_kib << 10, rng) ||
            !patch.Create(patch_path)) {
            std::fprintf(stderr, "cannot build the archives\n");
            return 1;
        }
        // Every patch item sits under a top folder with the same name as the game archive,
        // game.cpk.
        const uint32_t root = patch.AddDirectory("game.cpk", 0);
        // Step 3 from 0 rewrites items 0, 3, 6 and so on, a third of them (2,000 of 6,000). Step 1
        // from `items` adds indices 6,000 to 6,999, that is items/6 new ones.
        if (!Fill(patch, root, items, 3, 0, item_kib << 10, rng) ||
            !Fill(patch, root, items + items / 6, 1, items, item_kib << 10, rng)) {
            std::fprintf(stderr, "cannot build the patch\n");
            return 1;
        }
        cpk.Unload();
        patch.Unload();
    }
    // (items + 2) / 3 is the count of multiples of 3 below `items`, rounded up.
    std::printf("game: %u items of %zu KiB; patch: %u replaced, %u new\n", items, item_kib,
                (items + 2) / 3, items / 6);

    const char* const names[3] = {"without journal", "without journal, synced", "with journal"};
    std::vector<double> times[3];
    // Only the last round's archive size of each variant is kept.
    int64_t sizes[3] = {0, 0, 0};
    for (int r = 0; r < rounds; ++r) {
        // The three variants take turns within every round, so any drift in disk state is spread
        // over all of them.
        for (int variant = 0; variant < 3; ++variant) {
            const std::string folder = platform::join_path(dir, "game" + std::to_string(variant));
            platform::remove_tree(folder);
            platform::create_directories(folder);
            const std::string game_path = platform::join_path(folder, "game.cpk");
            // Each installation starts from a fresh copy of the same base archive.
            platform::copy_file(base, game_path);
            // Flushes the copy before the timer starts, so its write-back is not charged to the
            // installation.
            std::system("sync");
            CPK patch, game;
            game.EnableJournal(variant == 2);
            Host host;
            // The time covers loading the patch, applying it and unloading the game archive.
            const auto t0 = std::chrono::steady_clock::now();
            bool ok = patch.Load(patch_path, true);
            PatchApplier applier(host, static_cast<int>(patch.Header().FileCount), folder);
            int counter = 0;
            ok = ok && applier.ApplyPatch(0, counter, patch, game);
            game.Unload();
            // The synced variant reopens the archive after the unload and pays exactly one sync.
            if (variant == 1) {
                platform::File file;
                ok = ok && file.open(game_path, platform::OpenMode::ReadWrite) && file.sync();
            }
            times[variant].push_back(Seconds(t0));
            patch.Unload();
            if (!ok) {
                std::fprintf(stderr, "installation failed\n");
                return 1;
            }
            sizes[variant] = platform::file_size(game_path);
        }
    }
    for (int v = 0; v < 3; ++v) {
        std::sort(times[v].begin(), times[v].end());
        // The median: with 3 rounds, the middle of the sorted times.
        const double t = times[v][times[v].size() / 2];
        // Each median is also shown as a multiple of the first variant's median.
        std::printf("%-24s median %.3f s (%.2fx of the first), archive %.1f MiB\n", names[v], t,
                    t / times[0][times[0].size() / 2], sizes[v] / 1048576.0);
    }
    platform::remove_tree(dir);
    return 0;
}
