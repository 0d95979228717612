// The cached sign-in start state: the state builds read it often, the
// system only now and then. A leaf lock of its own.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/result.h"

namespace vellomar {

// The entry's name.
inline constexpr const char* kAutoStartName = "Vellomar";

class AutoStartCache {
 public:
  using Reader = std::function<base::Result<bool>()>;
  AutoStartCache(base::Clock& clock, Reader read) : clock_(clock), read_(std::move(read)) {}

  // The cached value; read again when never read or read 30 s ago or
  // longer, keeping the stale value when that read fails.
  bool autoStartFlag();
  // Reads the system and caches the value; nullopt when the read failed.
  std::optional<bool> readAutoStartFromOS();
  // The value the program just wrote, as of now.
  void invalidateAutoStartCache(bool value);

 private:
  base::Clock& clock_;
  Reader read_;
  std::mutex mu_;
  bool cached_ = false;
  std::optional<base::TimePoint> fetched_;
};

}  // namespace vellomar
