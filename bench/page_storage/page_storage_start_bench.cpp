// Time from the window shell's start to the page's ready callback, with an
// empty page storage and with one of N keys (argument, default 100000).
// Fails when the large store takes more than 1.5 times the empty one's
// time (the median of three runs each).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/files.h"
#include "base/folders.h"
#include "windowshell/embedded_files.h"
#include "windowshell/gtk_window_shell.h"
#include "windowshell/page_scripts.h"
#include "windowshell/page_storage.h"

namespace vw = vellomar::windowshell;
namespace base = vellomar::base;

namespace {

// Runs one full shell start in a home of its own below root and returns the seconds to the
// DOM-ready callback. Filling the store happens before the clock starts. Any failure here ends the
// process with 2, so main's lists only get values from runs that succeeded.
double startSeconds(const std::string& root, std::size_t keys) {
  const std::map<std::string, std::string> folders{{"HOME", root}, {"XDG_CONFIG_HOME", root + "/config"},
                                                   {"XDG_RUNTIME_DIR", root + "/run"}};
  ::mkdir((root + "/run").c_str(), 0700);
  vw::ShellOptions options;
  options.window.width = 200;
  options.window.height = 160;
  options.pages = vw::AssetTree::fromFiles(vw::programPageFiles());
  // Without a frontend/dist subtree the whole embedded tree stays the page root.
  if (auto dist = options.pages.subTree("frontend/dist")) options.pages = *dist;
  options.storage.env = base::fixedEnv(folders);
  const std::string dir = *base::appConfigDir(options.storage.env);
  (void)base::mkdirAll(dir, 0700);
  vw::StoreState state;
  // With keys = 2 this gives vellomar.bench.key.0 = "value 0" and vellomar.bench.key.1 = "value
  // 1". With 0 the loop is skipped, but a store file without items is still written.
  for (std::size_t i = 0; i < keys; ++i) state.items["vellomar.bench.key." + std::to_string(i)] = "value " + std::to_string(i);
  if (auto st = base::writeFileAtomic(base::joinPath(dir, "page-storage.json"), vw::encodeStore(state), 0600); !st) {
    std::fprintf(stderr, "cannot write the store: %s\n", st.error().text().c_str());
    std::exit(2);
  }
  const auto begin = std::chrono::steady_clock::now();
  double seconds = 0;
  // The clock is read before quit, so closing the shell is not counted. The captured locals
  // outlive the callback because run returns before this function does.
  options.lifecycle.onDomReady = [&](vw::WindowShell& shell) {
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    shell.quit();
  };
  vw::GtkWindowShell shell;
  if (auto st = shell.run(std::move(options)); !st) {
    std::fprintf(stderr, "shell: %s\n", st.error().text().c_str());
    std::exit(2);
  }
  return seconds;
}

// Sorts its own copy, so the caller's order stays. The list must not be empty; three values give
// index 1, the middle one.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t keys = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  // mkdtemp replaces the X characters in place, so this must be a writable array, and root points
  // into it.
  char pattern[] = "/tmp/vellomar-storage-bench-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (root == nullptr) return 2;
  std::vector<double> empty;
  std::vector<double> full;
  // Empty and full runs alternate, so a slow change in machine load touches both sets. The run
  // number in the folder name keeps each start apart from the files of earlier ones.
  for (int run = 0; run < 3; ++run) {
    empty.push_back(startSeconds(std::string(root) + "/empty" + std::to_string(run), 0));
    full.push_back(startSeconds(std::string(root) + "/full" + std::to_string(run), keys));
  }
  // The native side's part, as a page's start does it: read the store and
  // build the page's script.
  const auto begin = std::chrono::steady_clock::now();
  // Opens the store that the first full run left in full0.
  vw::StorageSession session(*base::appConfigDir(base::fixedEnv({{"XDG_CONFIG_HOME", std::string(root) + "/full0/config"},
                                                                {"HOME", root}})) +
                             "/page-storage.json");
  // A failed read is only reported; the exit code rests on the two medians.
  if (auto st = session.startPage(); !st) std::fprintf(stderr, "cannot read the store: %s\n", st.error().text().c_str());
  const auto loaded = std::chrono::steady_clock::now();
  const std::string script = vw::runtimeBootstrap(vw::pageRuntimeSource("page_runtime.js"), {}, session.startView(), {});
  const auto built = std::chrono::steady_clock::now();
  std::printf("native side: load of %zu keys %.3f s, bootstrap %.3f s (%zu bytes of script)\n",
              session.page().items.size(), std::chrono::duration<double>(loaded - begin).count(),
              std::chrono::duration<double>(built - loaded).count(), script.size());
  const double e = median(empty);
  const double f = median(full);
  std::printf("page ready: empty store %.3f s, %zu keys %.3f s (%.2fx)\n", e, keys, f, f / e);
  (void)std::system((std::string("rm -rf '") + root + "'").c_str());
  // With an empty median of 0.200 s, the large store passes up to 0.300 s.
  return f <= 1.5 * e ? 0 : 1;
}
