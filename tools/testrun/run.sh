#!/usr/bin/env bash
# Runs the CTest suite of the build folder it is started in (the fuzz label
# left out) in three passes. Unit, multi-process and other tests run once: a
# failure there is a fault. The x11 and e2e tests time real windows and web
# pages on a loaded machine: one that fails runs once more, and a fault
# fails both runs (CTest lists every first failure in its output). The
# wayland tests run the same way inside a Wayland session of their own
# (tools/with-wayland.sh). Extra arguments go to every pass (e.g. -L
# settings). CTEST names the ctest program, JOBS the parallel runs.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ctest="${CTEST:-ctest}"
jobs="${JOBS:-$(nproc)}"
status=0
"$ctest" --output-on-failure -j "$jobs" -LE '^(fuzz|x11|e2e|wayland)$' "$@" || status=1
"$ctest" --output-on-failure -j "$jobs" -L '^(x11|e2e)$' -LE '^(fuzz|wayland)$' --repeat until-pass:2 "$@" || status=1
# (grep reads the whole list: one that left early would fail the pipe.)
if "$ctest" -N -L '^wayland$' -LE '^fuzz$' "$@" | grep -c '^ *Test *#' >/dev/null; then
  bash "$here/../with-wayland.sh" "$ctest" --output-on-failure -j "$jobs" -L '^wayland$' -LE '^fuzz$' \
    --repeat until-pass:2 "$@" || status=1
fi
exit "$status"
