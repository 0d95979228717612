#!/usr/bin/env bash
# Starting at sign-in as a desktop session does: a link to the built program
# in a folder whose name holds a blank, "$", a quote and an apostrophe is
# turned on through the platform layer, `gio launch` runs the autostart
# entry, the shell starts and its orb maps; turning auto start off removes
# the entry.
# Usage: autostart_e2e.sh <vellomar binary> <autostart probe> <screenshot folder>
set -euo pipefail
bin="$1"
autostart="$2"
shots="$3"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
command -v gio >/dev/null || { echo "no gio: skipped"; exit 77; }

wait_for_program_gone "$bin"

# /proc/self/exe names the link, so a hard link (or a copy on another file
# system), never a symbolic one.
folder="$home/Vellomar \$HOME \"it's\""
mkdir -p "$folder"
link="$folder/vellomar"
ln "$bin" "$link" 2>/dev/null || cp "$bin" "$link"

entry="$XDG_CONFIG_HOME/autostart/vellomar.desktop"
[ "$("$autostart" status)" = off ] || fail "auto start reads on before the test"
"$autostart" on "$link" || fail "turning auto start on failed"
[ -f "$entry" ] || fail "no autostart entry at $entry"
[ "$("$autostart" status)" = on ] || fail "auto start reads off after turning it on"
echo "entry: $(grep '^Exec=' "$entry")"

# The processes of the link (the shell and the panel it starts).
link_re="$(printf '%s' "$link" | sed 's/[][\\.*^$+?(){}|]/\\&/g')"
link_pids() { pgrep -f "^$link_re( |\$)" || true; }
gio launch "$entry" >"$log" 2>&1 || fail "gio launch refused the entry"
# The program logs to its own output, which gio does not keep: its window
# is the sign that it runs.
shell_win=""
find_shell() { shell_win="$(xdotool search --onlyvisible --class VellomarShellWindow 2>/dev/null | head -n 1 || true)"; [ -n "$shell_win" ]; }
for _ in $(seq 1 400); do find_shell && break; sleep 0.1; done
for p in $(link_pids); do track "$p"; done
[ -n "$shell_win" ] || fail "the shell started by the autostart entry mapped no orb within 40 s"
started="$(pgrep -f -x "$link_re" | head -n 1 || true)"
[ -n "$started" ] || fail "no shell runs the link"
echo "shell from the link: pid $started, window $shell_win ($(geometry "$shell_win"))"
painted_shot e2e-autostart.png "$(geometry "$shell_win")"

# Quit through SIGTERM; the panel follows its shell.
kill -TERM "$started"
for _ in $(seq 1 150); do [ -z "$(link_pids)" ] && break; sleep 0.1; done
for p in $(link_pids); do track "$p"; done
[ -z "$(link_pids)" ] || fail "processes of the link still run 15 s after SIGTERM"

"$autostart" off || fail "turning auto start off failed"
[ -e "$entry" ] && fail "the autostart entry is still there after turning it off"
[ "$("$autostart" status)" = off ] || fail "auto start reads on after turning it off"
"$autostart" off || fail "a second off failed"
echo "auto start off: the entry is gone"
