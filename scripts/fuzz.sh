#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for N seconds
# (default 20) on its seed corpus in fuzz/corpus/<target>/. New inputs go to a scratch folder,
# so the seed corpus in the repository stays as committed.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEL_BUILD_FUZZ=ON -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_GUI=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(sed -n 's/^ *orvel_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
# Only the fuzz targets (and what they link) are built.
cmake --build "$build" -j 2 --target "${targets[@]}" >/dev/null
bin="$build/fuzz-bin"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t" "fuzz/corpus/$t"
    echo "fuzz: $t for ${seconds}s"
    if ! "$bin/$t" "$scratch/$t" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -artifact_prefix="$scratch/$t-" -print_final_stats=0 \
        >"$scratch/$t.log" 2>&1; then
        echo "fuzz: $t FAILED"
        tail -n 60 "$scratch/$t.log"
        mkdir -p "$build/artifacts"
        cp "$scratch/$t"-* "$build/artifacts/" 2>/dev/null || true
        failed=1
    fi
done
exit $failed
