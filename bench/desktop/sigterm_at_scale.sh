#!/usr/bin/env bash
# SIGTERM while the shell and the panel scan a crowded desktop: FILES mixed
# files (the scale bench's folder), a fresh icon store each round (so both
# processes draw icons), SIGTERM to the shell DELAY seconds after its start.
# Prints, per round, whether a scan had listed the whole desktop yet and the
# seconds from the signal until no process of the program is left (the shell,
# the panel and their web processes: every process whose environment names
# the round's runtime folder), and the shell's exit status.
# Usage: bash bench/desktop/sigterm_at_scale.sh [FILES, default 50000] [DELAY...] (default 3 6 10)
# (needs a display: run it under tools/with-display.sh; the build must have
# the benchmarks, -DVELLOMAR_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
files="${1:-50000}"
shift || true
delays=("$@")
[ "${#delays[@]}" -gt 0 ] || delays=(3 6 10)
bin="$build/vellomar"
bench="$build/bench/desktop/desktop_scale_bench"
shots="$build/screenshots"
source "$root/tests/e2e/common.sh"

# Every process of this run: its environment names the run's runtime folder
# (slow on a loaded machine: read once, after the deadline).
# (this script's own helpers share the environment: only the program's and
# WebKit's processes count).
run_pids() {
  local p exe
  for p in $(grep -lsxzF "XDG_RUNTIME_DIR=$home/run" /proc/[0-9]*/environ | cut -d/ -f3); do
    exe="$(readlink "/proc/$p/exe" 2>/dev/null || true)"
    case "$exe" in "$bin" | *webkit2gtk*) echo "$p" ;; esac
  done
}
# The process $1 and all its descendants now.
tree_pids() {
  ps -eo pid=,ppid= | awk -v root="$1" '{ parent[$1] = $2 } END {
    for (p in parent) { q = p; for (d = 0; d < 64 && q > 1; d++) { if (q == root) { print p; break } q = parent[q] } } }'
}
# The largest item count a desktop service reported so far.
listed() { grep -a -o 'desktop snapshot: [0-9]* items' "$log" | grep -o '[0-9]\+' | sort -n | tail -n 1 || true; }
now() { date +%s.%N; }

"$bench" make "$HOME/Desktop" "$files"
echo "load before: $(uptime)"
printf '%6s %8s %6s %12s %14s %12s %6s\n' delay listed procs "shell gone" "all gone" "left at 5 s" status
for delay in "${delays[@]}"; do
  rm -rf "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -p "$XDG_CONFIG_HOME/Vellomar"
  start_program "$bin"
  sleep "$delay"
  seen="$(listed)"
  # The processes there when the signal goes (the shell's tree: nothing has
  # lost its parent yet) are the ones that must end.
  mapfile -t procs < <(tree_pids "$pid")
  kill -TERM "$pid"
  sent="$(now)"
  gone=""
  shell_gone=""
  end=$(( SECONDS + 5 ))
  while [ "$SECONDS" -lt "$end" ]; do
    if [ -z "$shell_gone" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null)" = Z ]; then
      shell_gone="$(awk -v a="$sent" -v b="$(now)" 'BEGIN { printf "%.2f s", b - a }')"
    fi
    # A process that ended but waits for its reaper counts as ended.
    alive=()
    for p in "${procs[@]}"; do
      [ -r "/proc/$p/stat" ] && [ "$(cut -d' ' -f3 "/proc/$p/stat" 2>/dev/null)" != Z ] && alive+=("$p")
    done
    if [ "${#alive[@]}" -eq 0 ]; then gone="$(awk -v a="$sent" -v b="$(now)" 'BEGIN { printf "%.2f s", b - a }')"; break; fi
    sleep 0.02
  done
  mapfile -t stragglers < <(run_pids)
  left="${#stragglers[@]}"
  for p in ${stragglers[@]+"${stragglers[@]}"}; do
    echo "  left: $p $(tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | cut -c1-60) ($(cut -d' ' -f3 "/proc/$p/stat" 2>/dev/null))"
  done
  status=0
  wait "$pid" || status=$?
  printf '%5ss %8s %6s %12s %14s %12s %6s\n' "$delay" "${seen:-0}" "${#procs[@]}" "${shell_gone:-${gone:-over 5 s}}" \
    "${gone:-over 5 s}" "$left" "$status"
  # What outlived the deadline is ended here, so the next round is alone.
  for p in $(run_pids); do kill -KILL "$p" 2>/dev/null || true; done
  mkdir -p "$build/sigterm-logs" && cp "$log" "$build/sigterm-logs/round-$delay.log"
done
echo "load after: $(uptime)"
