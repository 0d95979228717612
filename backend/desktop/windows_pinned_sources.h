// The shell's pins as Windows keeps them, as portable code over two ports:
// the Taskband registry values and Windows PowerShell (Get-StartApps and
// Export-StartLayout, JSON with an XML fallback). Linux has neither, so the
// program uses the Linux readers; these are exercised with fakes.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "desktop/ports.h"

namespace vellomar::desktop {

// Raw byte values of the current user's registry.
class RegistryBytesReader {
 public:
  virtual ~RegistryBytesReader() = default;
  // An error when the key does not open; nullopt when the value is missing.
  virtual base::Result<std::optional<std::string>> readBinary(const std::string& key, const std::string& name) = 0;
};

struct CommandRun {
  std::string standardOutput;
  std::string standardError;
  int exitCode = 0;
  bool deadlinePassed = false;  // the runner ended the process at the deadline
};

// Runs a program (hidden, no shell) with extra environment variables and a
// deadline after which the process is ended.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual base::Result<CommandRun> run(const std::vector<std::string>& argv,
                                       const std::map<std::string, std::string>& extraEnv,
                                       std::chrono::milliseconds deadline) = 0;
};

// A PowerShell result; timedOut stands for the fixed time-out error and is
// what callers compare, never the error's text.
template <typename T>
struct PowerShellResult {
  base::Result<T> value;
  bool timedOut = false;
};

inline constexpr const char* kPowerShellTimedOut = "powershell command timed out";

// Fewer than two bytes give ""; an odd last byte is dropped; unpaired
// surrogates become U+FFFD.
std::string decodeUTF16LEString(std::string_view bytes);
// Get-StartApps JSON: an array, or one object for a single application;
// blank output is an error; placeholder names and empty AppIDs are dropped.
base::Result<std::vector<StartAppEntry>> parseStartAppsOutput(std::string_view output);
base::Result<std::vector<StartLayoutPin>> parseStartLayoutJSON(std::string_view text);
base::Result<std::vector<StartLayoutPin>> parseStartLayoutXML(std::string_view text);

class WindowsPinnedShellSources final : public PinnedShellSources {
 public:
  WindowsPinnedShellSources(std::shared_ptr<RegistryBytesReader> registry, std::shared_ptr<CommandRunner> runner,
                            base::EnvLookup env);

  base::Result<std::string> loadTaskbandSearchText() override;
  base::Result<std::vector<StartAppEntry>> loadStartAppEntries() override;
  base::Result<std::vector<StartLayoutPin>> exportStartLayoutPins() override;

  PowerShellResult<std::string> runPowerShell(const std::string& command,
                                              const std::map<std::string, std::string>& extraEnv = {});
  PowerShellResult<std::vector<StartLayoutPin>> exportStartLayoutPinsTo(const std::string& extension);

 private:
  std::shared_ptr<RegistryBytesReader> registry_;
  std::shared_ptr<CommandRunner> runner_;
  base::EnvLookup env_;
};

}  // namespace vellomar::desktop
