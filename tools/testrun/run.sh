#!/usr/bin/env bash
# Runs the CTest suite of the build folder it is started in (the fuzz label
# left out) in two passes. Unit, multi-process and other tests run once: a
# failure there is a fault. The x11 and e2e tests time real windows and web
# pages on a loaded machine: one that fails runs once more, and a fault
# fails both runs (CTest lists every first failure in its output). Extra
# arguments go to both passes (e.g. -L settings). CTEST names the ctest
# program, JOBS the parallel runs.
set -uo pipefail
ctest="${CTEST:-ctest}"
jobs="${JOBS:-$(nproc)}"
status=0
"$ctest" --output-on-failure -j "$jobs" -LE '^(fuzz|x11|e2e)$' "$@" || status=1
"$ctest" --output-on-failure -j "$jobs" -L '^(x11|e2e)$' -LE '^fuzz$' --repeat until-pass:2 "$@" || status=1
exit "$status"
