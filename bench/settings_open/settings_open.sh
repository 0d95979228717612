#!/usr/bin/env bash
# Time to open the settings window: from starting `vellomar settings` to the
# page's first frame-ready (the debug log's "page frame ready" line), beside
# the time the minimal GTK + WebKitGTK window takes to load a blank page
# (bench/memory/minimal_webview --report-load), both started the same way
# under one display. Prints the medians of 10 runs each and their ratio,
# and fails when the settings window takes more than 1.5 times as long.
# Usage: bash bench/settings_open/settings_open.sh [runs, default 10]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
runs="${1:-10}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOMAR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target vellomar minimal_webview >/dev/null

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# time_until_line LOG PATTERN COMMAND...: ms from the start of COMMAND until
# its output (LOG) holds PATTERN; the command is then ended.
time_until_line() {
  local out="$1" pattern="$2" start pid elapsed=""
  shift 2
  : >"$out"
  start=$(now_ms)
  "$@" >"$out" 2>&1 &
  pid=$!
  while [ $(( $(now_ms) - start )) -lt 60000 ]; do
    if grep -a "$pattern" "$out" >/dev/null; then elapsed=$(( $(now_ms) - start )); break; fi
    sleep 0.005
  done
  stop "$pid"
  [ -n "$elapsed" ] || { echo "no \"$pattern\" within 60 s:" >&2; cat -v "$out" >&2; return 1; }
  echo "$elapsed"
}

stop() {  # ends the process $1: TERM, and KILL when it is still there after 5 s
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

measure() {
  local home i ours=() base=()
  home="$(mktemp -d)"
  mkdir -m 700 "$home/run"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" VELLOMAR_KEEP_DESKTOP_ICONS=1 VELLOMAR_DEBUG_LOG=1
  # One start of each first, so that neither pays for cold caches alone.
  time_until_line "$home/warm.log" "page frame ready" "$build/vellomar" settings >/dev/null
  time_until_line "$home/warm.log" "load finished" "$build/bench/memory/minimal_webview" --report-load >/dev/null
  for i in $(seq 1 "$runs"); do
    ours+=("$(time_until_line "$home/settings.log" "page frame ready" "$build/vellomar" settings)")
    base+=("$(time_until_line "$home/minimal.log" "load finished" "$build/bench/memory/minimal_webview" --report-load)")
  done
  rm -rf "$home" 2>/dev/null || true
  local m_ours m_base
  m_ours=$(printf '%s\n' "${ours[@]}" | median)
  m_base=$(printf '%s\n' "${base[@]}" | median)
  echo "settings window to first frame-ready: median $m_ours ms (${ours[*]})"
  echo "minimal web view to a blank page:     median $m_base ms (${base[*]})"
  awk -v a="$m_ours" -v b="$m_base" 'BEGIN { r = a / b; printf "ratio: %.2f (at most 1.50)\n", r; exit !(r <= 1.5) }'
}

if [ -n "${DISPLAY:-}" ]; then
  measure
else
  export -f measure time_until_line median now_ms stop
  export build runs
  bash "$root/tools/with-display.sh" bash -c measure
fi
