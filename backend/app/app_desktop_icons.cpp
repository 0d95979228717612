/*
 * Hides and shows the desktop's icons through the command-line tools of Xfce, MATE and Cinnamon,
 * and notes in a small JSON file what to go back to. toggle() asks hidden() and then calls show()
 * or hide(), which look up the desktop's setting and read or write it through the command runner.
 * Without a known desktop or a working tool, the file alone holds the state. hide() writes the
 * note before it changes the desktop and show() clears it afterwards, so a failure in between does
 * not lose the earlier value. Nothing is cached between calls.
 */
#include "app/app_desktop_icons.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "base/files.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/text.h"

namespace vellomar {

// Returns whether the icons are visible after the call. If the present state cannot be read, it
// stops before anything is changed.
base::Result<bool> DesktopIconsController::toggle() {
  auto now = hidden();
  if (!now) return now.error();
  const bool visible = now.value();  // hidden now: shown after the toggle
  if (auto done = visible ? show() : hide(); !done) return done.error();
  return visible;
}

// ---- running a desktop's tool --------------------------------------------------

namespace {

// One limit for the whole output of a tool, counted from its start and not from each read.
constexpr std::chrono::milliseconds kToolTimeout{5000};

// The variables a desktop's tool needs to find its settings.
const char* const kToolEnvironment[] = {
    "PATH",           "HOME",          "USER",           "LANG",
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS",  "XDG_RUNTIME_DIR",
    "XDG_CONFIG_DIRS", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "GSETTINGS_BACKEND",
    "GSETTINGS_SCHEMA_DIR",
};

// A name with a slash is returned unchecked, so a wrong path shows up only as a spawn error.
// Otherwise the first executable match in list order wins. Empty entries, which a shell reads as
// the current folder, are skipped.
std::optional<std::string> findProgram(const std::string& name, const std::string& pathList) {
  if (name.find('/') != std::string::npos) return name;
  for (const std::string& dir : base::split(pathList, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = base::joinPath(dir, name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Owns both ends, with -1 for one that is not open. closeEnd() resets the number so that the
// destructor cannot close it again, when it might already belong to another file.
struct Pipe {
  int fd[2] = {-1, -1};
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void closeEnd(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// Runs the tool without a shell, so arguments need no quoting, and returns its standard output if
// it exits with 0. Any other end becomes an error that carries the trimmed standard error text.
// The child sees only the variables listed in kToolEnvironment.
base::Result<std::string> runProgram(const base::EnvLookup& env, const std::vector<std::string>& argv) {
  if (argv.empty()) return base::Error("run desktop tool: no program");
  const std::string pathList = base::nonEmptyEnv(env, "PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  const std::optional<std::string> program = findProgram(argv[0], pathList);
  if (!program) return base::Error(argv[0] + ": executable file not found in $PATH");

  std::vector<std::string> envStrings;
  for (const char* name : kToolEnvironment) {
    if (auto v = env(name)) envStrings.push_back(std::string(name) + "=" + *v);
  }
  std::vector<char*> envp;
  // The pointers lead into the strings themselves, so they are taken only once envStrings is
  // complete; a later push_back could move the strings and leave them dangling.
  for (std::string& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  Pipe out, err;
  // Close-on-exec keeps the pipes' own descriptors out of the child. The copies made by dup2 below
  // lose that flag and stay open as its outputs.
  if (::pipe2(out.fd, O_CLOEXEC) != 0 || ::pipe2(err.fd, O_CLOEXEC) != 0) {
    return base::Error::wrap("run " + argv[0] + ": %w", base::Error::fromErrno(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that reads its input gets end of file at once, instead of waiting on this program's
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, as a read reports end of file only when no writer is
  // left. Otherwise the loop below would run into the timeout every time.
  out.closeEnd(1);
  err.closeEnd(1);
  // posix_spawn returns the error number and does not report it through errno.
  if (spawned != 0) return base::Error::wrap("run " + argv[0] + ": %w", base::Error::fromErrno(spawned));

  std::string stdoutText, stderrText;
  const auto deadline = std::chrono::steady_clock::now() + kToolTimeout;
  bool timedOut = false;
  // Both pipes are drained together. Reading one to its end first could hang, with the tool
  // blocked on the other pipe once that is full.
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    // poll skips negative descriptors and leaves their revents at 0, so a closed pipe can keep its
    // place and index i still tells the two apart.
    pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
    const int n = ::poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      // A hang-up without data also leads here: read then gives 0 and the end is closed. An
      // interrupted read leaves it open for the next round.
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (i == 0 ? stdoutText : stderrText).append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (i == 0 ? out : err).closeEnd(0);
      }
    }
  }
  // Killed before the wait, which would otherwise last as long as the stuck tool. The wait is
  // needed in this case too, so that no zombie process stays behind.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the exit status, which would report only our own SIGKILL as 137.
  if (timedOut) return base::Error(argv[0] + " did not answer in time");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string why = base::trim(stderrText);
    // Follows the shell's convention for signals, e.g. SIGTERM (15) gives 143.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return base::Error(argv[0] + " exited with status " + std::to_string(code) + (why.empty() ? "" : ": " + why));
  }
  return stdoutText;
}

}  // namespace

// The runner keeps its own copy of the lookup, so it does not depend on the caller's object
// staying alive.
CommandRunner programRunner(base::EnvLookup env) {
  return [env = std::move(env)](const std::vector<std::string>& argv) { return runProgram(env, argv); };
}

// The variable may hold several names split by colons. They are compared trimmed and in lower
// case, and the first known one wins, e.g. "X-Cinnamon" matches "x-cinnamon". Each write command
// stops just short of the value, which writeNative appends.
std::optional<NativeIconSetting> knownDesktopIconSetting(const base::EnvLookup& env) {
  const std::optional<std::string> current = base::nonEmptyEnv(env, "XDG_CURRENT_DESKTOP");
  if (!current) return std::nullopt;
  for (const std::string& part : base::split(*current, ':')) {
    const std::string name = base::asciiLower(base::trim(part));
    if (name == "xfce") {
      return NativeIconSetting{"xfce",
                               {"xfconf-query", "-c", "xfce4-desktop", "-p", "/desktop-icons/style"},
                               {"xfconf-query", "-c", "xfce4-desktop", "-p", "/desktop-icons/style", "-n", "-t",
                                "int", "-s"},
                               "0",
                               "2"};
    }
    if (name == "mate") {
      return NativeIconSetting{"mate",
                               {"gsettings", "get", "org.mate.background", "show-desktop-icons"},
                               {"gsettings", "set", "org.mate.background", "show-desktop-icons"},
                               "false",
                               "true"};
    }
    if (name == "x-cinnamon" || name == "cinnamon") {
      return NativeIconSetting{"cinnamon",
                               {"gsettings", "get", "org.nemo.desktop", "show-desktop-icons"},
                               {"gsettings", "set", "org.nemo.desktop", "show-desktop-icons"},
                               "false",
                               "true"};
    }
  }
  return std::nullopt;
}

// ---- the layer -------------------------------------------------------------------

StateFileDesktopIcons::StateFileDesktopIcons(base::EnvLookup env, CommandRunner run)
    : env_(std::move(env)), run_(run ? std::move(run) : programRunner(env_)) {}

// Worked out anew on each call, and fails if the config folder cannot be determined.
base::Result<std::string> StateFileDesktopIcons::path() const {
  auto dir = base::appConfigDir(env_);
  if (!dir) return dir.error();
  return base::joinPath(dir.value(), "desktop-icons.json");
}

// An unknown desktop and a failing tool give the same empty result, on which the callers fall back
// to the file. The trim matters: the tool's answer ends in a newline, and "false\n" would not
// equal "false".
std::optional<StateFileDesktopIcons::Native> StateFileDesktopIcons::native() {
  std::optional<NativeIconSetting> setting = knownDesktopIconSetting(env_);
  if (!setting) return std::nullopt;
  auto value = run_(setting->readArgv);
  if (!value) return std::nullopt;  // the tool or the schema is not there
  return Native{*setting, base::trim(value.value())};
}

// For MATE and the value "false" this runs: gsettings set org.mate.background show-desktop-icons
// false.
base::Status StateFileDesktopIcons::writeNative(const NativeIconSetting& setting, const std::string& value) {
  std::vector<std::string> argv = setting.writeArgv;
  argv.push_back(value);
  if (auto done = run_(argv); !done) {
    return base::Error::wrap("set " + setting.desktop + " desktop icons: %w", done.error());
  }
  return {};
}

// Only a missing file counts as the default state. An unreadable or malformed one is an error, so
// hide() and show() stop before they overwrite it. Absent fields keep their defaults, and a
// baseline that is not an object is treated as none.
base::Result<StateFileDesktopIcons::FileState> StateFileDesktopIcons::readState() {
  auto p = path();
  if (!p) return p.error();
  FileState state;
  auto text = base::readFile(p.value(), base::kSmallFileLimit);
  if (!text) {
    if (text.error().hasErrno(ENOENT)) return state;  // never hidden by us
    return text.error();
  }
  auto node = base::json::parse(text.value());
  if (!node) return base::Error::wrap("read desktop icon state: %w", node.error());
  base::json::Decoder d;
  if (const base::json::Node* h = node->find("hidden")) base::json::decode(d, *h, state.hidden);
  if (const base::json::Node* b = node->find("baseline"); b != nullptr && b->isObject()) {
    Baseline baseline;
    if (const base::json::Node* v = b->find("visible")) base::json::decode(d, *v, baseline.visible);
    if (const base::json::Node* v = b->find("desktop")) base::json::decode(d, *v, baseline.desktop);
    if (const base::json::Node* v = b->find("value")) base::json::decode(d, *v, baseline.value);
    state.baseline = baseline;
  }
  // Decoding errors from all the fields above gather in the decoder and are checked once here.
  if (!d.ok()) return base::Error::wrap("read desktop icon state: %w", *d.error());
  return state;
}

// Replaces the whole file, so a state without a baseline also removes an older one. The folder is
// made first, since it may not exist yet at the first hide.
base::Status StateFileDesktopIcons::writeState(const FileState& state) {
  auto p = path();
  if (!p) return p.error();
  if (auto made = base::mkdirAll(base::dirName(p.value()), 0700); !made) return made;
  base::json::Ordered doc;
  doc["hidden"] = state.hidden;
  if (state.baseline) {
    base::json::Ordered b;
    b["visible"] = state.baseline->visible;
    b["desktop"] = state.baseline->desktop;
    b["value"] = state.baseline->value;
    doc["baseline"] = b;
  }
  return base::writeFileAtomic(p.value(), base::json::encode(doc, -1), 0644);
}

// The desktop's own answer goes before the file, because the user can change the setting without
// this program.
base::Result<bool> StateFileDesktopIcons::hidden() {
  if (std::optional<Native> n = native()) return n->value == n->setting.hiddenValue;
  auto state = readState();
  if (!state) return state.error();
  return state->hidden;
}

// Asks the file alone. Icons that were already hidden when hide() first ran are noted without a
// baseline, and then this is false.
base::Result<bool> StateFileDesktopIcons::hiddenByProgram() {
  auto state = readState();
  if (!state) return state.error();
  return state->hidden && state->baseline.has_value() && state->baseline->visible;
}

// With Xfce at style 1 the file gets hidden and the baseline {true, "xfce", "1"}, then the style
// is set to 0. A second hide reads 0, finds the icons hidden and carries that baseline over; a
// fresh one would lose the 1.
base::Status StateFileDesktopIcons::hide() {
  auto before = readState();
  if (!before) return before.error();
  std::optional<Native> n = native();
  const bool visibleNow = n ? n->value != n->setting.hiddenValue : !before->hidden;
  FileState next;
  next.hidden = true;
  if (visibleNow) {
    // We are the ones hiding them: note what to go back to before the
    // desktop changes, so that a crash in between still finds the note.
    next.baseline = Baseline{true, n ? n->setting.desktop : "", n ? n->value : ""};
  } else if (before->baseline) {
    next.baseline = before->baseline;  // hidden by an earlier hide of ours
  }
  if (auto written = writeState(next); !written) return written;
  if (n) {
    // If the desktop refuses, the earlier file content is put back, so the note does not claim a
    // hide that never took place. The tool's error is the one returned, even if this write fails
    // too.
    if (auto done = writeNative(n->setting, n->setting.hiddenValue); !done) {
      (void)writeState(before.value());  // the desktop is as it was
      return done;
    }
  }
  return {};
}

base::Status StateFileDesktopIcons::show() {
  auto before = readState();
  if (!before) return before.error();
  // Shown icons are left as they are (the user may have picked another
  // visible style meanwhile); hidden ones go back to the value noted before
  // our hide, else to the desktop's usual one.
  if (std::optional<Native> n = native(); n && n->value == n->setting.hiddenValue) {
    std::string value = n->setting.shownValue;
    const std::optional<Baseline>& b = before->baseline;
    // The noted value is used only on the desktop it came from, as Xfce's "1" means nothing to
    // MATE. It is empty if the hide was done without a desktop tool.
    if (b && b->visible && b->desktop == n->setting.desktop && !b->value.empty() &&
        b->value != n->setting.hiddenValue) {
      value = b->value;  // e.g. Xfce's style 1 (minimized windows) or 2 (files)
    }
    if (auto done = writeNative(n->setting, value); !done) return done;
  }
  // Reached only if the desktop took the value or needed no change. After a failed write the note
  // is still there, and a second try can restore the same style.
  return writeState(FileState{});
}

std::unique_ptr<DesktopIconsController> NewDesktopIconsController(base::EnvLookup env) {
  return std::make_unique<StateFileDesktopIcons>(std::move(env));
}

}  // namespace vellomar
