// Helpers of the file-action tests: files written by launched programs and
// the fixture applications that write them.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "base/files.h"

namespace vellomar::platform::testing {

// The file's text once it exists, or nothing after the deadline.
inline std::optional<std::string> waitForFile(const std::string& path,
                                              std::chrono::seconds deadline = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < end) {
    auto text = base::readFile(path);
    if (text.ok()) return *text;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// An executable script that writes its arguments, one per line, to
// "<script>.out" (through a rename, so a reader never sees half of it).
inline std::string writeRecorderScript(const std::string& dir, const std::string& name = "record.sh") {
  const std::string path = dir + "/" + name;
  (void)base::writeFileAtomic(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n", 0755);
  return path;
}

inline void writeText(const std::string& path, const std::string& text, mode_t mode = 0644) {
  (void)base::writeFileAtomic(path, text, mode);
}

}  // namespace vellomar::platform::testing
