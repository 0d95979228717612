#!/usr/bin/env bash
# The rounds of fold_bench.sh in one session (run inside its rig).
# Usage: fold_round.sh <vellomar binary> <rounds> <session name>
set -euo pipefail
bin="$1"; rounds="$2"; session="$3"
pointer_display="${OUTER_DISPLAY:-$DISPLAY}"
move() { DISPLAY="$pointer_display" xdotool mousemove "$1" "$2"; }
viewable() {
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q "IsViewable" && { echo "$w"; return; }
  done
}
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
read -r sw sh < <(xdotool getdisplaygeometry)
times=()
for round in $(seq 1 "$rounds"); do
  home="$(mktemp -d)"
  mkdir -p "$home/run" "$home/config/Vellomar"; chmod 700 "$home/run"
  printf '{"orbPosition": {"left": %d, "top": %d}}\n' $(( sw - 300 )) $(( sh / 2 - 31 )) >"$home/config/Vellomar/settings.json"
  move 40 $(( sh - 40 ))
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    XDG_RUNTIME_DIR="$home/run" VELLOMAR_KEEP_DESKTOP_ICONS=1 GSETTINGS_BACKEND=memory \
    http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 "$bin" >"$home/log" 2>&1 &
  pid=$!
  orb=""
  for _ in $(seq 1 600); do orb="$(viewable VellomarShellWindow)"; [ -n "$orb" ] && break; sleep 0.1; done
  [ -n "$orb" ] || { echo "$session: no orb"; kill "$pid"; wait "$pid" || true; exit 1; }
  read -r ox oy ow oh < <(geometry "$orb")
  panel=""
  # The panel process warms up after the orb shows: rest until it unfolds.
  for _ in $(seq 1 600); do
    move $(( ox + ow / 2 )) $(( oy + oh / 2 ))
    panel="$(viewable VellomarPanelWindow)"; [ -n "$panel" ] && break
    sleep 0.1
  done
  if [ -n "$panel" ]; then
    read -r px py pw ph < <(geometry "$panel")
    move $(( px + pw / 2 )) $(( py + ph / 2 ))
    sleep 1
    start=$(now_ms)
    move 40 $(( sh - 40 ))
    end=""
    for _ in $(seq 1 2000); do
      [ -z "$(viewable VellomarPanelWindow)" ] && { end=$(now_ms); break; }
    done
    if [ -n "$end" ]; then
      times+=($(( end - start ))); echo "$session round $round: folded after $(( end - start )) ms"
    else
      echo "$session round $round: never folded"
    fi
  else
    echo "$session round $round: the panel never unfolded"
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do pgrep -f "^$bin( |\$)" >/dev/null || break; sleep 0.1; done
  rm -rf "$home" 2>/dev/null || true
done
if [ "${#times[@]}" -gt 0 ]; then
  printf '%s\n' "${times[@]}" | sort -n | awk -v s="$session" '{ a[NR] = $1 } END { print s ": median fold " a[int((NR + 1) / 2)] " ms over " NR " rounds" }'
fi
