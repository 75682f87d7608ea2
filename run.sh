#!/usr/bin/env bash
# Installs what is missing, builds Vizirad and starts it.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh

build=${VZ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_TESTS=OFF -DVZ_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
exec "$build/bin/Vizirad" "$@"
