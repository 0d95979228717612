# The shared start of the checks in a Wayland session (tools/with-wayland.sh),
# sourced as common.sh is (which it sources): skips (exit 77) outside such a
# session, and adds
#  - `viewable CLASS`: the mapped window of our class on XWayland;
#  - `outer_pointer X Y`: moves weston's pointer (xdotool on the outer
#    display; weston's output fills it from its top-left corner);
#  - `outer_shot FILE AREA`: a screenshot of what weston shows;
#  - `sleep_ticks N`: N tenths of a second of the running program;
#  - `no_repeated_lines`: fails when a warning of the log came back more than
#    three times.
if [ -z "${OUTER_DISPLAY:-}" ] || [ ! -S "${WAYLAND_DISPLAY:-}" ]; then
  echo "not in a Wayland session of tools/with-wayland.sh: skipped"
  exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

viewable() {
  local w
  for w in $(xdotool search --class "$1" 2>/dev/null); do
    if xwininfo -id "$w" 2>/dev/null | grep "IsViewable" >/dev/null; then echo "$w"; return; fi
  done
}

outer_pointer() { DISPLAY="$OUTER_DISPLAY" xdotool mousemove "$1" "$2"; }

outer_shot() {
  import -display "$OUTER_DISPLAY" -window root "$shots/$1"
  echo "screenshot: $shots/$1 (area of interest: $2)"
}

sleep_ticks() { local _; for _ in $(seq 1 "$1"); do kill -0 "$pid" 2>/dev/null || fail "the shell ended early"; sleep 0.1; done; }

no_repeated_lines() {
  local worst
  worst="$(grep -a -o 'failed to .*' "$log" | sort | uniq -c | sort -rn | head -n 1 || true)"
  echo "most repeated warning: ${worst:-none}"
  [ -z "$worst" ] || [ "$(awk '{ print $1 }' <<<"$worst")" -le 3 ] || fail "a warning repeats in the log: $worst"
}
