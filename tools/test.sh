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
# Only the x11 and e2e tests get a second run (tools/testrun/run.sh says why).
VELLOMAR_VIRTUAL_DISPLAY=1 bash "$root/tools/with-display.sh" bash "$root/tools/testrun/run.sh" "$@"
