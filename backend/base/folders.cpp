/*
 * Builds per-user paths from environment variables read through the caller's lookup, falling back
 * to places under $HOME. The user-level lookups create nothing, while the application-level ones
 * add a program subfolder and create it before returning. The runtime folder takes a stricter
 * route: it is made private, then inspected, and an existing one that does not qualify is an
 * error. Failures travel back to the caller inside Result.
 */
#include "base/folders.h"
#include "base/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/text.h"

namespace vellomar::base {

namespace {

Result<std::string> homeDir(const EnvLookup& env) {
  if (auto home = nonEmptyEnv(env, "HOME")) return *home;
  return Error("$HOME is not defined");
}

Result<std::string> xdgDir(const EnvLookup& env, const char* var, const char* fallback) {
  if (auto v = nonEmptyEnv(env, var)) return *v;
  auto home = homeDir(env);
  if (!home) return home.error();
  return joinPath(*home, fallback);
}

// A failed lookup passes through unchanged, so nothing is created unless a path was found.
Result<std::string> ensured(Result<std::string> dir) {
  if (!dir) return dir;
  if (auto st = mkdirAll(*dir, 0755); !st) return st.error();
  return dir;
}

// The DESKTOP entry of $XDG_CONFIG_HOME/user-dirs.dirs, with $HOME expanded.
std::string desktopFromUserDirs(const EnvLookup& env, const std::string& home) {
  auto config = userConfigDir(env);
  if (!config) return "";
  auto text = readFile(joinPath(*config, "user-dirs.dirs"));
  if (!text) return "";
  for (const std::string& line : split(*text, '\n')) {
    const std::string_view l = trimView(line);
    if (!startsWith(l, "XDG_DESKTOP_DIR=")) continue;
    // "XDG_DESKTOP_DIR=" is 16 characters long, so the value starts at index 16.
    std::string v(l.substr(16));
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home "/home/u", "$HOME/Desk" becomes "/home/u/Desk". A value that is still not absolute
    // is skipped, and the search goes on with the later lines.
    if (startsWith(v, "$HOME")) v = home + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return "";
}

}  // namespace

Result<std::string> userConfigDir(const EnvLookup& env) { return xdgDir(env, "XDG_CONFIG_HOME", ".config"); }

Result<std::string> userCacheDir(const EnvLookup& env) { return xdgDir(env, "XDG_CACHE_HOME", ".cache"); }

Result<std::string> userDesktopDir(const EnvLookup& env) {
  if (auto v = nonEmptyEnv(env, "XDG_DESKTOP_DIR")) return *v;
  auto home = homeDir(env);
  if (!home) return home.error();
  if (std::string fromFile = desktopFromUserDirs(env, *home); !fromFile.empty()) return fromFile;
  return joinPath(*home, "Desktop");
}

Result<std::string> appConfigDir(const EnvLookup& env) {
  auto base = userConfigDir(env);
  if (!base) return base.error();
  return ensured(joinPath(*base, "Vellomar"));
}

Result<std::string> appCacheDir(const EnvLookup& env) {
  auto base = userCacheDir(env);
  if (!base) return base.error();
  return ensured(joinPath(*base, "Vellomar"));
}

std::string runtimeDirPath(const EnvLookup& env) {
  if (auto xdg = nonEmptyEnv(env, "XDG_RUNTIME_DIR")) return joinPath(*xdg, "vellomar");
  return "/tmp/vellomar-" + formatInt(static_cast<std::int64_t>(::geteuid()));
}

Result<std::string> runtimeDir(const EnvLookup& env) {
  const std::string dir = runtimeDirPath(env);
  // mkdir makes a single level, so ENOENT means the parent is missing and has to be made first.
  // EEXIST is let through here and in the retry, because the inspection below decides whether the
  // existing entry will do.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno == ENOENT) {
      if (auto st = mkdirAll(dirName(dir), 0700); !st) return st.error();
      if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Error::wrap("create runtime folder " + dir + ": %w", Error::fromErrno(errno));
      }
    } else {
      return Error::wrap("create runtime folder " + dir + ": %w", Error::fromErrno(errno));
    }
  }
  // lstat does not follow a symbolic link, so a link to a folder fails the S_ISDIR test.
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) {
    return Error::wrap("inspect runtime folder " + dir + ": %w", Error::fromErrno(errno));
  }
  // The mask 077 covers the group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves
  // 0.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return Error("runtime folder " + dir + " is not a private folder of this user");
  }
  return dir;
}

}  // namespace vellomar::base
