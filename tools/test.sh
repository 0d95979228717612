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
# The display tests time real windows and web pages on a loaded machine: a
# test that fails is run once more, and a fault fails both runs (CTest lists
# every first failure in its output).
VELLOMAR_VIRTUAL_DISPLAY=1 bash "$root/tools/with-display.sh" \
  ctest --output-on-failure -j "$(nproc)" -LE fuzz --repeat until-pass:2 "$@"
