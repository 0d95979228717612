// Turns the program's sign-in start on or off through the platform layer,
// as the settings page's toggle does, for the end-to-end check.
//
//   vellomar_autostart_probe on <executable path>
//   vellomar_autostart_probe off
//   vellomar_autostart_probe status      (prints on or off)
//
// The entry's folder comes from the environment (XDG_CONFIG_HOME).
#include <cstdio>
#include <string>

#include "platform/auto_start.h"

namespace {

constexpr const char* kValueName = "Vellomar";

int usage() {
  std::fprintf(stderr, "usage: vellomar_autostart_probe on <executable path> | off | status\n");
  return 2;
}

int report(const vellomar::base::Status& st) {
  if (st.ok()) return 0;
  std::fprintf(stderr, "%s\n", st.error().text().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  vellomar::platform::XdgAutoStart entry;
  if (command == "on" && argc == 3) return report(entry.SetAutoStartEnabled(kValueName, argv[2], true));
  if (command == "off" && argc == 2) return report(entry.SetAutoStartEnabled(kValueName, "", false));
  if (command == "status" && argc == 2) {
    auto on = entry.IsAutoStartEnabled(kValueName);
    if (!on.ok()) return report(on.error());
    std::printf("%s\n", on.value() ? "on" : "off");
    return 0;
  }
  return usage();
}
