#include "app/logged_shared_state.h"

#include <cerrno>

#include "base/log.h"

namespace vellomar {

void LoggedSharedStateBlocks::noteOutcome(std::string_view op, std::string_view name, const base::Error* problem) {
  const std::string key = std::string(op) + " shared state " + std::string(name);
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = problems_.find(key);
  if (problem == nullptr) {
    if (it != problems_.end()) {
      base::log::info(key + " works again");
      problems_.erase(it);
    }
    return;
  }
  if (it != problems_.end() && it->second == problem->text()) return;
  base::log::warn("failed to " + key + ": " + problem->text());
  problems_[key] = problem->text();
}

base::Status LoggedSharedStateBlocks::WriteSharedState(std::string_view name, std::string_view payload) {
  base::Status st = blocks_.WriteSharedState(name, payload);
  noteOutcome("write", name, st ? nullptr : &st.error());
  return st;
}

base::Result<std::string> LoggedSharedStateBlocks::ReadSharedState(std::string_view name) {
  auto payload = blocks_.ReadSharedState(name);
  // A block no process has written yet is no fault; a read that overlapped
  // writes is retried by its caller. Only faults of the file or its content
  // are worth a warning.
  const bool fault = !payload && !payload.error().hasErrno(ENOENT) &&
                     payload.error().text() != "shared state write in progress";
  noteOutcome("read", name, fault ? &payload.error() : nullptr);
  return payload;
}

platform::SharedStateBlocks& loggedProcessSharedStateBlocks() {
  static LoggedSharedStateBlocks* blocks = new LoggedSharedStateBlocks(platform::processSharedStateBlocks());
  return *blocks;
}

}  // namespace vellomar
