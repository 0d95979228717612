#!/usr/bin/env bash
# Runs a command while a stand-in for the shell's window exists on the
# display: a panel process started without a shell quits about 6 s after it
# finds no window of the shell's class, so tests of the panel alone keep
# this one (unmapped, like a hidden orb) for the panel to find.
# Usage: with_shell_window.sh <panel probe> <command...>
set -euo pipefail
probe="$1"
shift
if [ -z "${DISPLAY:-}" ]; then
  exec "$@"
fi
"$probe" shell-window >/dev/null &
stand_in=$!
trap 'kill "$stand_in" 2>/dev/null || true; wait "$stand_in" 2>/dev/null || true' EXIT
sleep 0.2
set +e
"$@"
rc=$?
set -e
exit $rc
