/*
 * Finds the processes below a given one and gives back the own process's free heap. One pass over
 * the process folder builds a table from parent to children, a breadth-first walk turns it into a
 * list of ids, and each id gets a trim attempt whose outcomes are folded into one status. Nothing
 * is kept between calls, so every run reads the folder anew.
 */
#include "platform/process_memory.h"

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>
#include <set>

#include "base/files.h"
#include "base/text.h"

namespace vellomar::platform {
namespace {

// Parent id to its children, in the folder's order.
using ChildTable = std::map<int, std::vector<int>>;

base::Result<ChildTable> readChildTable(const std::string& procDir) {
  DIR* dir = ::opendir(procDir.c_str());
  if (dir == nullptr) return base::Error::wrap("CreateToolhelp32Snapshot failed: %w", base::Error::fromErrno(errno));
  ChildTable table;
  while (const dirent* entry = ::readdir(dir)) {
    // Entries such as "self" or ".." do not parse as a number and are skipped.
    auto pid = base::parseInt64Strict(entry->d_name);
    if (!pid || *pid <= 0) continue;
    auto stat = base::readFile(procDir + "/" + entry->d_name + "/stat");
    if (!stat.ok()) continue;  // ended meanwhile
    if (auto parent = parentFromStat(*stat)) table[*parent].push_back(static_cast<int>(*pid));
  }
  ::closedir(dir);
  return table;
}

}  // namespace

std::optional<int> parentFromStat(std::string_view stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string> fields;
  for (const std::string& f : base::split(stat.substr(close + 1), ' ')) {
    // The text after the parenthesis starts with a blank, which splits off an empty field.
    // Dropping it makes the state field 0 and the parent field 1: " S 200 1" gives "S", "200",
    // "1".
    if (!f.empty()) fields.push_back(f);
  }
  if (fields.size() < 2) return std::nullopt;
  auto parent = base::parseInt64Strict(base::trim(fields[1]));
  if (!parent || *parent < 0) return std::nullopt;
  return static_cast<int>(*parent);
}

base::Result<std::vector<int>> findDescendantProcesses(int pid, const std::string& procDir) {
  auto table = readChildTable(procDir);
  if (!table.ok()) return table.error();
  std::vector<int> out;
  // The starting id counts as seen, so a loop of parent ids can neither list it nor walk it again.
  std::set<int> seen = {pid};
  std::deque<int> queue;
  auto enqueueChildren = [&](int parent) {
    auto it = table->find(parent);
    if (it != table->end()) queue.insert(queue.end(), it->second.begin(), it->second.end());
  };
  enqueueChildren(pid);
  while (!queue.empty()) {
    const int next = queue.front();
    queue.pop_front();
    if (!seen.insert(next).second) continue;
    out.push_back(next);
    enqueueChildren(next);
  }
  return out;
}

base::Result<bool> emptyProcessWorkingSet(int pid) {
  if (pid != static_cast<int>(::getpid())) return false;
  (void)malloc_trim(0);
  // What malloc_trim returns is dropped: finding nothing to release still counts as trimmed.
  return true;
}

base::Status trimResult(const std::vector<TrimOutcome>& outcomes) {
  std::vector<std::string> failures;
  for (const TrimOutcome& o : outcomes) {
    // One success outweighs every error, whether it came before or after.
    if (o.trimmed) return base::okStatus();
    if (o.error) failures.push_back(o.error->text());
  }
  if (failures.empty()) return base::okStatus();
  return base::Error(base::join(failures, "\n"));
}

base::Status OptimizeProcessMemory(const std::string& procDir) {
  const int self = static_cast<int>(::getpid());
  auto descendants = findDescendantProcesses(self, procDir);
  if (!descendants.ok()) return descendants.error();
  std::vector<TrimOutcome> outcomes;
  // The own id goes first and is always trimmed, so a failure of the walk is the only error that
  // reaches the caller.
  descendants->insert(descendants->begin(), self);
  for (int pid : *descendants) {
    auto trimmed = emptyProcessWorkingSet(pid);
    outcomes.push_back(trimmed.ok() ? TrimOutcome{*trimmed, std::nullopt} : TrimOutcome{false, trimmed.error()});
  }
  return trimResult(outcomes);
}

}  // namespace vellomar::platform
