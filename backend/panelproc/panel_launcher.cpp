/*
 * Builds and starts the panel and settings child processes and collects them when they end. A
 * launch resolves the executable, describes the start in a ProcessSpec, spawns it and hands the
 * process id to ChildReaper, whose ticker polls the adopted ids. The ticker and outside callers
 * share the id list and the ended_ flag under mu_. At shutdown endAll asks the children to end,
 * and stop makes a last collection.
 */
#include "panelproc/panel_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/log.h"
#include "base/text.h"

extern char** environ;

namespace vellomar {

namespace {

// "/opt/app/bin/x" gives "/opt/app/bin", "/x" gives "/", and a bare "x" gives ".".
std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The pointers refer to the strings' own buffers, so values must outlive the result and stay
// unchanged. The closing null marks the end of the list for posix_spawn.
std::vector<char*> pointers(std::vector<std::string>& values) {
  std::vector<char*> out;
  out.reserve(values.size() + 1);
  for (auto& v : values) out.push_back(v.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawnattr_init(&attr_);
    ::posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Returns 0 or the first failing call's error code; each later step is skipped once rc is set.
  int prepare(const std::string& workingDir) {
    // Neither the calling thread's blocked signals nor ignored signals
    // carry over into the child.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int rc = ::posix_spawnattr_setsigmask(&attr_, &none);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr_, &all);
    // Without these flags posix_spawn ignores the mask and the default set stored above.
    if (rc == 0) rc = ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The folder change happens in the child, so this process keeps its own working folder.
    if (rc == 0 && !workingDir.empty()) rc = ::posix_spawn_file_actions_addchdir_np(&actions_, workingDir.c_str());
    // Only standard input, output and error are inherited: a descriptor
    // opened without close-on-exec (a lock file, say) must not keep a lock
    // of ours alive in the child.
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return rc;
  }

  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};

}  // namespace

base::Result<pid_t> spawnProcess(const ProcessSpec& spec) {
  if (spec.path.empty() || spec.argv.empty()) return base::Error::fromErrno(EINVAL);
  SpawnSetup setup;
  if (const int rc = setup.prepare(spec.workingDir); rc != 0) return base::Error::fromErrno(rc);
  // Copied because posix_spawn takes non-const character pointers while spec is const.
  std::vector<std::string> argv = spec.argv;
  std::vector<std::string> env = spec.env;
  auto argvp = pointers(argv);
  auto envp = pointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, spec.path.c_str(), &setup.actions_, &setup.attr_, argvp.data(), envp.data());
  // posix_spawn returns its error code instead of setting errno, so rc is what gets converted.
  if (rc != 0) return base::Error::fromErrno(rc);
  return pid;
}

base::Result<std::string> resolveExecutablePath() {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0) return base::Error::wrap("resolve executable path: %w", base::Error::fromErrno(errno));
  // readlink cuts a long path silently, so a result that fills all 4096 bytes may be incomplete
  // and is refused.
  if (static_cast<std::size_t>(n) >= buf.size()) {
    return base::Error::wrap("resolve executable path: %w", base::Error::fromErrno(ENAMETOOLONG));
  }
  buf.resize(static_cast<std::size_t>(n));
  constexpr std::string_view kDeleted = " (deleted)";
  if (buf.size() > kDeleted.size() && buf.ends_with(kDeleted)) buf.resize(buf.size() - kDeleted.size());
  return buf;
}

std::vector<std::string> processEnvironment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

std::vector<std::string> withEnvironmentEntry(std::vector<std::string> env, std::string_view key,
                                              std::string_view value) {
  const std::string prefix = std::string(key) + "=";
  // The prefix includes "=", so for key "A" the entry "A=1" goes but "AB=2" stays.
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  env.push_back(prefix + std::string(value));
  return env;
}

ProcessSpec panelLaunchSpec(const std::string& exe, std::vector<std::string> env, bool serveRequest) {
  if (serveRequest) env = withEnvironmentEntry(std::move(env), kPanelShowRequestEnv, "1");
  return ProcessSpec{exe, {exe, "panel"}, std::move(env), folderOf(exe)};
}

ProcessSpec settingsLaunchSpec(const std::string& exe, std::vector<std::string> env,
                               const std::vector<std::string>& intentArgs) {
  std::vector<std::string> argv{exe, "settings"};
  argv.insert(argv.end(), intentArgs.begin(), intentArgs.end());
  return ProcessSpec{exe, std::move(argv), std::move(env), folderOf(exe)};
}

// ticker_ is the last member declared, so the mutex, the list and the flag exist before the first
// tick can call reapNow.
ChildReaper::ChildReaper(base::Clock& clock, base::Duration period)
    : ticker_(base::startTicker(clock, period, [this] { reapNow(); })) {}

ChildReaper::~ChildReaper() { stop(); }

void ChildReaper::adopt(pid_t pid) {
  // To kill and waitpid, zero and negative ids mean process groups or many processes, so they must
  // never enter the list.
  if (pid <= 0) return;
  std::lock_guard<std::mutex> lock(mu_);
  children_.push_back(pid);
  // Started while the shell was already ending (its start was under way at
  // endAll): asked to end as the others were.
  if (ended_) ::kill(pid, SIGTERM);
}

std::size_t ChildReaper::reapNow() {
  std::lock_guard<std::mutex> lock(mu_);
  std::erase_if(children_, [this](pid_t pid) {
    int status = 0;
    pid_t r;
    do {
      // WNOHANG makes waitpid return 0 for a child that still runs; status then stays 0 and the id
      // is kept.
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Only SIGTERM after endAll counts as asked for; a crash during shutdown, such as SIGSEGV, is
    // still a warning.
    const bool asked = ended_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    if (r == pid && WIFSIGNALED(status) && !asked) {
      base::log::warn("failed to end child process " + base::formatInt(pid) + " cleanly: ended by signal " +
                      base::formatInt(WTERMSIG(status)) + (WCOREDUMP(status) ? " (core dumped)" : ""));
    } else if (r == pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      base::log::warn("failed to end child process " + base::formatInt(pid) + " cleanly: exit status " +
                      base::formatInt(WEXITSTATUS(status)));
    }
    // ECHILD means there is no such child left to wait for, so keeping the id would poll it
    // forever.
    return r == pid || (r < 0 && errno == ECHILD);
  });
  return children_.size();
}

void ChildReaper::endAll() {
  // Runs before ended_ is set, so a child already killed by SIGTERM is still reported. It also has
  // to precede the lock, because reapNow takes mu_ itself.
  reapNow();
  std::lock_guard<std::mutex> lock(mu_);
  ended_ = true;  // a child that SIGTERM ends early (before its own handler) is no failure
  // Not yet reaped, so each id is still our child's.
  for (const pid_t pid : children_) ::kill(pid, SIGTERM);
}

std::size_t ChildReaper::pending() {
  std::lock_guard<std::mutex> lock(mu_);
  return children_.size();
}

void ChildReaper::stop() {
  ticker_.stop();
  // Collects children that ended since the last tick; those still running stay in the list.
  reapNow();
}

PanelProcessLauncher::PanelProcessLauncher(ChildReaper& reaper, Deps deps) : reaper_(reaper), deps_(std::move(deps)) {}

base::Status PanelProcessLauncher::launchPanelWindowWithRequest(bool serveRequest) {
  // Resolved anew for each launch, so a start after an update picks up the path as it is then.
  auto exe = deps_.executable();
  if (!exe.ok()) return exe.error();
  return start(panelLaunchSpec(*exe, deps_.environment(), serveRequest), "start panel process: %w");
}

base::Status PanelProcessLauncher::launchSettingsProcess(const std::vector<std::string>& intentArgs) {
  auto exe = deps_.executable();
  if (!exe.ok()) return exe.error();
  return start(settingsLaunchSpec(*exe, deps_.environment(), intentArgs), "start settings process: %w");
}

base::Status PanelProcessLauncher::start(const ProcessSpec& spec, std::string_view failureFormat) {
  auto pid = deps_.spawn(spec);
  if (!pid.ok()) return base::Error::wrap(failureFormat, pid.error());
  // Adopted only after a successful spawn, so a failed start leaves nothing for the reaper to
  // track.
  reaper_.adopt(*pid);
  return {};
}

}  // namespace vellomar
