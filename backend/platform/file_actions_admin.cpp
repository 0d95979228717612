// "Run as administrator": polkit's pkexec, for applications only.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/file_actions_linux.h"
#include "xdg/desktop_entry.h"
#include "xdg/key_file.h"
#include "xdg/virtual_items.h"

namespace vellomar::platform {
namespace {

// Turns an item path into a pkexec argument vector and starts it. adminCommandFor resolves the
// path to a program, which is either a launcher's Exec line, found by application id or by file,
// or one executable file, and then puts pkexec and env with the display variables in front.
// OpenPathAsAdmin hands the vector to the spawn hook and passes failures to reportFailure.
// Failures before the spawn travel as errors that carry a numeric code in their text, which
// shellExecuteCodeOf reads back.
constexpr int kCodeNotFound = 2;
constexpr int kCodeNoAssociation = 31;

// The program and arguments of a launcher of type Application.
base::Result<std::vector<std::string>> launcherCommand(const std::string& path) {
  // Only a missing file gives code 2. A file that exists but cannot be read gives 31, like the
  // later refusals in this function.
  auto text = base::readFile(path);
  if (!text.ok()) return shellExecuteError(text.error().hasErrno(ENOENT) ? kCodeNotFound : kCodeNoAssociation);
  const xdg::KeyFile file = xdg::parseKeyFile(*text);
  const xdg::KeyFileGroup* entry = file.group("Desktop Entry");
  if (entry == nullptr || entry->get("Type").value_or("") != "Application") return shellExecuteError(kCodeNoAssociation);
  auto exec = entry->get("Exec");
  if (!exec) return shellExecuteError(kCodeNoAssociation);
  // The key file's own escapes wrap the Exec quoting, so they are undone before the split. An
  // empty vector is refused here, which lets adminCommandFor call program.front() without a check.
  auto argv = xdg::splitExec(xdg::unescapeDesktopString(*exec));
  if (!argv.ok() || argv->empty()) return shellExecuteError(kCodeNoAssociation);
  return std::move(*argv);
}

}  // namespace

base::Result<std::vector<std::string>> LinuxFileActions::adminCommandFor(const std::string& path) const {
  std::vector<std::string> program;
  if (auto id = xdg::appsFolderId(path)) {
    auto entry = xdg::findApplicationEntry(xdg::applicationDirs(options_.env), *id);
    if (!entry) return shellExecuteError(kCodeNotFound);
    auto cmd = launcherCommand(*entry);
    if (!cmd.ok()) return cmd.error();
    program = std::move(*cmd);
  } else {
    auto target = openTargetFor(path, options_.env);
    if (!target.ok()) return target.error();
    if (target->kind == OpenTarget::Kind::Launcher) {
      auto cmd = launcherCommand(target->value);
      if (!cmd.ok()) return cmd.error();
      program = std::move(*cmd);
    } else {
      // Only an executable file runs; documents, folders, addresses and
      // places have no administrator form.
      if (!base::startsWith(target->value, "file://")) return shellExecuteError(kCodeNoAssociation);
      auto abs = absoluteCleanPath(path);
      struct stat st {};
      // stat follows symbolic links, so a link to an executable regular file is accepted.
      if (!abs.ok() || ::stat(abs->c_str(), &st) != 0) return shellExecuteError(kCodeNotFound);
      if (!S_ISREG(st.st_mode) || ::access(abs->c_str(), X_OK) != 0) return shellExecuteError(kCodeNoAssociation);
      program = {*abs};
    }
  }
  // env would take a program name holding "=" for one more variable.
  if (program.front().find('=') != std::string::npos) return shellExecuteError(kCodeNoAssociation);
  if (::access(options_.pkexecPath.c_str(), X_OK) != 0) return shellExecuteError(kCodeNoAssociation);

  // pkexec clears the environment; a graphical program needs its display.
  std::vector<std::string> argv = {options_.pkexecPath, "env", "--"};
  // A variable without a value is left out. With DISPLAY=:0, no XAUTHORITY and the program
  // /opt/tool, the vector is /usr/bin/pkexec, env, --, DISPLAY=:0, /opt/tool.
  for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
    if (auto value = base::nonEmptyEnv(options_.env, name)) argv.push_back(std::string(name) + "=" + *value);
  }
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

base::Status LinuxFileActions::OpenPathAsAdmin(const std::string& path) {
  FileActionPrompts* prompts = options_.prompts.get();
  auto argv = adminCommandFor(path);
  if (!argv.ok()) {
    const int code = shellExecuteCodeOf(argv.error());
    return reportFailure(prompts, FileActionFailure::Action::Launch, path, OpenFailure{code, reasonOfCode(code), ""});
  }
  // With the default spawner success means only that pkexec was started; its exit status, for
  // instance after a dismissed password dialog, does not come back here.
  base::Status st = options_.spawn(*argv);
  if (!st.ok()) {
    base::log::debug("open as administrator: " + st.error().text());
    // A spawn error has no open code, so it is reported as 0 and its text goes into the message.
    return reportFailure(prompts, FileActionFailure::Action::Launch, path,
                         OpenFailure{0, FileActionFailure::Reason::NotStarted, st.error().text()});
  }
  return base::okStatus();
}

}  // namespace vellomar::platform
