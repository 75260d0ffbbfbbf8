#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each for N seconds
# (default 20; CI passes 20) on its seed corpus in fuzz/corpus/<target>/. New inputs go to a
# scratch folder, so the seed corpus in the repository stays as committed. Any crash, sanitizer
# report, leak or hang fails the run; its input lands in build-fuzz/artifacts/.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
case "$seconds" in
'' | *[!0-9]* | 0) echo "fuzz: seconds must be a positive number" >&2; exit 2 ;;
esac
# UBSan only reports and goes on unless told to stop; a report must fail the run like a crash.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

build=build-fuzz
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVEL_BUILD_FUZZ=ON -DORVEL_BUILD_TESTS=OFF -DORVEL_BUILD_GUI=OFF >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: configuring $build FAILED"
    exit 1
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    mapfile -t targets < <(sed -n 's/^ *orvel_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p' fuzz/CMakeLists.txt)
fi
# Only the fuzz targets (and what they link) are built.
if ! cmake --build "$build" -j 2 --target "${targets[@]}" >"$log" 2>&1; then
    grep -E "error|Error" "$log" | head -n 40
    echo "fuzz: building the fuzz targets FAILED"
    exit 1
fi
bin="$build/fuzz-bin"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch" "$log"' EXIT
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
