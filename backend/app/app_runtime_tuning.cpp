#include "app/app_runtime_tuning.h"

#include <malloc.h>

#include <cstdlib>

#include <thread>

namespace vellomar {

RuntimeTuning tuneRuntimeForLowMemory() {
  if (std::thread::hardware_concurrency() > 4) mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 400 * 1024);
  // Set before the toolkit reads it; a value the user set stands.
  ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
  return RuntimeTuning{};
}

}  // namespace vellomar
