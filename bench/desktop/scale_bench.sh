#!/usr/bin/env bash
# Desktop items at scale, in one run: mixed folders of 100, 1,000, 10,000 and
# 50,000 files (a tenth images, names of about 20 characters, one folder
# deep) scanned by the program's real ports beside the GIO reference, each
# measurement in a process of its own, the three kinds taking turns:
#   reference  GIO enumeration with content type and icon, each icon looked
#              up in the GTK icon theme and loaded at 256 px;
#   cold       the ports with an empty icon store, counted until every
#              item's icon address answers;
#   warm       the ports again over the store the cold scan left (a restart).
# Prints the medians, the ratios to the reference, the largest resident set
# of the cold and warm processes and the state's bytes per item, with the
# machine's load.
# Usage: bash bench/desktop/scale_bench.sh [repetitions, default 5] [sizes...]
# (needs a display for GTK's icon theme: run it under tools/with-display.sh;
# the build must have the benchmarks, -DVELLOMAR_BUILD_BENCH=ON)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build}"
bench="$build/bench/desktop/desktop_scale_bench"
reps="${1:-5}"
shift || true
sizes=("$@")
[ "${#sizes[@]}" -gt 0 ] || sizes=(100 1000 10000 50000)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The values of one key, one per line of a measurement.
field() { grep -oE "(^| )$1=[0-9.]+" | cut -d= -f2; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "load before: $(uptime)"
printf '%8s %10s %10s %10s %8s %8s %10s %10s %10s %9s\n' files reference cold warm cold/ref warm/ref \
  "cold RSS" "warm RSS" "ref RSS" "state B/item"
for n in "${sizes[@]}"; do
  folder="$work/desk-$n"
  "$bench" make "$folder" "$n"
  : >"$work/ref" ; : >"$work/cold" ; : >"$work/warm"
  for _ in $(seq 1 "$reps"); do
    home="$work/home"
    rm -rf "$home"; mkdir -p "$home"
    "$bench" gio "$folder" >>"$work/ref"
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" "$bench" ports "$folder" >>"$work/cold"
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" "$bench" ports "$folder" >>"$work/warm"
  done
  ref="$(field seconds <"$work/ref" | median)"
  cold="$(field seconds <"$work/cold" | median)"
  warm="$(field seconds <"$work/warm" | median)"
  coldRss="$(field maxrss_kib <"$work/cold" | median)"
  warmRss="$(field maxrss_kib <"$work/warm" | median)"
  refRss="$(field maxrss_kib <"$work/ref" | median)"
  perItem="$(field state_bytes_per_item <"$work/cold" | median)"
  awk -v n="$n" -v r="$ref" -v c="$cold" -v w="$warm" -v cr="$coldRss" -v wr="$warmRss" -v rr="$refRss" -v p="$perItem" \
    'BEGIN { printf "%8d %9.3fs %9.3fs %9.3fs %8.2f %8.2f %7.0f MiB %7.0f MiB %7.0f MiB %9.0f\n",
             n, r, c, w, c / r, w / r, cr / 1024, wr / 1024, rr / 1024, p }'
  grep -q "answered=" "$work/cold" || { echo "the cold scan printed nothing"; exit 1; }
  tail -n 1 "$work/cold" | grep -oE 'addresses=[0-9]* answered=.* sources=[0-9]* source_icons=[0-9]*' |
    sed 's/^/         /'
  rm -rf "$folder"
done
echo "load after: $(uptime)"
