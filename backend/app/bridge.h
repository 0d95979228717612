// The bound surface: the operations the pages call by name, with their
// arguments decoded by Go's rules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace vellomar {

// The positional arguments of one call.
class BridgeArgs {
 public:
  // `stop`: the call's stop signal (closed when the window's loop ends), or null.
  BridgeArgs(std::string_view operation, const base::json::Node& args, const base::StopSignal* stop = nullptr)
      : operation_(operation), args_(args), stop_(stop) {}
  // Fails unless the list holds exactly `count` values.
  base::Status expect(std::size_t count) const;
  base::Result<std::string> text(std::size_t i) const;
  base::Result<bool> flag(std::size_t i) const;
  base::Result<int> integer(std::size_t i) const;
  base::Result<std::vector<std::string>> texts(std::size_t i) const;
  const base::json::Node& raw(std::size_t i) const { return args_.items.at(i); }
  // Closed when the window's main loop ends: a call that waits long (a
  // download) passes it on and gives up, so that the shutdown need not wait.
  const base::StopSignal* stop() const { return stop_; }

 private:
  std::string operation_;
  const base::json::Node& args_;
  const base::StopSignal* stop_;
};

// The text of an operation whose behaviour this build does not have yet.
base::Error notAvailable(std::string_view operation);

// The 68 names the pages may call, in the order they are bound.
const std::vector<std::string>& boundOperationNames();

}  // namespace vellomar
