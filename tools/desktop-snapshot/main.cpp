// Prints the desktop-items snapshot of the user's desktop and the folders
// given on the command line, as the panel would receive it.
//
//   desktop-snapshot [--folders-only] [--watch] [FOLDER...]
//
// --folders-only leaves the user's desktop out; --watch keeps watching and
// prints every new snapshot (one compact line each) until interrupted.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/pinned_sources.h"
#include "desktop/service.h"
#include "shellitems/desktop_ports.h"
#include "thumbnails/thumbnail_store.h"

namespace {

using vellomar::desktop::Snapshot;

void print(const Snapshot& snapshot, int indent) {
  static std::mutex mu;
  const std::string json = vellomar::base::json::encode(vellomar::desktop::snapshotJson(snapshot), indent);
  std::lock_guard<std::mutex> lock(mu);
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int usage() {
  std::fputs("usage: desktop-snapshot [--folders-only] [--watch] [FOLDER...]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool foldersOnly = false;
  bool watch = false;
  std::vector<std::string> folders;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--folders-only") {
      foldersOnly = true;
    } else if (arg == "--watch") {
      watch = true;
    } else if (arg == "-h" || arg == "--help") {
      return usage();
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return usage();
    } else {
      folders.push_back(arg);
    }
  }

  // The watcher's threads inherit this mask, so only sigwait sees these.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  vellomar::desktop::ServiceOptions options = vellomar::shellitems::linuxDesktopServiceOptions(vellomar::base::processEnv());
  options.thumbnails = std::make_shared<vellomar::thumbnails::ThumbnailStore>();
  if (foldersOnly) {
    vellomar::desktop::ServiceFolders resolved =
        options.folders ? *options.folders : vellomar::desktop::resolveServiceFolders(vellomar::base::processEnv());
    resolved.userDesktop.clear();
    resolved.publicDesktop.clear();
    options.folders = resolved;
  }
  // The pins are read once now, so a single snapshot lists them too.
  if (auto* pinned = dynamic_cast<vellomar::desktop::ShellPinnedSources*>(options.pinned.get())) {
    pinned->refreshPinnedShellCache();
  }
  auto service = vellomar::desktop::NewService(std::move(options));
  vellomar::desktop::SnapshotResult result =
      folders.empty() ? service->RefreshNow() : service->SetCustomRoots(folders);
  if (result.error) std::fprintf(stderr, "desktop-snapshot: %s\n", result.error->text().c_str());
  if (!watch) {
    print(result.snapshot, 2);
    (void)service->Stop();
    return result.ok() ? 0 : 1;
  }

  print(result.snapshot, -1);
  const auto started = service->Start([](Snapshot snapshot) { print(snapshot, -1); });
  if (started.error) {
    std::fprintf(stderr, "desktop-snapshot: %s\n", started.error->text().c_str());
    return 1;
  }
  int received = 0;
  sigwait(&stopSignals, &received);
  const auto stopped = service->Stop();
  if (!stopped.ok()) {
    std::fprintf(stderr, "desktop-snapshot: %s\n", stopped.error().text().c_str());
    return 1;
  }
  return 0;
}
