#!/usr/bin/env bash
# What the resting program costs, beside MiniBrowser on a static local page
# in the same run, on a fresh home each time (rounds alternate the two):
#  - launch to pixels: from the start of the process to the first frame on
#    the screen (the orb's pixels; MiniBrowser's page colour), read back from
#    the root window;
#  - CPU at rest: utime + stime of every process of each tree (WebKit's own
#    processes included) over <seconds>, as % of one core;
#  - memory: Pss of every process of each tree;
#  - rest to panel (the program only): the pointer moves onto the orb and
#    rests; time to the panel's pixels on the screen, first rest and warm
#    rests apart.
# Prints each round and the medians with the ratios.
# Usage: idle_bench.sh <vellomar binary> <pixel_watch> [seconds, default 60] [rounds, default 3] [rests, default 7]
# DESKTOP_FILES=N puts N mixed files on the program's desktop (the desktop
# scale bench's folder; needs DESKTOP_BENCH, its binary).
# Without $DISPLAY, run it under tools/with-display.sh.
set -euo pipefail
bin="$1"
watch="$2"
secs="${3:-60}"
rounds="${4:-3}"
rests="${5:-7}"
minibrowser="${MINIBROWSER:-/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser}"
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY (tools/with-display.sh)"; exit 2; }
[ -x "$minibrowser" ] || { echo "no MiniBrowser at $minibrowser"; exit 2; }
hz=$(getconf CLK_TCK)
work="$(mktemp -d)"
running=()
cleanup() {
  local p
  for p in ${running[@]+"${running[@]}"}; do kill "$p" 2>/dev/null || true; done
  for p in ${running[@]+"${running[@]}"}; do wait "$p" 2>/dev/null || true; done
  for _ in $(seq 1 10); do rm -rf "$work" 2>/dev/null && break; sleep 0.3; done
}
trap cleanup EXIT
unset GDK_SCALE GDK_DPI_SCALE

# "pid ticks comm" of every process whose ancestry reaches one of the roots.
tree_ticks() {
  local roots=" $* " f
  for f in /proc/[0-9]*/stat; do cat "$f" 2>/dev/null && echo; done | awk -v roots="$roots" '
    NF == 0 { next }
    { i = index($0, " ("); j = index($0, ") "); pid = substr($0, 1, i - 1)
      comm[pid] = substr($0, i + 2, j - i - 2); split(substr($0, j + 2), a, " ")
      ppid[pid] = a[2]; t[pid] = a[12] + a[13] }
    END {
      for (p in t) { q = p
        for (d = 0; d < 64 && q != "" && q != 0; d++) {
          if (index(roots, " " q " ")) { print p, t[p], comm[p]; break }
          q = ppid[q] } } }'
}

# CPU % of one core of the trees over $secs; the per-process split on stderr.
tree_cpu() {
  local before after
  before="$(tree_ticks "$@")"
  sleep "$secs"
  after="$(tree_ticks "$@")"
  awk -v hz="$hz" -v secs="$secs" '
    NR == FNR { b[$1] = $2; next }
    { d = $2 - ($1 in b ? b[$1] : 0); sum += d; by[$3] += d }
    END { for (c in by) printf "    %-16s %6.2f %%\n", c, by[c] / hz / secs * 100 > "/dev/stderr"
          printf "%.2f\n", sum / hz / secs * 100 }' <(echo "$before") <(echo "$after")
}

tree_pss_mib() {
  local total=0 p
  for p in $(tree_ticks "$@" | awk '{ print $1 }'); do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    total=$(( total + $(awk '/^Pss:/ { print $2 }' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0) ))
  done
  echo $(( total / 1024 ))
}

fresh_home() {
  local h="$work/home-$1"
  rm -rf "$h"; mkdir -p "$h/run" "$h/config"; chmod 700 "$h/run"
  export HOME="$h" XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_DATA_HOME="$h/data" \
    XDG_RUNTIME_DIR="$h/run" VELLOMAR_KEEP_DESKTOP_ICONS=1 GSETTINGS_BACKEND=memory
}

stop_tree() {
  local p
  for p in "$@"; do kill "$p" 2>/dev/null || true; done
  for p in "$@"; do wait "$p" 2>/dev/null || true; done
  running=()
}

visible_window() {
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q IsViewable && { echo "$w"; return 0; }
  done
  return 1
}

wait_until() {  # wait_until <tenths of a second> <command...>
  local n="$1" i; shift
  for i in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}

read -r sw sh < <(xdotool getdisplaygeometry)
park_pointer() { xdotool mousemove $(( sw - 4 )) $(( sh - 4 )); }

# A static page that paints one colour: its first paint is the page's pixels.
page="$work/static.html"
printf '<!doctype html><html><body style="margin:0;background:#ff00ff"><p>idle</p></body></html>\n' >"$page"

results="$work/results"
: >"$results"

run_minibrowser() {
  local round="$1" t0 mb launch cpu mem
  fresh_home "mb-$round"
  park_pointer
  t0=$(date +%s%N)
  "$minibrowser" "file://$page" >"$work/minibrowser.log" 2>&1 & mb=$!
  running=("$mb")
  launch=$("$watch" appear MiniBrowser "$t0" 60000 color ff00ff 20 | awk '{ print $4 }')
  sleep 5
  echo "  MiniBrowser, round $round:" >&2
  cpu=$(tree_cpu "$mb")
  mem=$(tree_pss_mib "$mb")
  echo "mb launch $launch" >>"$results"; echo "mb cpu $cpu" >>"$results"; echo "mb mem $mem" >>"$results"
  printf '  MiniBrowser: first paint %s ms, CPU %s %%, Pss %s MiB\n' "$launch" "$cpu" "$mem"
  stop_tree "$mb"
}

# The warm rests: the pointer leaves (the panel folds), then rests on the
# orb again; each time from the move to the panel's pixels.
rest_to_panel() {
  local shell="$1" orb cx cy t0 ms i
  orb="$(visible_window VellomarShellWindow)" || { echo "  no orb window" >&2; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$orb")"
  cx=$(( X + WIDTH / 2 )); cy=$(( Y + HEIGHT / 2 ))
  for i in $(seq 0 "$rests"); do
    park_pointer
    wait_until 50 bash -c "! xdotool search --onlyvisible --class VellomarPanelWindow >/dev/null 2>&1" ||
      { echo "  the panel did not fold" >&2; return 1; }
    # Past the fold's hover cool-down.
    sleep 1.5
    t0=$(date +%s%N)
    xdotool mousemove "$cx" "$cy"
    ms=$("$watch" appear VellomarPanelWindow "$t0" 10000 diff 30 | awk '{ print $4 }') ||
      { echo "  rest $i: no panel pixels" >&2; return 1; }
    if [ "$i" -eq 0 ]; then echo "ours firstrest $ms" >>"$results"; else echo "ours rest $ms" >>"$results"; fi
    echo "    rest $i: panel pixels after $ms ms" >&2
  done
  park_pointer
}

run_program() {
  local round="$1" t0 shell mapped launch cpu mem
  fresh_home "ours-$round"
  if [ "${DESKTOP_FILES:-0}" -gt 0 ]; then "$DESKTOP_BENCH" make "$HOME/Desktop" "$DESKTOP_FILES"; fi
  park_pointer
  t0=$(date +%s%N)
  "$bin" >"$work/vellomar.log" 2>&1 & shell=$!
  running=("$shell")
  read -r mapped launch < <("$watch" appear VellomarShellWindow "$t0" 60000 diff 10 | awk '{ print $2, $4 }')
  # The panel process is started by the shell; wait for its window to exist,
  # then for the start-up's state pushes and the orb's idle fade to pass.
  wait_until 600 bash -c "xdotool search --class VellomarPanelWindow >/dev/null 2>&1" ||
    echo "  the panel process never made its window" >&2
  sleep 10
  echo "  Vellomar, round $round:" >&2
  # The panel process is a child of the shell: one tree.
  cpu=$(tree_cpu "$shell")
  mem=$(tree_pss_mib "$shell")
  echo "ours launch $launch" >>"$results"; echo "ours cpu $cpu" >>"$results"; echo "ours mem $mem" >>"$results"
  printf '  Vellomar: orb window mapped %s ms, orb pixels %s ms, CPU %s %%, Pss %s MiB\n' "$mapped" "$launch" "$cpu" "$mem"
  rest_to_panel "$shell" || true
  stop_tree "$shell"
  # The panel quits with the shell; wait for it so the next round is alone.
  wait_until 150 bash -c "! xdotool search --class VellomarPanelWindow >/dev/null 2>&1" || true
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  run_minibrowser "$round"
  run_program "$round"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

median() {  # median of the values of "<who> <what> <value>" lines
  awk -v who="$1" -v what="$2" '$1 == who && $2 == what && $3 != "" { print $3 }' "$results" | sort -g |
    awk '{ v[n++] = $1 } END { if (n == 0) print "-"; else print (n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2) }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

ml=$(median mb launch); ol=$(median ours launch)
mc=$(median mb cpu); oc=$(median ours cpu)
mm=$(median mb mem); om=$(median ours mem)
fr=$(median ours firstrest); wr=$(median ours rest)
echo
echo "medians over $rounds rounds (CPU over $secs s):"
printf '  %-28s %10s %12s %8s\n' "" Vellomar MiniBrowser ratio
printf '  %-28s %10s %12s %8s\n' "launch to pixels (ms)" "$ol" "$ml" "$(ratio "$ol" "$ml")"
printf '  %-28s %10s %12s %8s\n' "CPU at rest (% of a core)" "$oc" "$mc" "$(ratio "$oc" "$mc")"
printf '  %-28s %10s %12s %8s\n' "memory (Pss MiB)" "$om" "$mm" "$(ratio "$om" "$mm")"
printf '  %-28s %10s\n' "first rest to panel (ms)" "$fr"
printf '  %-28s %10s\n' "warm rest to panel (ms)" "$wr"
