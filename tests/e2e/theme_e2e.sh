#!/usr/bin/env bash
# The theme layers and the app folders in the real panel: a single light
# gallery theme in the private configuration folder, chosen in settings.json,
# makes the panel light (the page's trace shows the theme's attributes) and
# brighter than the dark default. An app-folder file is in place, so the
# screenshots show its folder card in the app sidebar.
# Usage: theme_e2e.sh <vellomar binary> <panel probe> <screenshot folder>
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

cfg="$XDG_CONFIG_HOME/Vellomar"
theme_dir="$cfg/gallery/vellomar.theme.e2e"
mkdir -p "$theme_dir/wallpapers" "$HOME/Desktop"
convert -size 64x64 xc:'#dfe8f2' "$theme_dir/wallpapers/default.png"
cat >"$theme_dir/manifest.json" <<'JSON'
{"id": "vellomar.theme.e2e", "title": "E2E light", "mode": "single", "surfaceTheme": "light",
 "default": {"accent": "#2778d8", "accentStrong": "#155eaf", "text": "#102033", "muted": "#566b84",
   "border": "rgba(19, 45, 78, 0.14)", "borderStrong": "rgba(34, 119, 212, 0.38)",
   "shadow": "0 24px 56px rgba(32, 62, 92, 0.18)", "bgStrong": "rgba(250, 252, 255, 0.96)",
   "bgSoft": "rgba(24, 45, 72, 0.08)", "bgSofter": "rgba(24, 45, 72, 0.05)",
   "panelBgAccentAlpha": 0.1, "panelBgTintAlpha": 0.08, "panelBgStartAlpha": 0.98, "panelBgEndAlpha": 0.96,
   "panelBgLightTintAlpha": 0.8}}
JSON
cat >"$cfg/app_folders.json" <<'JSON'
[{"id": "app-folder-1-e2eaaa", "name": "Daily tools", "items": [], "itemPaths": []}]
JSON

brightness() {
  local x y w h
  read -r x y w h <<<"$2"
  convert "$shots/$1" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray -format '%[fx:mean]' info:
}

# One run of the program: shows the panel, waits for a theme trace matching
# $2, saves the screenshot $1 and prints the panel's mean brightness.
show_panel() {
  start_program "$bin"
  wait_panel_ready
  local shell_win
  shell_win="$(xdotool search --class VellomarShellWindow | head -n 1)"
  [ -n "$shell_win" ] || fail "no shell window"
  eval "$(xdotool getwindowgeometry --shell "$shell_win")"
  local left=$(( X + WIDTH / 2 - 31 )) top=$(( Y + HEIGHT / 2 - 31 ))
  xdotool mousemove 960 540 || true
  "$probe" request show hover "" "$left" "$top" $(( left + 63 )) $(( top + 63 )) >/dev/null || fail "the request was not sent"
  want="$2"
  wait_for 'last_trace theme | grep -F "$want" >/dev/null' 300 || fail "the theme trace shows $(last_trace theme), not $want"
  echo "theme: $(last_trace theme)"
  local geo
  wait_for 'geo="$(panel_geometry)"' 300 || fail "the panel window is not mapped"
  painted_shot "$1" "$geo"
  mean="$(brightness "$1" "$geo")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do xdotool search --class VellomarPanelWindow >/dev/null 2>&1 || break; sleep 0.1; done
}

printf '{"galleryThemeId": "vellomar.theme.e2e"}\n' >"$cfg/settings.json"
show_panel e2e-theme-light.png '"theme":"light","themeMode":"gallery","galleryTheme":"vellomar.theme.e2e"'
light="$mean"

printf '{"themeMode": "dark"}\n' >"$cfg/settings.json"
: >"$log"
show_panel e2e-theme-dark.png '"theme":"dark","themeMode":"dark"'
dark="$mean"
echo "mean brightness of the panel: light theme $light, dark default $dark"
awk -v l="$light" -v d="$dark" 'BEGIN { exit !(l > d + 0.2) }' || fail "the light theme's panel is not clearly brighter"
