// The hand-over of a verified installer package to the system: the path
// checks, the desktop's package installer, the list of the program's own
// processes, and the detached script that ends them and then opens the
// package with the desktop's installer (which asks for consent and for
// privileges itself). Nothing downloaded is ever executed by the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vellomar::updates {

// The canonical path of an existing ".deb" inside the update folder (a
// symlink inside that leads out is refused): "installer path is required",
// "installer path is outside update directory", "installer must be a deb
// package", or the failure of its status.
base::Result<std::string> validateAppUpdateInstallerPath(std::string_view path, std::string_view folder);

// The desktop's default application for the package's content type (the
// name and the first bytes decide it): "no package installer registered for
// <type>" when there is none.
base::Status checkPackageInstallerRegistered(const std::string& path);

// The ids of the processes under procRoot whose executable is exe (also
// after it was replaced: " (deleted)"), whose owner is uid and whose
// runtime folder (base::runtimeDirPath of their environment) is
// runtimeFolder: the copies that share this one's kernel objects. A copy
// with another runtime folder (another session, or a test beside the
// user's own copy) is not this program's to end.
std::vector<pid_t> listOwnProcesses(const std::string& exe, uid_t uid, const std::string& runtimeFolder,
                                    const std::string& procRoot = "/proc");

struct HandOverTimings {
  std::string firstWait = "0.9";  // seconds, as sleep(1) reads them
  int rounds = 48;                // 250 ms apart: 12 s
  int termRounds = 8;             // then SIGKILL instead of SIGTERM
};

// Starts `/bin/sh -c <script>` detached (a new session, stdio on /dev/null,
// nothing else inherited) with the package, the executable and the ids as
// arguments, never inside the script's text. The script waits, ends each
// listed process that still runs exe (SIGTERM, later SIGKILL) and then runs
// `gio open <package>`. Returns the script's process id.
base::Result<pid_t> launchAppUpdateInstallerAfterExit(const std::string& package, const std::string& exe,
                                                      const std::vector<pid_t>& pids,
                                                      const HandOverTimings& timings = {});

}  // namespace vellomar::updates
