#!/usr/bin/env bash
# Pinning back to the dock in the real shell and panel: the workspace layout
# and three fixture applications, all dock favourites. In the all-apps panel
# the "x" of a strip entry unpins Fixture Cobalt; a mouse drag (xdotool) of
# its card from the all-apps grid onto the dock bar below, which the panel's
# backdrop covers, pins it again. The dock's keys come from the page's trace
# ("vellomar-trace launcher {...}").
# Usage: dock_pin_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_fixture_apps Atlas Beacon Cobalt
install_dock_favourites vellomar-e2e-atlas vellomar-e2e-beacon vellomar-e2e-cobalt
printf '{"layoutMode": "workspace", "themeMode": "dark"}\n' >"$XDG_CONFIG_HOME/Vellomar/settings.json"

start_program "$bin"
wait_panel_ready
show_detached_panel

cobalt='vellomar-e2e-cobalt.desktop"'
# The docks the pages drew since line $since of the log: both pages trace
# their launcher, in either order, and only a drawn dock lists entries.
since=0
docks() { tail -n "+$((since + 1))" "$log" | grep -a -o 'vellomar-trace launcher {.*}' | grep '"layout":"workspace"' |
  grep -v '"shown":\[\]' || true; }
dock_shows_cobalt() { docks | grep -F "$cobalt" >/dev/null; }
dock_lacks_cobalt() { docks | grep -v -F "$cobalt" | grep . >/dev/null; }
mark() { since=$(wc -l <"$log"); }
wait_for dock_shows_cobalt 300 || fail "the dock does not show Fixture Cobalt: $(last_trace launcher)"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-dock-pin.png "$geo"
read -r L T W H <<<"$geo"
# at X Y: screen pixels of panel-relative layout pixels of a 1318x761 panel.
at() { echo $(( L + $1 * W / 1318 )) $(( T + $2 * H / 761 )); }

# ---- 1. the strip's "x" unpins Fixture Cobalt --------------------------------------------
mark
xdotool mousemove $(at 573 716) click 1   # the dock's all-apps card
sleep 1
xdotool mousemove $(at 458 360)           # Cobalt, third in the strip, shows its "x"
sleep 0.5
xdotool mousemove $(at 479 338) click 1
wait_for dock_lacks_cobalt 100 || fail "the strip's x left Fixture Cobalt in the dock: $(last_trace launcher)"
echo "unpinned: $(last_trace launcher)"
changed_shot e2e-dock-pin-unpinned.png "$geo" e2e-dock-pin.png

# ---- 2. a mouse drag from the all-apps grid onto the covered dock bar pins it back -------------
read -r x y <<<"$(at 448 468)"             # Cobalt, third in the grid
read -r tx ty <<<"$(at 766 716)"           # the dock bar's right part, under the backdrop
mark
xdotool mousemove "$x" "$y" mousedown 1
for i in $(seq 1 20); do
  xdotool mousemove $(( x + (tx - x) * i / 20 )) $(( y + (ty - y) * i / 20 ))
  sleep 0.05
done
sleep 0.5
xdotool mouseup 1
wait_for dock_shows_cobalt 100 || fail "the drag onto the dock did not pin Fixture Cobalt: $(last_trace launcher)"
echo "pinned by the drag: $(last_trace launcher)"
changed_shot e2e-dock-pin-pinned.png "$geo" e2e-dock-pin-unpinned.png
