// LZSS decoding speed (output bytes per second) on text-like and binary-like data.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cpk/compress_encode.h"
#include "cpk/compress_filter.h"

namespace {
// Kind 0 walks the phrase in steps of 7, with random jumps on about a third of the bytes. Kind 1
// makes about one byte in five random and copies every other byte from 64 bytes back, which gives
// matches at a fixed distance.
std::vector<uint8_t> Sample(int kind, size_t size) {
    std::mt19937 rng(3);
    std::vector<uint8_t> v(size);
    static const char words[] = "model texture sound mesh level item npc quest ";
    for (size_t i = 0; i < size; ++i) {
        if (kind == 0)
            v[i] = static_cast<uint8_t>(words[(i * 7 + (rng() % 3 == 0 ? rng() : 0)) % 47]);
        else
            v[i] = static_cast<uint8_t>(rng() % 5 == 0 ? rng() : v[i > 64 ? i - 64 : 0]);
    }
    return v;
}

void BM_LzssDecode(benchmark::State& state) {
    // A 16 MiB sample is encoded once, outside the timed loop; only decoding is measured.
    const auto plain = Sample(static_cast<int>(state.range(0)), 16 << 20);
    std::vector<uint8_t> packed;
    LzssEncode(plain, packed);
    std::vector<uint8_t> out(plain.size());
    for (auto _ : state) {
        uint32_t n = 0;
        LzssDecode(packed.data(), static_cast<uint32_t>(packed.size()), out.data(),
                   static_cast<uint32_t>(out.size()), n);
        benchmark::DoNotOptimize(out.data());
        // The decoded length is checked on every iteration, so a broken decoder cannot report a
        // fast time.
        if (n != plain.size())
            state.SkipWithError("decoded size differs");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(plain.size()));
    // Compressed size over plain size, reported next to the speed.
    state.counters["ratio"] = double(packed.size()) / double(plain.size());
}
// Argument 0 is the text-like sample and 1 the binary-like one.
BENCHMARK(BM_LzssDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
