// What the plugin sandbox watches of its web processes: which WebKit web
// processes this process has started, and how much memory one holds.
// WebKit names no process of a view, so the sandbox tells a view's own
// process by the one that appears while that view (alone) starts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <set>

namespace vellomar::windowshell {

// The running children of this process that are WebKit web processes.
std::set<pid_t> webProcessChildren();
// The resident size of a process in bytes; nullopt once it is gone.
std::optional<std::int64_t> residentBytes(pid_t pid);

}  // namespace vellomar::windowshell
