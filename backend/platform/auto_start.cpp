/*
 * Turns start at sign-in on and off by writing or deleting one .desktop file, and reads the state
 * back from that same file. Both methods derive the file name from the value name and the folder
 * from env_, so calls with the same name meet at one path. Nothing is cached between calls: a
 * query reads the disk again, so an entry edited or deleted by another program counts at once.
 * Writing goes through autoStartEntryText, which takes its Exec value from desktopExecForPath and
 * fails when that does.
 */
#include "platform/auto_start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/folders.h"
#include "base/text.h"
#include "xdg/desktop_entry.h"
#include "xdg/key_file.h"

namespace vellomar::platform {
namespace {

base::Result<std::string> autoStartDir(const base::EnvLookup& env) {
  auto config = base::userConfigDir(env);
  if (!config.ok()) return config.error();
  return base::joinPath(*config, "autostart");
}

// The entry's file: the value name in lower case; it must stay one plain
// file name.
base::Result<std::string> entryName(const std::string& valueName) {
  const std::string name = base::asciiLower(base::trim(valueName));
  // Tests the trimmed name, so " .. " is refused too. A slash would lead out of the autostart
  // folder, and a NUL would cut the path short where c_str() hands it to a system call.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return base::Error("invalid auto-start name " + base::quote(valueName));
  }
  return name + ".desktop";
}

// An absent key is neither false nor true here, so a missing Hidden or X-GNOME-Autostart-enabled
// leaves the entry on.
bool falseValue(const std::optional<std::string>& v) { return v && base::asciiLower(base::trim(*v)) == "false"; }
bool trueValue(const std::optional<std::string>& v) { return v && base::asciiLower(base::trim(*v)) == "true"; }

}  // namespace

base::Result<std::string> desktopExecForPath(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    // '%' starts a field code in an Exec value, and a line break would end the key's line. The
    // cast keeps UTF-8 bytes above 0x7f from turning negative where char is signed and being
    // refused as control characters.
    if (c == '%' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Error("the executable path cannot be written into an autostart entry");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // A second pass, because a reader first undoes the string escapes and then the quoting. For /a$b
  // the first pass gives "/a\$b" and this one "/a\\$b"; a backslash in the path ends up as four.
  std::string escaped;
  for (const char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

base::Result<std::string> autoStartEntryText(const std::string& valueName, const std::string& executablePath) {
  auto exec = desktopExecForPath(executablePath);
  if (!exec.ok()) return exec.error();
  std::string name;
  for (const char c : valueName) {
    // Control characters are dropped rather than refused, so a line break in the name cannot start
    // a new key line.
    if (static_cast<unsigned char>(c) >= 0x20) name += c;
  }
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + *exec +
         "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

base::Result<bool> XdgAutoStart::IsAutoStartEnabled(const std::string& valueName) {
  auto file = entryName(valueName);
  if (!file.ok()) return base::Error::wrap("open run registry key: %w", file.error());
  auto dir = autoStartDir(env_);
  if (!dir.ok()) return base::Error::wrap("open run registry key: %w", dir.error());
  struct stat st {};
  if (::stat(dir->c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return base::Error::wrap("open run registry key: %w", base::Error::fromErrno(errno));
  }
  if (!S_ISDIR(st.st_mode)) return false;
  auto text = base::readFile(base::joinPath(*dir, *file));
  if (!text.ok()) {
    if (text.error().hasErrno(ENOENT)) return false;
    return base::Error::wrap("read run registry value: %w", text.error());
  }
  const xdg::KeyFile parsed = xdg::parseKeyFile(*text);
  const xdg::KeyFileGroup* entry = parsed.group("Desktop Entry");
  if (entry == nullptr) {
    return base::Error::wrap("read run registry value: %w", base::Error("the entry has no [Desktop Entry] group"));
  }
  const std::optional<std::string> exec = entry->get("Exec");
  // Unescaping comes before trimming, so an Exec of only \s, which stands for a space, counts as
  // blank.
  if (!exec || base::trim(xdg::unescapeDesktopString(*exec)).empty()) return false;
  if (trueValue(entry->get("Hidden")) || falseValue(entry->get("X-GNOME-Autostart-enabled"))) return false;
  return true;
}

base::Status XdgAutoStart::SetAutoStartEnabled(const std::string& valueName, const std::string& executablePath,
                                               bool enabled) {
  auto file = entryName(valueName);
  if (!file.ok()) return base::Error::wrap("open run registry key for write: %w", file.error());
  auto dir = autoStartDir(env_);
  if (!dir.ok()) return base::Error::wrap("open run registry key for write: %w", dir.error());
  const std::string path = base::joinPath(*dir, *file);
  // Handled before the folder is made and the path is looked at, so turning off creates nothing
  // and accepts an empty executablePath.
  if (!enabled) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return base::Error::wrap("delete run registry value: %w", base::Error::fromErrno(errno));
    }
    return base::okStatus();
  }
  base::Status made = base::mkdirAll(*dir, 0755);
  if (!made.ok()) return base::Error::wrap("open run registry key for write: %w", made.error());
  // The text is complete before the file is touched, so a refused path leaves an existing entry as
  // it was.
  auto text = autoStartEntryText(valueName, executablePath);
  if (!text.ok()) return base::Error::wrap("write run registry value: %w", text.error());
  base::Status written = base::writeFileAtomic(path, *text, 0644);
  if (!written.ok()) return base::Error::wrap("write run registry value: %w", written.error());
  return base::okStatus();
}

}  // namespace vellomar::platform
