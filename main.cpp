// Process entry: picks the launch mode from the first argument.
#include <signal.h>

#include <cstdio>
#include <string>

#include "backend/build_info.h"
#include "base/log.h"
#include "base/text.h"

namespace {

std::string launchMode(int argc, char** argv) {
  if (argc < 2) return "shell";
  const std::string mode = vellomar::base::toLower(vellomar::base::trim(argv[1]));
  if (mode == "panel" || mode == "settings" || mode == "restore") return mode;
  return "shell";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vellomar;
  const std::string mode = launchMode(argc, argv);
  if (mode == "restore") return 0;
  // SIGINT and SIGTERM are taken by a waiting thread instead of a handler.
  sigset_t quitSignals;
  sigemptyset(&quitSignals);
  sigaddset(&quitSignals, SIGINT);
  sigaddset(&quitSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
  base::log::info("vellomar " + std::string(kAppVersion) + " starting in " + mode + " mode (headless)");
  std::fprintf(stderr, "vellomar %s: %s mode running headless until the window shell is built; Ctrl+C quits\n",
               kAppVersion, mode.c_str());
  int sig = 0;
  sigwait(&quitSignals, &sig);
  return 0;
}
