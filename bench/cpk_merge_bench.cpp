// Merging a patch into a large game archive item by item (AddFileFrom, as patch application
// does) against cp of the same bytes, in the same run on the same disk.
//   bench_cpk_merge [game_MiB=1024] [files=5000] [file_KiB=40]
// Everything lives in a temporary folder that is removed at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/quiet_prompter.h"
#include "core/prompter.h"
#include "cpk/cpk.h"
#include "platform/fs.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::vector<uint8_t> Tail(const std::string& name) {
    std::vector<uint8_t> t(name.size() + kCpkNameTailExtra, 0);
    std::copy(name.begin(), name.end(), t.begin());
    return t;
}

bool Shell(const std::string& cmd) {
    return std::system(cmd.c_str()) == 0;
}
} // namespace

int main(int argc, char** argv) {
    const uint64_t game_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const uint32_t files = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 5000;
    const uint32_t file_kib = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 40;
    QuietPrompter quiet;
    set_prompter(&quiet);
    const std::string dir = platform::make_temp_directory("orvel-bench-cpk");
    const std::string game = platform::join_path(dir, "game.cpk");
    const std::string patch = platform::join_path(dir, "patch.cpk");
    const std::string loose = platform::join_path(dir, "loose");
    std::mt19937 rng(1);

    // The game archive: 4 MiB stored items up to the size asked.
    {
        CPK cpk;
        cpk.Create(game);
        std::vector<uint8_t> block(4 << 20);
        for (auto& b : block)
            b = static_cast<uint8_t>(rng());
        const uint32_t data = cpk.AddDirectory("data", 0);
        for (uint64_t i = 0; i < game_mib / 4; ++i) {
            const std::string name = "base" + std::to_string(i) + ".bin";
            block[0] = static_cast<uint8_t>(i);
            cpk.AddFileData(name, data, kCpkInUse | kCpkModeStored << 16,
                            static_cast<uint32_t>(block.size()), block, Tail(name));
        }
        cpk.Unload();
    }
    // The patch: `files` items in 50 folders, and the same bytes as loose files for cp.
    {
        CPK cpk;
        cpk.Create(patch);
        platform::create_directories(loose);
        std::vector<uint8_t> bytes(size_t(file_kib) << 10);
        for (auto& b : bytes)
            b = static_cast<uint8_t>(rng());
        std::vector<uint32_t> folders;
        for (int f = 0; f < 50; ++f)
            folders.push_back(cpk.AddDirectory("dir" + std::to_string(f), 0));
        for (uint32_t i = 0; i < files; ++i) {
            const std::string name = "item" + std::to_string(i) + ".dds";
            bytes[0] = static_cast<uint8_t>(i);
            bytes[1] = static_cast<uint8_t>(i >> 8);
            std::vector<uint8_t> stored(bytes.begin(), bytes.end());
            auto tail = Tail(name);
            stored.insert(stored.end(), tail.begin(), tail.end());
            cpk.AddFileData(name, folders[i % 50], kCpkInUse | kCpkModeStored << 16,
                            static_cast<uint32_t>(bytes.size()), bytes, tail);
            platform::File out;
            out.open(platform::join_path(loose, name), platform::OpenMode::CreateAlways);
            out.write(stored.data(), stored.size());
        }
        cpk.Unload();
    }
    Shell("sync");

    // cp of the same bytes: the loose files, and the patch archive as one file.
    auto t0 = std::chrono::steady_clock::now();
    Shell("cp -r '" + loose + "' '" + dir + "/loose-copy'");
    const double cp_files = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    Shell("cp '" + patch + "' '" + dir + "/patch-copy.cpk'");
    const double cp_one = Seconds(t0);

    // The merge, as patch application does it: directories, then each file copied raw.
    CPK source;
    CPK target;
    source.Load(patch, true);
    target.Load(game);
    t0 = std::chrono::steady_clock::now();
    uint32_t merged = 0;
    std::vector<uint32_t> dirs;
    std::vector<uint32_t> items;
    source.ListDirectories(0, dirs);
    std::string name;
    for (const uint32_t d : dirs) {
        source.GetFullName(d, name);
        const uint32_t parent = target.AddDirectory(name, 0);
        source.ListFiles(d, items);
        for (const uint32_t h : items) {
            const int index = source.GetTableIndex(h);
            source.GetFullName(h, name);
            if (target.AddFileFrom(source, index, source.OpenFile(index, 0, true), name, parent))
                ++merged;
        }
    }
    const double merge = Seconds(t0);
    const double total_mib = double(files) * (double(file_kib) * 1024 + 70) / (1024.0 * 1024.0);
    target.Unload();
    source.Unload();
    std::printf("merge of %u files (%.0f MiB) into a %llu MiB archive: %.3f s (%u merged)\n", files,
                total_mib, static_cast<unsigned long long>(game_mib), merge, merged);
    std::printf("cp -r of the same %u files:                          %.3f s  ratio %.2f\n", files,
                cp_files, merge / cp_files);
    std::printf("cp of the patch archive as one file:                 %.3f s  ratio %.2f\n", cp_one,
                merge / cp_one);
    platform::remove_tree(dir);
    return merged == files ? 0 : 1;
}
