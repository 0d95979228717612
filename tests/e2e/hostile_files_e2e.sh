#!/usr/bin/env bash
# The program's own files are not what they claim: every file the shell and
# panel read at start is a FIFO, a link to /dev/zero, or larger than its cap.
# The program still starts within the usual deadline, names the refused
# files in its log, keeps the settings file aside when a save replaces it,
# and ends on SIGTERM.
# Usage: hostile_files_e2e.sh <vellomar binary> <panel probe> <screenshot folder> fifo|zero|big
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
kind="$4"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
config="$home/config/Vellomar"
small=(settings.json app_folders.json app_folders_workspace.json)
large=(page-storage.json sidebar_cache.json icons/index.json desktop-icons.json)
mkdir -p "$config/icons"

# A valid JSON object of more than the given number of bytes.
big_json() {
  { printf '{"themeMode":"light","pad":"'; head -c "$2" /dev/zero | tr '\0' 'x'; printf '"}'; } >"$1"
}
for name in "${small[@]}" "${large[@]}"; do
  case "$kind" in
    fifo) mkfifo "$config/$name" ;;
    zero) ln -s /dev/zero "$config/$name" ;;
    big) ;;
    *) echo "unknown case $kind"; exit 2 ;;
  esac
done
if [ "$kind" = big ]; then
  for name in "${small[@]}"; do big_json "$config/$name" $(( 1024 * 1024 )); done
  for name in "${large[@]}"; do big_json "$config/$name" $(( 16 * 1024 * 1024 )); done
fi

start_program "$bin"
# The usual deadline of the panel's start (as in the panel check).
wait_panel_ready
kill -0 "$pid" 2>/dev/null || fail "the shell ended early"
echo "panel ready with every file a $kind"
for name in settings.json page-storage.json desktop-icons.json; do
  grep -a "$config/$name: " "$log" >/dev/null || fail "the log does not name the refused $name"
done

# Dragging the orb saves its place: the save keeps the refused settings file
# aside and writes a fresh one.
shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
[ -n "$shell_win" ] || fail "no shell window"
eval "$(xdotool getwindowgeometry --shell "$shell_win")"
cx=$(( X + WIDTH / 2 )); cy=$(( Y + HEIGHT / 2 ))
# The press follows the move in the same command, before a rest could unfold
# the panel; the button is released once the window has followed the pointer.
start_geo="$(geometry "$shell_win")"
xdotool mousemove "$cx" "$cy" mousedown 1
for step in $(seq 1 12); do
  xdotool mousemove $(( cx + step * 10 )) $(( cy + step * 6 ))
  sleep 0.03  # a hand's pace
done
wait_for '[ "$(geometry "$shell_win")" != "$start_geo" ]' 100 || fail "the orb window did not follow the drag"
xdotool mouseup 1
kept=""
for _ in $(seq 1 200); do
  kept="$(ls "$config" | grep '^settings\.json\.corrupt-' || true)"
  [ -n "$kept" ] && [ -f "$config/settings.json" ] && [ ! -L "$config/settings.json" ] && break
  sleep 0.1
done
[ -n "$kept" ] || fail "no corrupt copy of the settings file after a save"
[ -f "$config/settings.json" ] && [ ! -L "$config/settings.json" ] || fail "the save did not replace the settings file"
case "$kind" in
  fifo) [ -p "$config/$kept" ] || fail "the kept copy is not the FIFO" ;;
  zero) [ -L "$config/$kept" ] || fail "the kept copy is not the link" ;;
  big) [ "$(stat -c %s "$config/$kept")" -gt $(( 1024 * 1024 )) ] || fail "the kept copy is not the whole file" ;;
esac
grep '"orbPosition"' "$config/settings.json" >/dev/null || fail "the saved settings lack the orb's place"
echo "kept $kept; saved a fresh settings file"
import -window root "$shots/e2e-hostile-$kind.png" || true

kill -TERM "$pid"
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the shell did not end on SIGTERM"
echo "ended on SIGTERM"
