#!/usr/bin/env bash
# Installs what is missing, builds Vizirad and starts it.
# With --demo: Vizirad on a demonstration folder of its own (build/demo),
# polling one simulated controller of each family; closing it stops the
# simulator.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh

build=${VZ_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_TESTS=OFF -DVZ_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
if [ "${1:-}" = "--demo" ]; then
  shift
  exec "$build/bin/ViziradDemo" --folder "$(cd "$build" && pwd)/demo" "$@"
fi
exec "$build/bin/Vizirad" "$@"
