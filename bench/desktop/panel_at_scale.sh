#!/usr/bin/env bash
# The real shell and panel over a crowded desktop: FILES mixed files (the
# scale bench's folder: a tenth images, names of about 20 characters). It
# saves screenshots of the detached panel's Folders, Documents and Images
# tabs and of Folders again (icons from the icon store, thumbnails made on
# request) for a person to look at, then makes BURST new files at once
# while the program runs and prints the seconds from the last one's
# creation until a desktop service
# lists them all (the debug log's "desktop snapshot: N items") and until the
# page's item counts hold them (its "items" trace).
# Usage: bash bench/desktop/panel_at_scale.sh [FILES, default 1000] [BURST, default 2000]
# (needs a display: run it under tools/with-display.sh; the build must have
# the benchmarks, -DVELLOMAR_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
files="${1:-1000}"
burst="${2:-2000}"
bin="$build/vellomar"
probe="$build/tests/e2e/vellomar_panel_probe"
bench="$build/bench/desktop/desktop_scale_bench"
shots="$build/screenshots"
source "$root/tests/e2e/common.sh"

# The sum of the page's counts per tab in its last items trace.
page_total() { last_trace items | grep -o '"counts":{[^}]*}' | grep -o '[0-9]\+' | awk '{ s += $1 } END { print s + 0 }'; }
# The largest item count a desktop service reported.
service_total() {
  grep -a -o 'desktop snapshot: [0-9]* items' "$log" | grep -o '[0-9]\+' | sort -n | tail -n 1 || echo 0
}
now() { date +%s.%N; }

"$bench" make "$HOME/Desktop" "$files"
start_program "$bin"
"$probe" ready 60000 || fail "the panel never reported ready"
show_detached_panel
wait_for '[ "$(page_total)" -ge "$files" ]' 600 || fail "the page lists $(page_total) items, not $files"
echo "listed: $(last_trace items | grep -o '"counts":{[^}]*}')"
wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
painted_shot scale-panel-folders.png "$geo"
# The tabs sit along the panel's top edge, where the items column begins.
read -r px py _ _ <<<"$geo"
xdotool mousemove $(( px + 782 )) $(( py + 29 )) click 1
changed_shot scale-panel-documents.png "$geo" scale-panel-folders.png
xdotool mousemove $(( px + 931 )) $(( py + 29 )) click 1
changed_shot scale-panel-images.png "$geo" scale-panel-documents.png
# The Folders tab again, its icons long since asked for.
xdotool mousemove $(( px + 707 )) $(( py + 29 )) click 1
changed_shot scale-panel-folders-again.png "$geo" scale-panel-images.png
echo "icon files in the store: $(ls "$XDG_CONFIG_HOME/Vellomar/icons" | grep -c '\.png$')"
echo "thumbnails made: $(ls "$XDG_CACHE_HOME/Vellomar/thumbnails" 2>/dev/null | wc -l)"

before_service="$(service_total)"
before_page="$(page_total)"
for i in $(seq 1 "$burst"); do : >"$HOME/Desktop/burst-$i-abcdefgh.txt"; done
made="$(now)"
service_after=""
page_after=""
end=$(( SECONDS + 60 ))
while [ "$SECONDS" -lt "$end" ] && { [ -z "$service_after" ] || [ -z "$page_after" ]; }; do
  if [ -z "$service_after" ] && [ "$(service_total)" -ge $(( before_service + burst )) ]; then
    service_after="$(awk -v a="$made" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
  fi
  if [ -z "$page_after" ] && [ "$(page_total)" -ge $(( before_page + burst )) ]; then
    page_after="$(awk -v a="$made" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }')"
  fi
  sleep 0.05
done
echo "burst of $burst files: listed by a service after ${service_after:-more than 60} s, by the page after ${page_after:-more than 60} s"
echo "load: $(uptime)"
