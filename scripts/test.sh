#!/usr/bin/env bash
# Builds Velmora and runs every test. Exits non-zero when any test fails.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VELMORA_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

cd "$build"
run_tests=(ctest --output-on-failure --timeout 1200 --parallel 2)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    # Window and screenshot tests need a display server.
    exec xvfb-run -a -s "-screen 0 1920x1200x24" "${run_tests[@]}"
fi
exec "${run_tests[@]}"
