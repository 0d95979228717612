#!/usr/bin/env bash
# Idle memory of a running shell + panel (every process of their trees,
# WebKit's included) beside a minimal GTK + WebKitGTK window started the same
# way: the proportional set sizes (Pss of /proc/<pid>/smaps_rollup) summed
# over each process tree, and their ratio. A second run installs one
# downloaded widget (the benign fixture package); what the shell and panel
# take more then is the plugin sandbox's share, shown beside the minimal web
# view's.
# Usage: bash bench/memory/idle_memory.sh [seconds to settle, default 10]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-bench}"
settle="${1:-10}"
fixture="$root/tests/fixtures/plugins/hello"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLOMAR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target vellomar minimal_webview vellomar_panel_probe >/dev/null

source "$root/bench/memory/process_tree.sh"

# One run; with an argument, the fixture widget package is installed and
# listed as a store install first. The panel is shown in the workspace
# layout in both runs, so that the only difference is the widget's card.
# Prints "<shell + panel> <minimal>" in KiB.
run_once() {
  home="$(mktemp -d)"; mkdir -m 700 "$home/run"
  export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run" VELLOMAR_KEEP_DESKTOP_ICONS=1 VELLOMAR_DEBUG_LOG=1
  local cfg="$home/config/Vellomar" installs="[]" log="$home/program.log"
  mkdir -p "$cfg"
  if [ -n "${1:-}" ]; then
    mkdir -p "$cfg/store-packages/plugins"
    cp -r "$fixture" "$cfg/store-packages/plugins/vellomar.plugin.fixture-hello"
    installs='["vellomar.plugin.fixture-hello"]'
  fi
  printf '{"layoutMode": "workspace"}\n' >"$cfg/settings.json"
  node -e 'require("fs").writeFileSync(process.argv[1], JSON.stringify({ version: 1, clearedAt: 0,
    items: { "vellomar.storeInstalls.v1": process.argv[2] } }), { mode: 0o600 })' "$cfg/page-storage.json" "$installs"
  "$build/vellomar" >"$log" 2>&1 & shell=$!
  sleep 1
  "$build/vellomar" panel >>"$log" 2>&1 & panel=$!
  "$build/bench/memory/minimal_webview" >/dev/null 2>&1 & minimal=$!
  "$build/tests/e2e/vellomar_panel_probe" ready 40000 >/dev/null || echo "the panel never reported ready" >&2
  "$build/tests/e2e/vellomar_panel_probe" request show hover "" 100 100 163 163 >/dev/null || echo "the show request failed" >&2
  if [ -n "${1:-}" ]; then
    for _ in $(seq 1 200); do
      grep -a 'vellomar-trace plugin-card {"id":"vellomar.plugin.fixture-hello"' "$log" >/dev/null && break
      sleep 0.1
    done
    grep -a 'vellomar-trace plugin-card' "$log" >/dev/null || echo "the widget's card never rendered" >&2
  fi
  sleep "$settle"
  ours=$(tree_pss_kib "$shell" "$panel")
  base=$(tree_pss_kib "$minimal")
  kill "$shell" "$panel" "$minimal" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$home" 2>/dev/null || true
  echo "$ours $base"
}

measure() {
  read -r ours base < <(run_once)
  read -r widget _ < <(run_once widget)
  sandbox=$(( widget > ours ? widget - ours : 0 ))
  echo "shell + panel:        $(( ours / 1024 )) MiB Pss"
  echo "minimal web view:     $(( base / 1024 )) MiB Pss"
  awk -v a="$ours" -v b="$base" 'BEGIN { printf "ratio:                %.2f\n", a / b }'
  echo "plugin sandbox:       $(( sandbox / 1024 )) MiB Pss (one downloaded widget)"
  awk -v a="$sandbox" -v b="$base" 'BEGIN { printf "sandbox / minimal:    %.2f\n", a / b }'
}

if [ -n "${DISPLAY:-}" ]; then
  measure
else
  export -f measure run_once tree_pss_kib tree_pids pss_kib
  export build settle fixture
  bash "$root/tools/with-display.sh" bash -c measure
fi
