#!/usr/bin/env bash
# Installs what is missing, builds and runs every test (CTest; the fuzz
# label is left out). Extra arguments go to ctest (e.g. -L settings).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"
mkdir -p "$build/screenshots"
cd "$build"
# The tests that need the display run after the others (tools/testrun/run.sh).
VELLOMAR_VIRTUAL_DISPLAY=1 bash "$root/tools/with-display.sh" bash "$root/tools/testrun/run.sh" "$@"
