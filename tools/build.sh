#!/usr/bin/env bash
# Configures and builds into build/ (BUILD_DIR overrides). BUILD_TARGET
# builds one target and what it needs (tools/run.sh: the program only);
# unset, everything is built. Other arguments go to the configure step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
target=()
if [ -n "${BUILD_TARGET:-}" ]; then target=(--target "$BUILD_TARGET"); fi
cmake --build "$build" -j "${BUILD_JOBS:-$(nproc)}" "${target[@]}"
