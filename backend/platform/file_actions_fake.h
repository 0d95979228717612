// A FileActions for tests: records every call and answers with the result
// set for the operation (success by default).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_actions.h"

namespace vellomar::platform {

class RecordingFileActions final : public FileActions {
 public:
  struct Call {
    std::string op;  // "open", "admin", "reveal", "recycle", "paste"
    std::string path;
    bool operator==(const Call&) const = default;
  };

  base::Status OpenPath(const std::string& path) override { return record("open", path); }
  base::Status OpenPathAsAdmin(const std::string& path) override { return record("admin", path); }
  base::Status RevealPath(const std::string& path) override { return record("reveal", path); }
  base::Status MoveToRecycleBin(const std::string& path) override { return record("recycle", path); }
  base::Status PasteFileAtCursor(const std::string& path) override { return record("paste", path); }

  // The answer of one operation from now on.
  void failWith(const std::string& op, base::Error error) {
    std::lock_guard<std::mutex> lock(mu_);
    results_.insert_or_assign(op, base::Status(std::move(error)));
  }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_;
  }

 private:
  base::Status record(const char* op, const std::string& path) {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back({op, path});
    auto it = results_.find(op);
    return it == results_.end() ? base::okStatus() : it->second;
  }

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::map<std::string, base::Status> results_;
};

}  // namespace vellomar::platform
