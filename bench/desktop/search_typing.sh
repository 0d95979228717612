#!/usr/bin/env bash
# Typing in the real program's search over a crowded desktop: FILES mixed
# files (the scale bench's folder, names "f<number>-<letters>"), the
# spotlight's search shown, then QUERY typed key by key and erased again
# with BackSpace, ROUNDS times. Each keystroke is timed from the key to its
# pixels on the screen: the watch reads the panel window's rectangle back
# from the root window (after the compositor) until at least PERCENT % of it
# differs from what it showed before the key. The default query narrows the
# list at most keys ("d", "do", "doc"), so a key changes the rows, not just
# the field (the caret's blink would pass a smaller share); a key whose
# pixels never came counts as missed. A key that changes no row (at 100
# items "doc" lists what "do" did) shows only its letter in the field, far
# less than that share: such a key is timed by a change of FIELD_PIXELS
# pixels in the field's rectangle (FIELD_BOX, the spotlight's field on the
# 1920x1080 virtual display) and marked "*"; the caret does not blink
# during the bench, so only the key changes the field. The watch sends each
# key itself, so the time starts at the key's event. Prints each key's
# milliseconds, the median and the 95th percentile, with the machine's
# load. (The query is of lowercase letters: the watch is given their
# keysyms and BackSpace's.)
# With PIXEL_WATCH_FROM=window the watch reads the panel window's own
# content instead (what the program drew, before the compositor). The
# program's log and the keys' times are kept as build/search-typing-FILES.log
# and .keys.
# Usage: bash bench/desktop/search_typing.sh [FILES, default 100] [ROUNDS, default 5] [QUERY, default docx] [PERCENT, default 0.1]
# (needs a display: run it under tools/with-display.sh; the build must have
# the benchmarks, -DVELLOMAR_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
files="${1:-100}"
rounds="${2:-5}"
query="${3:-docx}"
percent="${4:-0.1}"
bin="$build/vellomar"
probe="$build/tests/e2e/vellomar_panel_probe"
bench="$build/bench/desktop/desktop_scale_bench"
watch="$build/bench/idle/pixel_watch"
shots="$build/screenshots"
field_box="${FIELD_BOX:-625,197,672,30}"
field_pixels="${FIELD_PIXELS:-20}"
source "$root/tests/e2e/common.sh"

service_total() {
  grep -a -o 'desktop snapshot: [0-9]* items' "$log" | grep -o '[0-9]\+' | sort -n | tail -n 1 || echo 0
}
query_is() { last_trace search | grep -F "\"query\":\"$1\"" >/dev/null; }

# The keysym (hex) of a key name: a lowercase letter or BackSpace.
keysym_of() {
  if [ "$1" = BackSpace ]; then echo ff08; else printf '%x' "'$1"; fi
}

# Milliseconds from the key $1 to its pixels ("" when they never came). The
# watch takes the screen before the key as its reference and sends the key
# itself at t0 (through XTEST), so a key tool's start is not counted.
time_key() {
  local t0 out
  t0=$(( $(date +%s%N) + 400000000 ))
  PIXEL_WATCH_SMALL="$field_box,$field_pixels" "$watch" appear VellomarPanelWindow "$t0" 3000 diff "$percent" key "$(keysym_of "$1")" >"$home/watch.out" 2>/dev/null &
  local w=$!
  wait "$w" 2>/dev/null && out="$(awk '{ print $4 ($5 == "small" ? "*" : "") }' "$home/watch.out")" || out=""
  echo "key $1 at $(date -d "@$(( t0 / 1000000000 ))" +%H:%M:%S).$(printf '%09d' $(( t0 % 1000000000 )) | cut -c1-3): ${out:--} ms" >>"$home/keys"
  echo "$out"
}

"$bench" make "$HOME/Desktop" "$files"
# A blinking caret would change the field between keys.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink = false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
start_program "$bin"
"$probe" ready 60000 || fail "the panel never reported ready"
wait_for '[ "$(service_total)" -ge "$files" ]' 1200 || fail "the services list $(service_total) items, not $files"
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
left=$(( X + WIDTH / 2 - 31 )); top=$(( Y + HEIGHT / 2 - 31 ))
xdotool mousemove 960 540 || true
"$probe" request show hotkey spotlight "$left" "$top" $(( left + 63 )) $(( top + 63 )) search >/dev/null ||
  fail "the search request was not sent"
wait_for 'last_trace search | grep "\"mode\":\"spotlight\"" >/dev/null' 300 || fail "the spotlight search never opened"
# The field takes the keyboard a moment after the search opens.
for _ in 1 2 3 4 5; do
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 40 zz
  wait_for 'query_is zz' 30 && break
done
query_is zz || fail "the field never took the typing: $(last_trace search)"
xdotool key --clearmodifiers BackSpace BackSpace
wait_for 'query_is ""' 50 || fail "the field was not emptied: $(last_trace search)"
sleep 1
wait_for 'geo="$(panel_geometry)"' 300 || fail "the search window is not mapped"

echo "load before: $(uptime)"
: >"$home/times"
missed=0
by_field=0
for round in $(seq 1 "$rounds"); do
  line="round $round:"
  typed=""
  keys=()
  for (( i = 0; i < ${#query}; i++ )); do keys+=("${query:i:1}"); done
  for (( i = 0; i < ${#query}; i++ )); do keys+=(BackSpace); done
  for key in "${keys[@]}"; do
    if [ "$key" = BackSpace ]; then typed="${typed%?}"; else typed+="$key"; fi
    out="$(time_key "$key")"
    ms="${out%\*}"
    if [ -z "$ms" ] || awk -v m="$ms" 'BEGIN { exit !(m < 0) }'; then
      missed=$(( missed + 1 )); line+=" $key:-"
    else
      [ "$ms" = "$out" ] || by_field=$(( by_field + 1 ))
      echo "$ms" >>"$home/times"; line+=" $key:${out}"
    fi
    wait_for "query_is '$typed'" 200 || fail "the search did not take '$typed': $(last_trace search)"
    sleep 1  # the rows and their icons settle before the next key
    # The results of the whole query, once, for a look.
    if [ "$round" -eq 1 ] && [ "$typed" = "$query" ]; then painted_shot "search-typing-$files.png" "$geo"; fi
  done
  echo "$line"
done
echo "load after: $(uptime)"
# The program's log beside the keys' times, for a look at where a key's time went.
cat "$home/keys" >"$build/search-typing-$files.keys" 2>/dev/null || true
cp "$log" "$build/search-typing-$files.log"
sort -g "$home/times" | awk -v n="$files" -v missed="$missed" -v field="$by_field" '{ v[NR] = $1 } END {
  med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  p = int(NR * 0.95 + 0.999); if (p < 1) p = 1
  printf "%d items: %d keys (%d of them timed by the field alone), median %.0f ms, p95 %.0f ms, max %.0f ms, missed %d\n",
    n, NR, field, med, v[p], v[NR], missed }'
