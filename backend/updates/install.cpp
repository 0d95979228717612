/*
 * Takes an installer package from a path to the desktop's own installer. One function turns the
 * path into a canonical one inside the update folder, one asks GIO whether an application handles
 * the package's type, and one walks the process folder for running copies of the program. Their
 * ids go to the last function, which spawns a shell script that outlives the program, ends those
 * copies and opens the package. The functions share no state, so the caller passes results from
 * one to the next.
 */
#include "updates/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

#include "base/files.h"
#include "base/runtime_folder.h"
#include "base/text.h"

extern char** environ;

namespace vellomar::updates {

namespace fs = std::filesystem;

namespace {

// The arguments: $0 name, then pkg exe first rounds termRounds pid...
constexpr const char* kHandOverScript = R"sh(pkg=$1; exe=$2; first=$3; rounds=$4; termRounds=$5; shift 5
sleep "$first"; r=0
while [ "$r" -lt "$rounds" ]; do
  alive=0
  for p in "$@"; do
    kill -0 "$p" 2>/dev/null || continue
    e=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
    [ "$e" = "$exe" ] || [ "$e" = "$exe (deleted)" ] || continue
    alive=1
    if [ "$r" -lt "$termRounds" ]; then kill -TERM "$p"; else kill -KILL "$p"; fi 2>/dev/null
  done
  [ "$alive" = 0 ] && break
  sleep 0.25; r=$((r + 1))
done
exec gio open "$pkg"
)sh";

// readlink adds no terminating null, so the returned count sets the length. A failure gives an
// empty string, which matches no real executable path.
std::string readLink(const std::string& path) {
  std::string buf(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0) return {};
  buf.resize(static_cast<std::size_t>(n));
  return buf;
}

// Linux adds this suffix to /proc/<pid>/exe once the running file has been unlinked, as happens
// when an upgrade replaces it.
std::string withoutDeleted(std::string path) {
  constexpr std::string_view kDeleted = " (deleted)";
  if (base::endsWith(path, kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// The pointers lead into the strings of values, which must stay alive and unchanged while the
// result is used. The null at the end closes the argument list.
std::vector<char*> pointers(std::vector<std::string>& values) {
  std::vector<char*> out;
  for (auto& v : values) out.push_back(v.data());
  out.push_back(nullptr);
  return out;
}

// The runtime folder of a process, from the environment it started with.
std::string runtimeFolderOf(const std::string& procEntry) {
  auto environ = base::readFile(procEntry + "/environ", 1 << 20);
  if (!environ.ok()) return {};
  std::map<std::string, std::string> vars;
  std::string_view rest = *environ;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    if (const std::size_t eq = entry.find('='); eq != std::string_view::npos) {
      vars.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    // A last entry without a null byte ends here; otherwise end + 1 would wrap to 0, nothing would
    // be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return base::runtimeDirPath(base::fixedEnv(std::move(vars)));
}

}  // namespace

base::Result<std::string> validateAppUpdateInstallerPath(std::string_view path, std::string_view folder) {
  const std::string trimmed = base::trim(path);
  if (trimmed.empty()) return base::Error("installer path is required");
  std::error_code ec;
  // Both paths are resolved through symlinks first, because the comparison below is purely
  // lexical.
  const fs::path dir = fs::weakly_canonical(fs::absolute(fs::path(std::string(folder)), ec), ec);
  if (ec) return base::Error(ec.message());
  const fs::path file = fs::weakly_canonical(fs::absolute(fs::path(trimmed), ec), ec);
  if (ec) return base::Error(ec.message());
  const fs::path rel = file.lexically_relative(dir);
  // For the folder /u, /u/a.deb gives "a.deb", /u gives "." and /x.deb gives "../x.deb". Comparing
  // the whole first component lets a file named "..x.deb" pass.
  if (rel.empty() || rel == "." || rel.is_absolute() || *rel.begin() == "..") {
    return base::Error("installer path is outside update directory");
  }
  if (!base::endsWith(base::asciiLower(file.string()), ".deb")) return base::Error("installer must be a deb package");
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return base::Error::fromErrno(errno);
  return file.string();
}

base::Status checkPackageInstallerRegistered(const std::string& path) {
  unsigned char head[4096];
  gsize n = 0;
  // A file that cannot be read leaves n at 0, and the type is then guessed from the name alone.
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    const ssize_t got = ::read(fd, head, sizeof head);
    n = got > 0 ? static_cast<gsize>(got) : 0;
    ::close(fd);
  }
  gboolean uncertain = FALSE;
  std::unique_ptr<gchar, decltype(&g_free)> type(g_content_type_guess(path.c_str(), head, n, &uncertain), g_free);
  const std::string typeName = type ? type.get() : "";
  GAppInfo* app = type ? g_app_info_get_default_for_type(type.get(), FALSE) : nullptr;
  if (app == nullptr) return base::Error("no package installer registered for " + typeName);
  g_object_unref(app);
  return {};
}


std::vector<pid_t> listOwnProcesses(const std::string& exe, uid_t uid, const std::string& runtimeFolder,
                                    const std::string& procRoot) {
  std::vector<pid_t> pids;
  struct CloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(procRoot.c_str()));
  if (!dir) return pids;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    const auto pid = base::parseInt64Strict(name);
    if (!pid || *pid <= 0 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string entryPath = procRoot + "/" + name;
    struct stat st {};
    // A process may end during the walk; its entry then fails one of these lookups and is skipped.
    // The calling process is not left out of the list.
    if (::stat(entryPath.c_str(), &st) != 0 || st.st_uid != uid) continue;
    if (withoutDeleted(readLink(entryPath + "/exe")) != exe) continue;
    if (runtimeFolderOf(entryPath) != runtimeFolder) continue;
    pids.push_back(static_cast<pid_t>(*pid));
  }
  return pids;
}

// With the default timings the script waits 0.9 s, sends SIGTERM for 8 rounds, about 2 s, and
// SIGKILL after that. It checks each id's executable again in every round, since an id may have
// been reused, and opens the package even if a process survives all rounds.
base::Result<pid_t> launchAppUpdateInstallerAfterExit(const std::string& package, const std::string& exe,
                                                      const std::vector<pid_t>& pids,
                                                      const HandOverTimings& timings) {
  std::vector<std::string> argv{"sh",
                                "-c",
                                kHandOverScript,
                                "vellomar-update",
                                package,
                                exe,
                                timings.firstWait,
                                base::formatInt(timings.rounds),
                                base::formatInt(timings.termRounds)};
  for (const pid_t p : pids) argv.push_back(base::formatInt(p));

  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attr);
  ::posix_spawn_file_actions_init(&actions);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // These calls return an error number and do not set errno. The first failure stays in rc and
  // skips the later steps.
  int rc = ::posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &all);
  // Blocked and ignored signals would pass to the script, so both are reset. The new session
  // detaches it from the program's terminal.
  if (rc == 0) rc = ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  for (int fd = 0; rc == 0 && fd <= 2; ++fd) {
    rc = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  if (rc == 0) {
    auto argvp = pointers(argv);
    rc = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argvp.data(), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  if (rc != 0) return base::Error::wrap("start installer hand-over: %w", base::Error::fromErrno(rc));
  return pid;
}

}  // namespace vellomar::updates
