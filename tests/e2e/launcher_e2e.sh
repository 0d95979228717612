#!/usr/bin/env bash
# The launcher in the real shell and panel: the workspace layout chosen in
# settings.json and two fixture application entries in the private
# $XDG_DATA_HOME/applications, both dock favourites (a compiled GSettings
# schema on the memory back end, as a GNOME session keeps them), and a third
# one as a launcher on the desktop. The unfolded panel's dock shows the
# applications; the page's trace ("vellomar-trace launcher {...}") reaches
# the debug log through the page's "vellomar:trace" event. The app-folder
# files:
#  1. a start in the workspace layout leaves the classic file as it was and
#     writes none of its folders into the workspace file;
#  2. a folder made in the panel ("My apps", from the all-apps panel's +)
#     stays in the workspace file after the desktop launcher is renamed, when
#     both the shell's and the panel's pages see the new snapshot.
# Usage: launcher_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# ---- the fixture applications and the layout ---------------------------------
install_fixture_apps Atlas Beacon
install_dock_favourites vellomar-e2e-atlas vellomar-e2e-beacon
desktop="$home/Desktop"
mkdir -p "$desktop"
export XDG_DESKTOP_DIR="$desktop"
cobalt="$desktop/vellomar-e2e-cobalt.desktop"
launcher_entry() { printf '[Desktop Entry]\nType=Application\nName=%s\nIcon=accessories-text-editor\nExec=/bin/true\n' "$1"; }
launcher_entry "Fixture Cobalt" >"$cobalt"
chmod +x "$cobalt"
cfg="$XDG_CONFIG_HOME/Vellomar"
mkdir -p "$cfg"
printf '{"layoutMode": "workspace"}\n' >"$cfg/settings.json"
# folder_file ID NAME ENTRY-NAME: a list of one folder holding the desktop
# launcher, written as the program writes it (so loading it rewrites nothing).
folder_file() {
  printf '[\n  {\n    "id": "%s",\n    "name": "%s",\n    "itemPaths": [\n      "%s"\n    ],\n    "items": [\n      {\n        "path": "%s",\n        "name": "%s"\n      }\n    ]\n  }\n]' \
    "$1" "$2" "$cobalt" "$cobalt" "$3"
}
# The classic list's entry has an old name: reconciling it would change it.
folder_file app-folder-1-classic "Classic only" "Old Cobalt" >"$cfg/app_folders.json"
folder_file app-folder-2-tools Tools "Fixture Cobalt" >"$cfg/app_folders_workspace.json"
cp "$cfg/app_folders.json" "$home/classic-before.json"

start_program "$bin"

wait_panel_ready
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

# ---- 1. the start wrote no classic folder anywhere ------------------------------------
# Both pages have applied their states (the start's pushes end 1.5 s in).
sleep 2
cmp -s "$home/classic-before.json" "$cfg/app_folders.json" || fail "the start changed app_folders.json: $(cat "$cfg/app_folders.json")"
grep -q "Classic only" "$cfg/app_folders_workspace.json" &&
  fail "the start wrote the classic folder into app_folders_workspace.json: $(cat "$cfg/app_folders_workspace.json")"
echo "app folders: the classic file is unchanged, the workspace file holds no classic folder"

# ---- 2. a folder made in the panel survives a rename both pages see ---------------------
read -r L T W H <<<"$geo"
# click X Y: a click at panel-relative layout pixels of a 1318x761 panel.
click() { xdotool mousemove $(( L + $1 * W / 1318 )) $(( T + $2 * H / 761 )) click 1; }
click 573 716   # the dock's all-apps card
sleep 1         # the all-apps panel opens
click 1041 306  # the all-apps panel's + (a new folder pinned to the dock)
wait_for 'grep -a -q "vellomar-trace dialog {\"kind\":\"prompt\",\"title\":\"New app folder\"" "$log"' 100 ||
  fail "the new-folder prompt did not open"
changed_shot e2e-launcher-prompt.png "$geo" e2e-launcher.png
click 842 434   # OK on the prompt's default name, "My apps"
wait_for 'grep -q "My apps" "$cfg/app_folders_workspace.json"' 100 || fail "the new folder was not saved"
# Every state of the file from here on holds the folder: a page's save of an
# older list, even one undone by a later save, would drop it for a moment.
( while :; do
    grep -q "My apps" "$cfg/app_folders_workspace.json" 2>/dev/null || cp "$cfg/app_folders_workspace.json" "$home/lost.json" 2>/dev/null
    sleep 0.02
  done ) &
watcher=$!
track "$watcher"
launcher_entry "Fixture Cobalt Renamed" >"$cobalt"
renamed_snapshots() { grep -a "desktop snapshot: " "$log" | grep -a -c "Fixture Cobalt Renamed" || true; }
# The shell and the panel each list the renamed launcher.
wait_for '[ "$(renamed_snapshots)" -ge 2 ]' 150 || fail "the rename did not reach both snapshots"
wait_for 'grep -q "Fixture Cobalt Renamed" "$cfg/app_folders_workspace.json"' 100 ||
  fail "the panel did not save the renamed entry: $(cat "$cfg/app_folders_workspace.json")"
sleep 2
kill "$watcher"
grep -q "My apps" "$cfg/app_folders_workspace.json" ||
  fail "the folder made in the panel is gone after the rename: $(cat "$cfg/app_folders_workspace.json")"
[ ! -e "$home/lost.json" ] || fail "a save dropped the folder made in the panel: $(cat "$home/lost.json")"
echo "app folders: \"My apps\" kept after the rename: $(tr -d ' \n' <"$cfg/app_folders_workspace.json" | cut -c1-300)"
import -window root "$shots/e2e-launcher-folder.png"
echo "screenshot: $shots/e2e-launcher-folder.png"
