// A FileActions for tests: records every call and answers with the result
// set for the operation (success by default).
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_actions.h"

namespace vellomar::platform {

// Stands in for the desktop in tests. RecordingFileActions appends each operation and its path to
// a list and answers from a table keyed by the operation's name, while RecordingFileActionPrompts
// turns each prompt into one line of text and answers the chooser with a preset value. Each class
// guards its list with its own mutex, and the readers return copies, so a test can look at the
// record while other threads still call.
class RecordingFileActions final : public FileActions {
 public:
  struct Call {
    std::string op;  // "open", "admin", "reveal", "recycle", "paste"
    std::string path;
    // Lets a test compare the whole list with an expected one in a single assertion.
    bool operator==(const Call&) const = default;
  };

  base::Status OpenPath(const std::string& path) override { return record("open", path); }
  base::Status OpenPathAsAdmin(const std::string& path) override { return record("admin", path); }
  base::Status RevealPath(const std::string& path) override { return record("reveal", path); }
  base::Status MoveToRecycleBin(const std::string& path) override { return record("recycle", path); }
  base::Status PasteFileAtCursor(const std::string& path) override { return record("paste", path); }

  // The answer of one operation from now on.
  void failWith(const std::string& op, base::Error error) {
    // The name must be spelled as the overrides pass it to record, or the answer is stored and
    // never found. A second call for the same operation replaces the first error.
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
    // The call is stored before the answer is looked up, so an operation set to fail still appears
    // in the list.
    calls_.push_back({op, path});
    auto it = results_.find(op);
    return it == results_.end() ? base::okStatus() : it->second;
  }

  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::map<std::string, base::Status> results_;
};

// FileActionPrompts for tests: records what would be shown, answers the
// chooser with the id set (nothing: cancelled).
class RecordingFileActionPrompts final : public FileActionPrompts {
 public:
  // The test writes this without the lock, so it has to be set before another thread can reach the
  // chooser.
  std::optional<std::string> answer;

  std::optional<std::string> chooseApplication(const std::string& path, const std::string& contentType) override {
    std::lock_guard<std::mutex> lock(mu_);
    shown_.push_back("choose " + contentType + " " + path);
    return answer;
  }
  void showFailure(const FileActionFailure& failure) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The failure's detail is left out of the line. A launch that found nothing at /tmp/a is
    // recorded as "failure launch not-found /tmp/a".
    shown_.push_back("failure " + std::string(actionName(failure.action)) + " " + reasonName(failure.reason) + " " +
                     failure.path);
  }
  std::vector<std::string> shown() const {
    std::lock_guard<std::mutex> lock(mu_);
    return shown_;
  }

  static const char* actionName(FileActionFailure::Action a) {
    switch (a) {
      case FileActionFailure::Action::Open:
        return "open";
      case FileActionFailure::Action::Launch:
        return "launch";
      case FileActionFailure::Action::Reveal:
        return "reveal";
    }
    // Having no default label lets the compiler warn when an enumerator has no name here.
    return "?";
  }
  static const char* reasonName(FileActionFailure::Reason r) {
    switch (r) {
      case FileActionFailure::Reason::NotFound:
        return "not-found";
      case FileActionFailure::Reason::AccessDenied:
        return "access-denied";
      case FileActionFailure::Reason::NoApplication:
        return "no-application";
      case FileActionFailure::Reason::NotStarted:
        return "not-started";
      case FileActionFailure::Reason::Other:
        return "other";
    }
    return "?";
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> shown_;
};

}  // namespace vellomar::platform
