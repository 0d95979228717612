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
  // The chooser and the message windows; null: nothing is shown.
  std::shared_ptr<FileActionPrompts> prompts;
};

// How an open failed: the code of its error ("ShellExecuteW failed with
// code %d") and what the user is told; `cancelled` when the user closed the
// "Open With" chooser (nothing more is shown).
struct OpenFailure {
  int code = 0;
  FileActionFailure::Reason reason = FileActionFailure::Reason::Other;
  std::string detail;
  bool cancelled = false;
};
// Nothing: it opened.
using OpenOutcome = std::optional<OpenFailure>;
struct OpenAttempt {
  FileActionFailure::Action action = FileActionFailure::Action::Open;
  OpenOutcome outcome;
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

 protected:
  // The reveal's fallback: the folder in the desktop's default application
  // for folders, without the chooser (the user asked for the file manager).
  virtual OpenOutcome openContainingFolder(const std::string& folder);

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

// Opens the item (OpenPath without a message); with a chooser, a file that
// no application handles is offered to the user's choice of application.
OpenAttempt openItem(const std::string& path, const base::EnvLookup& env, FileActionPrompts* chooser);
// The open error of a failure, shown to the user first (when there are
// prompts and the user did not cancel); success without a failure.
base::Status reportFailure(FileActionPrompts* prompts, FileActionFailure::Action action, const std::string& path,
                           const OpenOutcome& outcome);
// The user's reason for a code; the code of an open error (0 for another).
FileActionFailure::Reason reasonOfCode(int code);
int shellExecuteCodeOf(const base::Error& error);

// The path made absolute against the working folder and cleaned lexically
// ("." and ".." resolved, no doubled or trailing "/").
base::Result<std::string> absoluteCleanPath(std::string_view path);

}  // namespace vellomar::platform
