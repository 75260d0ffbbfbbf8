#!/usr/bin/env bash
# Builds the launcher. The update demo arrives with the update engine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
echo "demo: built into build/bin; the update demo arrives with the update engine."
