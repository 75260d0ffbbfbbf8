#!/usr/bin/env bash
# Builds and runs every benchmark (bench/README.md says what each measures and its goal).
#   scripts/bench.sh            all of them
#   scripts/bench.sh NAME...    only these (e.g. bench_lzss_decode bench_update_check)
# Timings are only meaningful on a quiet machine: each prints ours against a peer (curl, wget,
# cp) measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
all=(bench_lzss_decode bench_cpk_merge bench_cpk_journal bench_net_download bench_update_check
     bench_client_download)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=("${all[@]}")
cmake -S . -B build-bench -DORVEL_BUILD_BENCH=ON -DORVEL_BUILD_GUI=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" --target "${wanted[@]}"
for b in "${wanted[@]}"; do
    echo "== $b"
    "build-bench/bin/$b"
done
