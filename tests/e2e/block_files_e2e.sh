#!/usr/bin/env bash
# Anyone may cut the shared-state block files short or fill the runtime
# file system while the shell and panel run: neither process may end (a
# mapped block raised SIGBUS), both log what failed, the panel serves a
# request again once a block can be written, and SIGTERM still ends them.
#   cut:  every block file is truncated to 0 bytes while both run;
#   full: the runtime folder is a small tmpfs in a private mount namespace,
#         filled up and its blocks cut short, so no block can be reserved.
# Usage: block_files_e2e.sh <vellomar binary> <panel probe> <screenshot folder> cut|full
set -euo pipefail
bin="$1"
probe="$2"
shots="$3"
mode="$4"
if [ "$mode" = full ] && [ -z "${VELLOMAR_E2E_PRIVATE_MOUNTS:-}" ]; then
  # Into a mount namespace of our own, before the shared start makes the home.
  for how in "-m" "-rm"; do
    if unshare $how true 2>/dev/null; then
      VELLOMAR_E2E_PRIVATE_MOUNTS=1 exec unshare $how --propagation private bash "$0" "$@"
    fi
  done
  echo "skipped: no private mount namespace can be made here (unshare -m and unshare -rm both refused)"
  exit 77
fi
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
run="$home/run"
if [ "$mode" = full ]; then
  mount -t tmpfs -o size=512k,mode=0700 vellomar-e2e "$run" ||
    { echo "skipped: a tmpfs cannot be mounted in the private namespace"; exit 77; }
fi

alive() {
  kill -0 "$pid" 2>/dev/null || fail "the shell ended ($1)"
  [ -n "$panel" ] && { kill -0 "$panel" 2>/dev/null || fail "the panel ended ($1)"; }
  return 0
}
wait_log() {
  for _ in $(seq 1 150); do
    grep -a -qF -- "$1" "$log" && return 0
    sleep 0.1
  done
  fail "the log never said: $1"
}

start_program "$bin"
wait_panel_ready
# The panel is the shell's child process.
panel="$(pgrep -P "$pid" | head -n 1 || true)"
[ -n "$panel" ] || fail "no panel process"
echo "shell $pid and panel $panel ready"

cut_blocks() { for block in "$run"/vellomar/*.block; do truncate -s 0 "$block"; done; }
# An existing request block, so that the cut one is read below.
"$probe" request show hover "" 0 0 0 0 >/dev/null || fail "the first request could not be written"
wait_log "panel request served (show, hover)"
cut_blocks
echo "cut short: $(ls "$run"/vellomar/*.block | xargs -n 1 basename | tr '\n' ' ')"
if [ "$mode" = full ]; then
  # Cutting the blocks frees their pages: fill what they held, cut again
  # (a heartbeat may have reserved its block in between) until a write of
  # the panel finds no room.
  for round in $(seq 1 50); do
    dd if=/dev/zero of="$run/filler$round" bs=4096 2>/dev/null || true
    cut_blocks
    grep -a -qF "no space left on device" "$log" && break
    sleep 0.2
  done
  echo "runtime folder full: $(df -h "$run" | tail -n 1)"
fi

# The panel reads the cut request block on a bare signal; its heartbeat
# writes its own blocks again (or fails to, on the full file system).
"$probe" signal || fail "the panel could not be signalled"
wait_log "failed to read shared state Local\\Vellomar.Panel.Request: OpenFileMappingW failed: incomplete block file (0 bytes)"
if [ "$mode" = full ]; then
  wait_log "CreateFileMappingW failed: no space left on device"
fi
alive "after the blocks were cut short"

if [ "$mode" = full ]; then rm -f "$run"/filler*; fi
# A request written now is served: the writer reserved the block again.
"$probe" request hide hotkey "" 0 0 0 0 >/dev/null || fail "the request could not be written"
wait_log "panel request served (hide, hotkey)"
alive "after serving a request"
import -window root "$shots/e2e-blocks-$mode.png" || true

kill -TERM "$pid"
for _ in $(seq 1 200); do
  kill -0 "$pid" 2>/dev/null || kill -0 "$panel" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "the shell did not end on SIGTERM"
kill -0 "$panel" 2>/dev/null && fail "the panel did not end after the shell"
echo "both ended on SIGTERM"
