// Starting the panel and settings processes of our own executable: an
// argument vector (never a shell), the executable's folder as working
// folder, a chosen environment, only the standard descriptors inherited and
// the signal mask and dispositions reset. Every child is handed to a reaper
// that collects it when it ends, so a surplus panel that exits at once at
// its single-instance mutex leaves no zombie behind.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/task.h"

namespace vellomar {

inline constexpr std::string_view kPanelShowRequestEnv = "VELLOMAR_PANEL_SHOW_REQUEST";

struct ProcessSpec {
  std::string path;               // the executable
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // "KEY=value" entries
  std::string workingDir;         // empty: the caller's
};

// Starts the process and returns its id; the error is the system's
// (posix_spawn reports exec and chdir failures as well).
base::Result<pid_t> spawnProcess(const ProcessSpec& spec);

// The running executable ("resolve executable path: %w"). After an update
// replaced the file, the kernel's " (deleted)" suffix is dropped so the new
// file is started.
base::Result<std::string> resolveExecutablePath();
// This process's environment as "KEY=value" entries.
std::vector<std::string> processEnvironment();
// The entries with every entry of key replaced by one "key=value" at the end.
std::vector<std::string> withEnvironmentEntry(std::vector<std::string> env, std::string_view key,
                                              std::string_view value);

// {exe, "panel"} in the executable's folder; with serveRequest the child's
// environment carries VELLOMAR_PANEL_SHOW_REQUEST=1.
ProcessSpec panelLaunchSpec(const std::string& exe, std::vector<std::string> env, bool serveRequest);
// {exe, "settings", intentArgs...} in the executable's folder.
ProcessSpec settingsLaunchSpec(const std::string& exe, std::vector<std::string> env,
                               const std::vector<std::string>& intentArgs);

// Collects the children it is given. It waits only for those ids (never for
// any child), so children of GLib or of other parts of the process are left
// to their owners; it polls without blocking on its own ticker, so it stops
// at once.
class ChildReaper {
 public:
  explicit ChildReaper(base::Clock& clock, base::Duration period = std::chrono::milliseconds(500));
  ~ChildReaper();  // stops; children still running are left to the system
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // After endAll the child is asked to end at once.
  void adopt(pid_t pid);
  // Collects the children that have ended (one that crashed or failed is a
  // warning); returns how many still run.
  std::size_t reapNow();
  // Asks every child that still runs to end (SIGTERM: its own quit) and
  // collects those that have ended. The shell's shutdown: a panel started
  // a moment ago may not listen for the quit request yet.
  void endAll();
  std::size_t pending();
  void stop();

 private:
  std::mutex mu_;
  std::vector<pid_t> children_;
  bool ended_ = false;  // endAll asked them to end
  base::Task ticker_;
};

// launchPanelWindowWithRequest and the settings start. The executable, the
// environment and the spawn are injectable for tests.
class PanelProcessLauncher {
 public:
  struct Deps {
    std::function<base::Result<std::string>()> executable = resolveExecutablePath;
    std::function<std::vector<std::string>()> environment = processEnvironment;
    std::function<base::Result<pid_t>(const ProcessSpec&)> spawn = spawnProcess;
  };
  PanelProcessLauncher(ChildReaper& reaper, Deps deps);
  explicit PanelProcessLauncher(ChildReaper& reaper) : PanelProcessLauncher(reaper, Deps{}) {}

  // "resolve executable path: %w", "start panel process: %w".
  base::Status launchPanelWindowWithRequest(bool serveRequest);
  // "resolve executable path: %w", "start settings process: %w". The caller
  // writes the launch intent's slot before.
  base::Status launchSettingsProcess(const std::vector<std::string>& intentArgs);

 private:
  base::Status start(const ProcessSpec& spec, std::string_view failureFormat);

  ChildReaper& reaper_;
  Deps deps_;
};

}  // namespace vellomar
