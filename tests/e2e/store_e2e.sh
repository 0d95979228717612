#!/usr/bin/env bash
# The store in the real shell and panel against the loopback stand-in of the
# web service (catalogue, download link, download report, package ZIPs),
# with a signed-in session and the stand-in's address seeded in page storage:
#  1. the store opens from the account menu; on its Orb tab, Download of the
#     stand-in's orb style asks for the link, fetches the ZIP and reports the
#     download; the package lands in store-packages/orb-styles/<id>/, its
#     card reads Active and the orb beside the panel takes the style (its
#     sheet goes in under the page's own policy; screenshots before and after);
#  2. Download of a package with an entry "../x.css" is refused with
#     "unsafe store package entry: ../x.css", and nothing under
#     store-packages changes.
# Usage: store_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/common.sh"

start_service_standin --routes "$here/service/store-routes.mjs" --seed-session-file "$home/service/session.json" \
  --seed-email "ada@example.test"
cfg="$home/config/Vellomar"
store="$cfg/page-storage.json"
node -e '
  const fs = require("fs");
  const [file, url, sessionFile] = process.argv.slice(1);
  const items = { "vellomar.backendBaseUrl.v1": url, "vellomar.authSession.v1": fs.readFileSync(sessionFile, "utf8").trim() };
  fs.writeFileSync(file, JSON.stringify({ version: 1, clearedAt: 0, items }), { mode: 0o600 });
' "$store" "$url" "$svc_dir/session.json"

export VELLOMAR_SERVICE_BASE_URL="$url"
start_program "$bin"
wait_panel_ready
wait_for 'grep -a "vellomar-trace account {\"signedIn\":true" "$log" >/dev/null' 300 || fail "not signed in"
show_detached_panel
geo=""
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
read -r L T W H <<<"$geo"
painted_shot e2e-store-panel.png "$geo"
# click X Y: a click at panel-relative layout pixels of a 1318x761 panel.
click() { xdotool mousemove $(( L + $1 * W / 1318 )) $(( T + $2 * H / 761 )) click 1; }
# seen PATTERN: waits up to 30 s for a trace line of the page that matches.
seen() { wanted="vellomar-trace $1"; wait_for 'grep -a -E "$wanted" "$log" >/dev/null' 300; }
# ---- 1. open the store from the account menu and download the orb style ----------------
click 152 52
seen 'account-menu \{"open":true' || fail "the account menu did not open"
click 71 130
seen 'store \{"open":true,"tab":"gallery","loading":false' || fail "the store did not open"
click 222 197
seen 'store \{"open":true,"tab":"orb","loading":false,.*"vellomar.orb.e2e"' || fail "the orb tab did not list the stand-in's style"
changed_shot e2e-store-tab.png "$geo" e2e-store-panel.png
orb_geo="$(geometry "$(xdotool search --class VellomarShellWindow | head -n 1)")"
import -window root "$shots/e2e-store-orb-before.png"
click 573 355
packages="$cfg/store-packages"
installed() {
  grep "^store token vellomar.orb.e2e" "$svc_dir/out" >/dev/null &&
    grep "^store asset orb-e2e.zip" "$svc_dir/out" >/dev/null &&
    grep "^store complete vellomar.orb.e2e" "$svc_dir/out" >/dev/null &&
    [ -f "$packages/orb-styles/vellomar.orb.e2e/manifest.json" ]
}
wait_for installed 300 || fail "the orb style was not installed: $(cat "$svc_dir/out")"
seen 'store \{"open":true,"tab":"orb",.*\{"id":"vellomar.orb.e2e","active":true\}' || fail "the card does not read Active"
changed_shot e2e-store-orb.png "$geo" e2e-store-tab.png
changed_shot e2e-store-orb-after.png "$orb_geo" e2e-store-orb-before.png
grep -a '"orbStyleId": *"vellomar.orb.e2e"' "$cfg/settings.json" >/dev/null ||
  fail "the downloaded orb style is not the active one: $(cat "$cfg/settings.json")"
echo "store: the orb style installed and active"

# ---- 2. a package with an entry outside its folder ----------------------------------------
tree_before="$(cd "$packages" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N 2>/dev/null | md5sum)"
click 853 355
wait_for 'grep -a "vellomar-trace dialog .*unsafe store package entry: ../x.css" "$log" >/dev/null' 300 ||
  fail "the refusal was not shown: $(cat "$svc_dir/out")"
changed_shot e2e-store-refused.png "$geo" e2e-store-orb.png
tree_after="$(cd "$packages" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+%s.%N 2>/dev/null | md5sum)"
[ "$tree_before" = "$tree_after" ] || fail "store-packages changed: $(cd "$packages" && find . | sort)"
[ ! -e "$cfg/x.css" ] && [ ! -e "$packages/x.css" ] && [ ! -e "$packages/orb-styles/x.css" ] || fail "../x.css was written"
echo "store: the climbing package was refused and nothing changed"
