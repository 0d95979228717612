#!/usr/bin/env bash
# The sidebar in the real shell and panel, workspace layout: a cached sidebar
# snapshot (weather and news), two notes in the notes database made with the
# sqlite3 command, fixture application entries, and every outside request
# sent to the dead loopback proxy, so the cached readings stay on the card.
# The page's "vellomar-trace sidebar {...}" lines show the weather and notes
# cards in their cells with the cached city and the monitor strip ready; the
# notes card dragged two columns to the right lands there.
# Usage: sidebar_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

command -v sqlite3 >/dev/null || fail "the sqlite3 command is missing (tools/deps/notes.apt)"
wait_for_program_gone "$bin"
cfg="$home/config/Vellomar"

# ---- fixtures -----------------------------------------------------------------
printf '%s\n' '{"layoutMode": "workspace", "sidebar": {"weatherLocation": {"query": "Lisbon", "name": "Lisbon",
  "country": "Portugal", "timezone": "Europe/Lisbon", "latitude": 38.72, "longitude": -9.14}}}' >"$cfg/settings.json"

now="$(date +%s)"
cat >"$cfg/sidebar_cache.json" <<EOF
{
  "weather": {
    "ready": true, "loading": false, "updatedUnix": $now, "locationLabel": "Lisbon, Portugal",
    "conditionKey": "partlyCloudy", "iconKey": "sunCloud", "temperatureC": 17.4, "apparentTemperatureC": 16.2,
    "temperatureMaxC": 19, "temperatureMinC": 12, "windSpeedKph": 14, "precipitationProbability": 10, "isDay": true,
    "hourly": [{"time": "2025-03-10T10:00:00+00:00", "temperatureC": 16, "conditionKey": "clear", "iconKey": "sun", "isDay": true}],
    "daily": [{"date": "2025-03-10", "temperatureMinC": 12, "temperatureMaxC": 19, "conditionKey": "clear", "iconKey": "sun"},
              {"date": "2025-03-11", "temperatureMinC": 13, "temperatureMaxC": 21, "conditionKey": "slightRain", "iconKey": "rain"}]
  },
  "news": {
    "ready": true, "loading": false, "updatedUnix": $now,
    "categories": {"top": [{"id": "n1", "title": "Cached headline", "source": "BBC", "url": "https://example.invalid/n1",
      "publishedUnix": $now}]}
  }
}
EOF

sqlite3 "$cfg/vellomar.db" <<'EOF'
CREATE TABLE IF NOT EXISTS sidebar_notes (id TEXT PRIMARY KEY, text TEXT NOT NULL, created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS idx_sidebar_notes_created_at ON sidebar_notes (created_at DESC);
INSERT INTO sidebar_notes VALUES ('note-b', 'Water the plants', 1741600000000, 1741600000000);
INSERT INTO sidebar_notes VALUES ('note-a', 'Call the dentist at 10', 1741500000000, 1741500000000);
EOF

apps="$XDG_DATA_HOME/applications"
mkdir -p "$apps"
for name in Calculator Editor Terminal; do
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=/bin/true\nIcon=utilities-terminal\n' "$name" \
    >"$apps/vellomar-e2e-$(echo "$name" | tr 'A-Z' 'a-z').desktop"
done
# The dock shows the favourites, as a desktop session keeps them.
install_dock_favourites vellomar-e2e-calculator vellomar-e2e-editor vellomar-e2e-terminal

# ---- the unfolded panel -----------------------------------------------------------
start_program "$bin"
wait_panel_ready
show_detached_panel

cards='"cards":\[{"id":"vellomar.plugin.notes","size":"2x4","col":0,"row":0},{"id":"vellomar.plugin.weather","size":"2x2","col":2,"row":0}\]'
wait_for 'last_trace sidebar | grep "\"layout\":\"workspace\"" >/dev/null' 300 ||
  fail "no workspace sidebar trace: $(last_trace sidebar)"
wait_for 'last_trace sidebar | grep "\"monitorReady\":true" >/dev/null' 100 ||
  fail "the monitor strip never became ready: $(last_trace sidebar)"
trace="$(last_trace sidebar)"
echo "sidebar: $trace"
echo "$trace" | grep -E "$cards" >/dev/null || fail "the cards are not in their cells: $trace"
echo "$trace" | grep '"weatherLocation":"Lisbon"' >/dev/null || fail "the cached city is not shown: $trace"

# The workspace dock beside the sidebar shows the fixture applications (a
# launcher line that lists all three; the log holds every render's line).
dock_shows_fixtures() {
  grep -a -o 'vellomar-trace launcher {.*}' "$log" | grep '"layout":"workspace"' |
    grep -F 'vellomar-e2e-calculator.desktop' | grep -F 'vellomar-e2e-editor.desktop' |
    grep -F 'vellomar-e2e-terminal.desktop' >/dev/null
}
wait_for dock_shows_fixtures 300 || fail "the dock never showed the fixture applications: $(last_trace launcher)"
echo "launcher: $(last_trace launcher)"

wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot e2e-sidebar.png "$geo"

# ---- the notes card dragged two columns to the right, on the scaled panel ---------------
# The panel is drawn at about 0.83 of its layout size here: the card must follow
# the pointer and land on the column under it, pushing weather to the cell left free.
read -r L T W H <<<"$geo"
at() { echo $(( L + $1 * W / 1318 )) $(( T + $2 * H / 761 )); }
# One cell step on screen: (grid width less three 10 px gaps) / 4 + one gap, in 1318-wide panel pixels.
step=149
read -r x y <<<"$(at 155 167)"   # the notes card's title
xdotool mousemove "$x" "$y" mousedown 1
for i in $(seq 1 10); do
  xdotool mousemove $(( x + i * 2 * step * W / 1318 / 10 )) $(( y + 4 ))
  sleep 0.03
done
sleep 0.3
xdotool mouseup 1
moved='"cards":\[{"id":"vellomar.plugin.notes","size":"2x4","col":2,"row":0},{"id":"vellomar.plugin.weather","size":"2x2","col":0,"row":0}\]'
wait_for 'last_trace sidebar | grep -E "$moved" >/dev/null' 100 || fail "the dragged card is not on column 2: $(last_trace sidebar)"
echo "sidebar: dragged: $(last_trace sidebar)"
changed_shot e2e-sidebar-dragged.png "$geo" e2e-sidebar.png
echo "sidebar e2e passed"
