#!/usr/bin/env bash
# The installer download against `curl -s -o f <url> && sha256sum f` on the
# same loopback server: a 256 MiB package, five runs each, medians compared.
# Passes when the download (verified, with progress events) takes at most
# 1.3 times as long.
# Usage: download.sh <updates_download_bench binary> [MiB]
set -euo pipefail
bench="$1"
mib="${2:-256}"
work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
head -c $(( mib * 1024 * 1024 )) /dev/urandom >"$work/package.deb"
size=$(stat -c %s "$work/package.deb")
sha=$(sha256sum "$work/package.deb" | cut -c1-64)
node -e '
  const http = require("node:http"), fs = require("node:fs");
  const file = process.argv[1], size = fs.statSync(file).size;
  const s = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": size });
    fs.createReadStream(file, { highWaterMark: 1 << 20 }).pipe(res);
  });
  s.listen(0, "127.0.0.1", () => console.log(s.address().port));
' "$work/package.deb" >"$work/port" &
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/package.deb"
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1
mkdir -p "$work/updates"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ours=()
theirs=()
for _ in 1 2 3 4 5; do
  read -r ms events < <("$bench" "$url" "$sha" "$size" "$work/updates")
  ours+=("$ms")
  t0=$(date +%s%N)
  curl -s -o "$work/f" "$url" && sha256sum "$work/f" >/dev/null
  theirs+=($(( ($(date +%s%N) - t0) / 1000000 )))
  rm -f "$work/f"
done
a=$(printf '%s\n' "${ours[@]}" | median)
b=$(printf '%s\n' "${theirs[@]}" | median)
echo "download ${mib} MiB: ${a} ms (median of ${ours[*]}; $events progress events), curl + sha256sum: ${b} ms (${theirs[*]})"
awk -v a="$a" -v b="$b" 'BEGIN { r = a / b; printf "ratio %.2f (limit 1.30)\n", r; exit !(r <= 1.3) }'
