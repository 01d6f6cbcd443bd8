#!/usr/bin/env bash
# Configures and builds Velmora into build/ (or $VELMORA_BUILD_DIR).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"
jobs="$(nproc 2>/dev/null || echo 2)"

npm_stamp="$root/assets/node_modules/.velmora-installed"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VELMORA_BUILD_TYPE:-RelWithDebInfo}" "$@"
elif [ -f "$npm_stamp" ] && [ "$npm_stamp" -nt "$build/CMakeCache.txt" ]; then
    # The icons and fonts are picked up at configure time.
    cmake "$build" >/dev/null
fi
cmake --build "$build" --parallel "$jobs"
