// FileActions on a Linux desktop: GIO's default applications and
// launchers, polkit's pkexec for "run as administrator", the file
// manager's FileManager1 interface on the session bus, the freedesktop
// trash and an X11 clipboard paste.
//
// GLib reads the XDG folders once, at the first call that needs them, so a
// process keeps the application and trash folders it started with.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "platform/file_actions.h"

namespace vellomar::platform {

// Starts a program from an argument vector without waiting for it.
using Spawner = std::function<base::Status(const std::vector<std::string>& argv)>;
// The paste once the path is known to exist (absolute and clean).
using FilePasteHook = std::function<base::Status(const std::string& absolutePath)>;

struct LinuxFileActionsOptions {
  // DISPLAY and XAUTHORITY for pkexec; HOME and the XDG folders for
  // application ids.
  base::EnvLookup env = base::processEnv();
  std::string pkexecPath = "/usr/bin/pkexec";
  // Empty: g_spawn_async (double-forked, nothing left to reap).
  Spawner spawn;
  // Empty: the X11 paste on $DISPLAY, connected at the first paste.
  FilePasteHook paste;
};

class LinuxFileActions : public FileActions {
 public:
  explicit LinuxFileActions(LinuxFileActionsOptions options = {});
  ~LinuxFileActions() override;

  base::Status OpenPath(const std::string& path) override;
  base::Status OpenPathAsAdmin(const std::string& path) override;
  base::Status RevealPath(const std::string& path) override;
  base::Status MoveToRecycleBin(const std::string& path) override;
  base::Status PasteFileAtCursor(const std::string& path) override;

  // The pkexec argument vector for a path, or the open failure (code 31
  // for anything that is not an application).
  base::Result<std::vector<std::string>> adminCommandFor(const std::string& path) const;

 private:
  LinuxFileActionsOptions options_;
  struct Paster;
  std::unique_ptr<Paster> paster_;
};

// "ShellExecuteW failed with code %d".
base::Error shellExecuteError(int code);
// The code for a GIO error (domain, code): 2 not found, 5 permission
// denied, 31 not supported (no application), 0 anything else.
int shellExecuteCode(std::uint32_t domain, int code);

// What an item path opens as.
struct OpenTarget {
  enum class Kind { Uri, Launcher, AppId };
  Kind kind = Kind::Uri;
  std::string value;  // the URI, the launcher's path or the application id
};
// http and https addresses as given, built-in desktop icons as their place,
// "shell:AppsFolder\<id>" as the id, "*.desktop" files as launchers, other
// paths (made absolute) as file:// URIs. A failure is the open error.
base::Result<OpenTarget> openTargetFor(const std::string& path, const base::EnvLookup& env);

// The path made absolute against the working folder and cleaned lexically
// ("." and ".." resolved, no doubled or trailing "/").
base::Result<std::string> absoluteCleanPath(std::string_view path);

}  // namespace vellomar::platform
