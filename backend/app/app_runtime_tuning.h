// Start-up tuning for a small memory footprint.
#pragma once

namespace vellomar {

struct RuntimeTuning {
  // The web content's memory limit in MB before WebKit releases caches.
  int webMemoryLimitMB = 96;
};

// Call before any thread exists. The design's values map onto this run time
// as follows:
// - soft memory limit 96 MiB: WebKit's memory-pressure limit of the web
//   process (96 MB, returned here for the window shell; WebKit never kills
//   the process for it);
// - at most 4 threads running program code when the machine has more than
//   4 processors: glibc keeps at most 4 malloc arenas (M_ARENA_MAX), which
//   bounds the heap's per-thread growth the same way;
// - heap growth target 40 percent: glibc returns free memory at the top of
//   the heap once 40 % of the 1 MiB default mmap threshold is free
//   (M_TRIM_THRESHOLD 400 KiB, instead of the dynamic default that grows to
//   32 MiB).
// WebKit's watch of the whole system's memory is switched off: it is a
// thread in every window process that wakes each second to read
// /proc/meminfo and the cgroup files a byte per read, all day. Each web
// process still keeps to its own limit above, measured on WebKit's 30 s
// poll.
RuntimeTuning tuneRuntimeForLowMemory();

}  // namespace vellomar
