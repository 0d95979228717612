#!/usr/bin/env bash
# Installs what is missing, builds the program and packs it into
# build/vellomar_<version>_amd64.deb (install with: sudo apt install ./build/vellomar_*.deb).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target vellomar
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
ls "$build"/vellomar_*_amd64.deb
