/*
 * Reads /proc to find this process's direct children that run the WebKit web process, and to
 * measure the resident memory of one process. A process can end between the directory listing and
 * the read of its files, so a failed read counts as no match or as no value rather than as an
 * error.
 */
#include "windowshell/web_process_memory.h"

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "base/files.h"
#include "base/text.h"

namespace vellomar::windowshell {

namespace {

constexpr std::string_view kWebProcessName = "WebKitWebProcess";

// The parent and the name (comm, which the kernel cuts to 15 bytes) of a
// process, from /proc/<pid>/stat: "pid (comm) state ppid ...".
bool isWebProcessChild(const std::string& pid, pid_t parent) {
  auto stat = base::readFile("/proc/" + pid + "/stat", 4096);
  if (!stat) return false;
  const std::string_view text = *stat;
  const std::size_t open = text.find('(');
  // The last ')' ends the name, since a name may itself contain parentheses or spaces; splitting
  // the line on spaces from its start could misplace the parent field.
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
  const std::string_view comm = text.substr(open + 1, close - open - 1);
  // The full name has 16 characters, so the kernel shows it as "WebKitWebProces"; both forms are
  // accepted.
  if (comm != kWebProcessName && comm != kWebProcessName.substr(0, 15)) return false;
  // After the name: " <state> <ppid> ...".
  std::string_view rest = base::trimView(text.substr(close + 1));
  // For "S 4210 4210 ..." this skips the state "S" and leaves 4210 as the parent to compare.
  const std::size_t afterState = rest.find(' ');
  if (afterState == std::string_view::npos) return false;
  rest = base::trimView(rest.substr(afterState));
  auto ppid = base::parseInt64Strict(rest.substr(0, rest.find(' ')));
  return ppid && *ppid == parent;
}

}  // namespace

std::set<pid_t> webProcessChildren() {
  std::set<pid_t> out;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir("/proc"));
  if (!dir) return out;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // Process folders have all-digit names; this passes over "self", "meminfo" and the like.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!isWebProcessChild(name, self)) continue;
    if (auto pid = base::parseInt64Strict(name)) out.insert(static_cast<pid_t>(*pid));
  }
  return out;
}

std::optional<std::int64_t> residentBytes(pid_t pid) {
  auto statm = base::readFile("/proc/" + base::formatInt(pid) + "/statm", 4096);
  if (!statm) return std::nullopt;
  // "size resident shared ..." in pages.
  const std::string_view text = *statm;
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(first + 1);
  auto pages = base::parseInt64Strict(rest.substr(0, rest.find(' ')));
  if (!pages) return std::nullopt;
  // The kernel counts pages: with 4096-byte pages, 25600 resident pages give 104857600 bytes.
  return *pages * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace vellomar::windowshell
