# Memory of process trees for the memory benchmarks (sourced): Pss of
# /proc/<pid>/smaps_rollup over processes and all their descendants.

# The processes and all their descendants, one pid a line.
tree_pids() {
  local pid kids
  local queue=("$@")
  while [ "${#queue[@]}" -gt 0 ]; do
    pid="${queue[0]}"; queue=("${queue[@]:1}")
    [ -r "/proc/$pid/smaps_rollup" ] && echo "$pid"
    kids=$(ps -o pid= --ppid "$pid" 2>/dev/null || true)
    for k in $kids; do queue+=("$k"); done
  done
}

# Pss of one process in KiB (0 once it has gone).
pss_kib() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }

# Sum of Pss over the trees, in KiB.
tree_pss_kib() {
  local total=0 pid
  for pid in $(tree_pids "$@"); do total=$(( total + $(pss_kib "$pid") )); done
  echo "$total"
}

# "<command> <pid> <Pss MiB>" of each process of the trees, to standard error.
tree_breakdown() {
  local pid
  for pid in $(tree_pids "$@"); do
    printf '         %-24s %7s %5d MiB\n' "$(tr 2>/dev/null '\0' ' ' <"/proc/$pid/cmdline" | cut -c1-24)" "$pid" \
      $(( $(pss_kib "$pid") / 1024 )) >&2
  done
}
