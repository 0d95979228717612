#!/usr/bin/env bash
# The settings process started as the update card starts it, against a
# loopback release feed and with a fake package installer:
#  0. closing the window while the download trickles in ends the process
#     within 2 s and leaves no partial file; a new `vellomar settings` then
#     opens a window (e2e-settings-closing-download.png,
#     e2e-settings-reopened.png);
#  1. it downloads the feed's package and shows "Installer ready · v9.9.9"
#     (e2e-settings-update.png);
#  2. Install ends every process of the program (the shell and its panel
#     run too), and the fake installer receives the verified package.
# Usage: update_flow_e2e.sh <vellomar binary> <screenshot folder>
set -euo pipefail
bin="$1"
shots="$2"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
wait_for_program_gone "$bin"

# Design positions (page pixels) of the Install button once the download is
# ready and of the window's close button; they come from the page test of
# the screenshots.
install_button="297 427"
close_button="819 43"
settings_window() { xdotool search --onlyvisible --class VellomarSettingsWindow 2>/dev/null | head -n 1; }
# Waits up to $2 tenths of a second for the process $1 to end.
ends_within() {
  local _
  for _ in $(seq 1 "$2"); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  ! kill -0 "$1" 2>/dev/null
}

# ---- 0. closing the window during a download ---------------------------------------
start_release_feed 9.9.9 trickle
slow_base="http://127.0.0.1:$feed_port"
slow_url="$slow_base/app/releases/download?key=app%2Freleases%2F9.9.9%2FVellomar-Setup-9.9.9.deb"
partial="$XDG_CACHE_HOME/Vellomar/updates/Vellomar-Setup-9.9.9.deb.download"
export VELLOMAR_SERVICE_BASE_URL="$slow_base"
start_program "$bin" settings --settings-section=updates --settings-action=start-update --settings-version=9.9.9 \
  "--settings-download-url=$slow_url" "--settings-sha256=$feed_sha" "--settings-size-bytes=$feed_size"
unset VELLOMAR_SERVICE_BASE_URL
wait_for '[ -n "$(settings_window)" ]' 300 || fail "the settings window never showed"
wait_for '[ -s "$partial" ]' 300 || fail "the trickled download never started"
geo="$(geometry "$(settings_window)")"
painted_shot e2e-settings-closing-download.png "$geo"
read -r cx cy < <(settings_point "$close_button" "$geo")
xdotool mousemove "$cx" "$cy" click 1
closed_at=$(date +%s%N)
ends_within "$pid" 20 || fail "the settings process still runs 2 s after its window was closed during a download"
echo "the settings process ended $(( ($(date +%s%N) - closed_at) / 1000000 )) ms after the close"
[ ! -e "$partial" ] || fail "the partial download stayed behind: $(ls -l "$partial")"
start_program "$bin" settings
wait_for '[ -n "$(settings_window)" ]' 300 || fail "a new vellomar settings opened no window"
painted_shot e2e-settings-reopened.png "$(geometry "$(settings_window)")"
# The page takes clicks once it has shown its first section; on a loaded
# machine a click that closed nothing is given again.
wait_for 'grep -a "vellomar-trace settings-section " "$log" >/dev/null' 200 || fail "the reopened page showed no section"
closed=""
for _ in 1 2 3 4 5; do
  win="$(settings_window)"
  [ -n "$win" ] || break
  read -r cx cy < <(settings_point "$close_button" "$(geometry "$win")")
  xdotool mousemove "$cx" "$cy" click 1
  if ends_within "$pid" 50; then closed=1; break; fi
done
[ -n "$closed" ] || ends_within "$pid" 50 || fail "the reopened settings window did not close"

# ---- the feed, the page's service address, the fake installer --------------------
start_release_feed 9.9.9
port="$feed_port" sha="$feed_sha" size="$feed_size"
base="http://127.0.0.1:$port"
export VELLOMAR_SERVICE_BASE_URL="$base"
printf '{"version": 1, "clearedAt": 0, "items": {"vellomar.backendBaseUrl.v1": "%s"}}\n' "$base" \
  >"$home/config/Vellomar/page-storage.json"
chmod 600 "$home/config/Vellomar/page-storage.json"

mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\ncp "$1" "%s/received.deb"\nprintf "%%s\\n" "$1" >"%s/installer-ran"\n' "$home" "$home" >"$home/fake-installer.sh"
chmod +x "$home/fake-installer.sh"
printf '[Desktop Entry]\nType=Application\nName=Fake installer\nExec=%s %%f\nNoDisplay=true\nMimeType=application/vnd.debian.binary-package;\n' \
  "$home/fake-installer.sh" >"$XDG_DATA_HOME/applications/fake-installer.desktop"
printf '[Default Applications]\napplication/vnd.debian.binary-package=fake-installer.desktop\n' >"$XDG_CONFIG_HOME/mimeapps.list"

# ---- 1. the settings process downloads ------------------------------------------------
# The shell runs too, so that the install has the program's other processes to end.
"$bin" >"$home/shell.log" 2>&1 &
track $!
for _ in $(seq 1 300); do xdotool search --onlyvisible --class VellomarShellWindow >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --class VellomarShellWindow >/dev/null 2>&1 || { cat "$home/shell.log"; echo "FAIL: no orb"; exit 1; }
url="$base/app/releases/download?key=app%2Freleases%2F9.9.9%2FVellomar-Setup-9.9.9.deb"
start_program "$bin" settings --settings-section=updates --settings-action=start-update --settings-version=9.9.9 \
  "--settings-download-url=$url" "--settings-sha256=$sha" "--settings-size-bytes=$size"
settings_win=""
wait_for 'settings_win="$(xdotool search --onlyvisible --class VellomarSettingsWindow 2>/dev/null | head -n 1)"; [ -n "$settings_win" ]' 300 ||
  fail "the settings window never showed"
# Each page event reaches its native handler on a thread of its own, so the
# trace lines of quick status changes can land in the log out of order: the
# wait looks for the "downloaded" line among them, not for the last line.
downloaded_trace() {
  grep -a -o 'vellomar-trace settings-update {.*"status":"downloaded".*}' "$log" | tail -n 1 |
    sed 's/^vellomar-trace settings-update //' || true
}
ready() { [ -n "$(downloaded_trace)" ]; }
# The page traces every status change and every progress event of the
# download: the wait goes on while they come, and fails only when none has
# come for a minute (a stall), however slow the machine is.
traces() { grep -a -c 'vellomar-trace settings-update ' "$log" || true; }
seen="$(traces)" quiet_since=$SECONDS
until ready; do
  kill -0 "$pid" 2>/dev/null || fail "the settings process ended during the download"
  now="$(traces)"
  if [ "$now" != "$seen" ]; then seen="$now" quiet_since=$SECONDS; fi
  [ $(( SECONDS - quiet_since )) -lt 60 ] ||
    fail "the download stalled: no update trace for 60 s; last update trace: $(last_trace settings-update)"
  sleep 0.2
done
line="$(downloaded_trace)"
echo "update status: $line"
grep -F '"line":"Installer ready · v9.9.9"' <<<"$line" >/dev/null || fail "the status line reads otherwise: $line"
grep "GET /app/releases/download?key=" "$home/feed.out" >/dev/null || fail "the feed's package was never asked for"
read -r sx sy sw sh < <(geometry "$settings_win")
painted_shot e2e-settings-update.png "$sx $sy $sw $sh"

# ---- 2. Install hands over to the installer --------------------------------------------
read -r ix iy < <(settings_point "$install_button" "$sx $sy $sw $sh")
xdotool mousemove "$ix" "$iy" click 1
for _ in $(seq 1 300); do [ -s "$home/installer-ran" ] && break; sleep 0.1; done
[ -s "$home/installer-ran" ] || fail "the fake installer never ran after the click at $ix,$iy"
echo "installer given: $(cat "$home/installer-ran")"
got=$(sha256sum "$home/received.deb" | awk '{print $1}')
[ "$got" = "$sha" ] || fail "the installer got a package with SHA-256 $got, the feed's is $sha"
wait_own_program_gone "$bin" 150 || fail "a process of the program still runs: $(own_program_pids "$bin")"
echo "every process of the program ended; the installer received the verified package"
