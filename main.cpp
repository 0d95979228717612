// Process entry: picks the launch mode from the first argument.
#include <csignal>
#include <cstdio>
#include <string>

#include "backend/build_info.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/text.h"

namespace {

vellomar::base::StopSignal g_quit;

void onSignal(int) { g_quit.close(); }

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
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  base::log::info("vellomar " + std::string(kAppVersion) + " starting in " + mode + " mode (headless)");
  std::fprintf(stderr, "vellomar %s: %s mode running headless until the window shell is built; Ctrl+C quits\n",
               kAppVersion, mode.c_str());
  while (base::systemClock().sleepFor(std::chrono::hours(1), g_quit)) {
  }
  return 0;
}
