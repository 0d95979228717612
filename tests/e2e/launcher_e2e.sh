#!/usr/bin/env bash
# The launcher in the real shell and panel: the workspace layout chosen in
# settings.json and two fixture application entries in the private
# $XDG_DATA_HOME/applications, both dock favourites (a compiled GSettings
# schema on the memory back end, as a GNOME session keeps them). The
# unfolded panel's dock shows both applications; the page's trace ("vellomar-trace launcher {...}") reaches
# the debug log through the page's "vellomar:trace" event.
# Usage: launcher_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- the fixture applications and the layout ---------------------------------
apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
for name in Atlas Beacon; do
  cat >"$apps/vellomar-e2e-${name,,}.desktop" <<EOF2
[Desktop Entry]
Type=Application
Name=Fixture $name
Icon=accessories-text-editor
Exec=/bin/true
EOF2
done
install_dock_favourites vellomar-e2e-atlas vellomar-e2e-beacon
cfg="$XDG_CONFIG_HOME/Vellomar"
mkdir -p "$cfg"
printf '{"layoutMode": "workspace"}\n' >"$cfg/settings.json"

start_program "$bin"

"$probe" ready 40000 || fail "the panel never reported ready"
show_detached_panel

# Every page of the program traces its launcher into the one log, so the
# panel's line need not be the last one.
shows_fixtures() {
  grep -a -o 'vellomar-trace launcher {.*}' "$log" | grep '"layout":"workspace"' |
    grep -F 'vellomar-e2e-atlas.desktop"' | grep -F 'vellomar-e2e-beacon.desktop"' >/dev/null
}
wait_for shows_fixtures 300 || fail "the dock does not show the fixture applications: $(last_trace launcher)"
echo "launcher: $(last_trace launcher)"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-launcher.png "$geo"
