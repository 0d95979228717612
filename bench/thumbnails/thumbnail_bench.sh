#!/usr/bin/env bash
# The thumbnails of 200 JPEGs of 4000 x 3000 (8 noisy sources copied to 200
# names, page cache warm), made in one process by generateThumbnail and by
# VIPS_CONCURRENCY=1 vipsthumbnail (160x160, centre crop, quality 82), best
# of 3 each. Prints both times, the ratio ours/vips and the run conditions;
# a ratio above 1.0 fails.
# Usage: thumbnail_bench.sh <thumbnail_bench binary> [rounds, default 3]
set -euo pipefail
ours="$1"
rounds="${2:-3}"
command -v vipsthumbnail >/dev/null || { echo "vipsthumbnail missing (apt-get install libvips-tools)"; exit 2; }
command -v convert >/dev/null || { echo "convert missing (imagemagick)"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/ours" "$work/vips"

echo "making 8 sources of 4000x3000 ..."
for i in 1 2 3 4 5 6 7 8; do
  convert -seed "$i" -size 1000x750 plasma:fractal -resize '4000x3000!' -attenuate 0.4 +noise Gaussian \
    -quality 90 -sampling-factor 2x2 "$work/src/source$i.jpg"
done
files=()
for n in $(seq 1 200); do
  src="$work/src/source$(( (n - 1) % 8 + 1 )).jpg"
  cp "$src" "$work/src/img$n.jpg"
  files+=("$work/src/img$n.jpg")
done
cat "${files[@]}" >/dev/null  # warm the page cache

best() { sort -n | head -n 1; }
ours_times=()
vips_times=()
for r in $(seq 1 "$rounds"); do
  rm -f "$work/ours"/*
  ours_times+=("$("$ours" "$work/ours" "${files[@]}")")
  rm -f "$work/vips"/*
  start=$(date +%s.%N)
  (cd "$work/vips" && VIPS_CONCURRENCY=1 vipsthumbnail -s 160x160 --smartcrop centre -o "$work/vips/%s.jpg[Q=82]" \
    "${files[@]}")
  end=$(date +%s.%N)
  vips_times+=("$(echo "$end - $start" | bc -l)")
  echo "round $r: ours ${ours_times[-1]} s, vips ${vips_times[-1]} s"
done
ours_best=$(printf '%s\n' "${ours_times[@]}" | best)
vips_best=$(printf '%s\n' "${vips_times[@]}" | best)
ratio=$(echo "$ours_best / $vips_best" | bc -l)
echo "conditions: $(nproc) cores, $(vipsthumbnail --vips-version 2>/dev/null | head -n 1), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf 'ours %.2f s, vips %.2f s (best of %d), ratio ours/vips %.2f\n' "$ours_best" "$vips_best" "$rounds" "$ratio"
if [ "$(echo "$ratio > 1.0" | bc -l)" = 1 ]; then
  echo "FAIL: slower than vipsthumbnail"
  exit 1
fi
