/*
 * Answers the sign-in start flag from memory while it is under 30 seconds old, and otherwise asks
 * the injected reader and stores what that returns.
 */
#include "app/auto_start_cache.h"

#include <chrono>

#include "base/log.h"

namespace vellomar {

namespace {
constexpr base::Duration kAutoStartCacheLife = std::chrono::seconds(30);
}  // namespace

bool AutoStartCache::autoStartFlag() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (fetched_ && clock_.now() - *fetched_ < kAutoStartCacheLife) return cached_;
  }
  // The lock is released by now: a successful read stores its value through
  // invalidateAutoStartCache, which takes the same non-recursive mutex.
  if (auto fresh = readAutoStartFromOS()) return *fresh;
  std::lock_guard<std::mutex> lock(mu_);
  return cached_;
}

std::optional<bool> AutoStartCache::readAutoStartFromOS() {
  auto on = read_();
  if (!on) {
    base::log::debug("autostart registry read failed: " + on.error().text());
    return std::nullopt;
  }
  invalidateAutoStartCache(on.value());
  return on.value();
}

void AutoStartCache::invalidateAutoStartCache(bool value) {
  std::lock_guard<std::mutex> lock(mu_);
  cached_ = value;
  fetched_ = clock_.now();
}

}  // namespace vellomar
