// Helpers shared by the tests of the kernel-object stand-ins.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/env.h"

namespace vellomar::platform::ipc_test {

// An environment whose runtime folder is "<root>/vellomar".
inline base::EnvLookup runtimeEnv(const std::string& root) {
  return base::fixedEnv({{"XDG_RUNTIME_DIR", root},
                         {"HOME", root},
                         {"XDG_CONFIG_HOME", root + "/config"},
                         {"XDG_CACHE_HOME", root + "/cache"}});
}

inline bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Polls the condition every millisecond up to the limit.
inline bool waitUntil(const std::function<bool()>& cond,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vellomar::platform::ipc_test
