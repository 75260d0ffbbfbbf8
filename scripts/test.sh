#!/usr/bin/env bash
# Installs dependencies, builds and runs every test.
#   scripts/test.sh            normal build and all tests
#   ORVEL_SANITIZE=1 scripts/test.sh   the same under AddressSanitizer and UBSan (build-asan/)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=build
extra=()
if [ "${ORVEL_SANITIZE:-0}" = 1 ]; then
    build=build-asan
    extra+=(-DORVEL_SANITIZE=ON -DORVEL_BUILD_GUI=OFF)
fi
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
