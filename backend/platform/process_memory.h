// Trimming the memory of the program's processes: the own process and
// every process descending from it, found over /proc.
//
// Only a process's own heap can be given back without privileges
// (malloc_trim); every other process counts as out of reach, and each of
// the program's processes trims itself on its own tick.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace vellomar::platform {

// The descendants of a process, breadth-first, each once; procDir is the
// /proc folder to read (fixtures give their own). A missing folder gives
// "CreateToolhelp32Snapshot failed: %w"; processes that vanish while it is
// read are skipped.
base::Result<std::vector<int>> findDescendantProcesses(int pid, const std::string& procDir = "/proc");

// The parent id in the text of /proc/<pid>/stat: the second field after the
// last ")", since the command name may hold blanks and parentheses.
std::optional<int> parentFromStat(std::string_view stat);

// The own process is trimmed (malloc_trim) and counts as trimmed; another
// process is not trimmed and gives no error.
base::Result<bool> emptyProcessWorkingSet(int pid);

// One process's trim.
struct TrimOutcome {
  bool trimmed = false;
  std::optional<base::Error> error;
};
// No error when a process was trimmed or nothing failed; else the failures,
// one per line.
base::Status trimResult(const std::vector<TrimOutcome>& outcomes);

// The own process first, then its descendants in walk order.
base::Status OptimizeProcessMemory(const std::string& procDir = "/proc");

}  // namespace vellomar::platform
