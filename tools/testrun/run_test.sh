#!/usr/bin/env bash
# Checks the test-run policy of run.sh on a small CTest folder of its own:
# a display test that fails once passes on its second run (a wayland one in
# a Wayland session), a unit test that fails once fails the run, and fuzz
# tests are not run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export CTEST="${1:-ctest}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# flaky.sh <counter>: fails on its first run, passes after; counts its runs.
cat > "$work/flaky.sh" <<'SCRIPT'
runs=$(( $(cat "$1" 2>/dev/null || echo 0) + 1 ))
echo "$runs" > "$1"
echo "${XDG_SESSION_TYPE:-}" > "$1.session"
[ "$runs" -gt 1 ]
SCRIPT

# suite <folder> <name:labels>...: a CTest folder of flaky tests.
suite() {
  local dir="$1"; shift
  mkdir -p "$dir"
  : > "$dir/CTestTestfile.cmake"
  for spec in "$@"; do
    local name="${spec%%:*}" labels="${spec#*:}"
    echo "add_test($name sh $work/flaky.sh $dir/$name.runs)" >> "$dir/CTestTestfile.cmake"
    echo "set_tests_properties($name PROPERTIES LABELS \"$labels\")" >> "$dir/CTestTestfile.cmake"
  done
}
runs() { cat "$1.runs" 2>/dev/null || echo 0; }
fail() { echo "FAIL: $*" >&2; exit 1; }

suite "$work/display" "window:x11;windowshell" "page:e2e;pages" "session:wayland;hover" "fuzzer:fuzz"
(cd "$work/display" && JOBS=1 bash "$here/run.sh" > "$work/display.log" 2>&1) ||
  fail "a display test that passes on its second run failed the run: $(cat "$work/display.log")"
[ "$(runs "$work/display/window")" = 2 ] || fail "the x11 test ran $(runs "$work/display/window") times, not 2"
[ "$(runs "$work/display/page")" = 2 ] || fail "the e2e test ran $(runs "$work/display/page") times, not 2"
[ "$(runs "$work/display/session")" = 2 ] || fail "the wayland test ran $(runs "$work/display/session") times, not 2"
[ "$(cat "$work/display/session.runs.session")" = wayland ] || fail "the wayland test ran outside a Wayland session"
[ "$(cat "$work/display/window.runs.session")" != wayland ] || fail "the x11 test ran in the Wayland session"
[ "$(runs "$work/display/fuzzer")" = 0 ] || fail "the fuzz test ran"

suite "$work/unit" "parser:unit;news" "writers:multiproc;notes"
if (cd "$work/unit" && JOBS=1 bash "$here/run.sh" > "$work/unit.log" 2>&1); then
  fail "unit and multi-process tests that failed once passed the run"
fi
[ "$(runs "$work/unit/parser")" = 1 ] || fail "the unit test ran $(runs "$work/unit/parser") times, not once"
[ "$(runs "$work/unit/writers")" = 1 ] || fail "the multiproc test ran $(runs "$work/unit/writers") times, not once"
echo "test-run policy holds"
