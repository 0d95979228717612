#!/usr/bin/env bash
# Memory of the whole program (the shell and panel process trees, WebKit's
# processes included: Pss of /proc/<pid>/smaps_rollup summed) over a desktop
# of N mixed files (the desktop scale bench's folder), at rest after the
# start and after one panel session: the detached panel shown, then the
# spotlight's search with one typed query.
# Usage: bash bench/memory/panel_session_memory.sh [files...] (default 100 10000)
# (needs a display: run it under tools/with-display.sh; the build must have
# the benchmarks, -DVELLOMAR_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/bench/desktop/desktop_scale_bench"
probe="$build/tests/e2e/vellomar_panel_probe"
settle="${SETTLE_SECONDS:-10}"
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(100 10000)

source "$root/bench/memory/process_tree.sh"

# Prints "<Pss at rest> <Pss after the session>" in KiB for a desktop of $1 files.
run_once() {
  local n="$1" home log shell
  home="$(mktemp -d)"; mkdir -m 700 "$home/run"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" VELLOMAR_KEEP_DESKTOP_ICONS=1 VELLOMAR_DEBUG_LOG=1 \
    GSETTINGS_BACKEND=memory http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost
  log="$home/program.log"
  mkdir -p "$home/config/Vellomar"
  "$bench" make "$home/Desktop" "$n"
  "$build/vellomar" >"$log" 2>&1 & shell=$!
  "$probe" ready 60000 >/dev/null || echo "the panel never reported ready" >&2
  sleep "$settle"
  local rest
  rest=$(tree_pss_kib "$shell")
  "$probe" request show hover "" 100 100 163 163 >/dev/null || echo "the show request failed" >&2
  sleep 3
  "$probe" request show hotkey spotlight 100 100 163 163 search >/dev/null || echo "the search request failed" >&2
  sleep 2
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 40 f12
  sleep "$settle"
  local session
  session=$(tree_pss_kib "$shell")
  tree_breakdown "$shell"
  kill "$shell" 2>/dev/null || true
  wait "$shell" 2>/dev/null || true
  sleep 2
  rm -rf "$home" 2>/dev/null || true
  echo "$rest $session"
}

echo "load before: $(uptime)"
for n in "${sizes[@]}"; do
  read -r rest session < <(run_once "$n")
  awk -v n="$n" -v r="$rest" -v s="$session" 'BEGIN {
    printf "%6d files: at rest %4.0f MiB Pss, after a panel session %4.0f MiB (+%.0f MiB)\n", n, r / 1024, s / 1024, (s - r) / 1024 }'
done
echo "load after: $(uptime)"
