#!/usr/bin/env bash
# Runs the CTest suite of the build folder it is started in (the fuzz label
# left out) in two passes: first the unit, multi-process and other tests,
# then the x11 and e2e tests, which need the display. Every test runs once:
# a test that fails is reported as a failure (tests wait on what they test,
# so load alone does not fail them). Extra arguments go to both passes
# (e.g. -L settings). CTEST names the ctest program, JOBS the parallel runs.
set -uo pipefail
ctest="${CTEST:-ctest}"
jobs="${JOBS:-$(nproc)}"
status=0
"$ctest" --output-on-failure -j "$jobs" -LE '^(fuzz|x11|e2e)$' "$@" || status=1
"$ctest" --output-on-failure -j "$jobs" -L '^(x11|e2e)$' -LE '^fuzz$' "$@" || status=1
exit "$status"
