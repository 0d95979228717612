#include "backend/app/app_runtime_tuning.h"

#include <malloc.h>

#include <thread>

namespace vellomar {

RuntimeTuning tuneRuntimeForLowMemory() {
  if (std::thread::hardware_concurrency() > 4) mallopt(M_ARENA_MAX, 4);
  mallopt(M_TRIM_THRESHOLD, 400 * 1024);
  return RuntimeTuning{};
}

}  // namespace vellomar
