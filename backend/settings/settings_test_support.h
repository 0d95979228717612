// A private configuration folder, a pinned clock, zone and locale for the
// tests of the settings file and its neighbours.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "base/clock.h"
#include "base/files.h"
#include "tests/support/tempdir.h"

namespace vellomar::settings_testing {

inline constexpr const char* kZone = "Europe/Berlin";

class SettingsFolder {
 public:
  SettingsFolder() {
    vars_ = {
        {"XDG_CONFIG_HOME", base::joinPath(dir_.path(), "config")},
        {"XDG_CACHE_HOME", base::joinPath(dir_.path(), "cache")},
        {"XDG_RUNTIME_DIR", base::joinPath(dir_.path(), "run")},
        {"HOME", base::joinPath(dir_.path(), "home")},
        {"LANG", "en_US.UTF-8"},
        {"TZ", kZone},
    };
  }

  // The environment a child process of the test needs to share the folder.
  const std::map<std::string, std::string>& vars() const { return vars_; }
  void setVar(const std::string& name, const std::string& value) { vars_[name] = value; }
  base::FakeClock& clock() { return clock_; }
  const std::string& root() const { return dir_.path(); }

  SettingsContext ctx() { return SettingsContext{base::fixedEnv(vars_), &clock_, kZone, kNativePathRules}; }
  std::string configDir() const { return base::joinPath(vars_.at("XDG_CONFIG_HOME"), "Vellomar"); }
  std::string settingsPath() const { return base::joinPath(configDir(), "settings.json"); }

  void writeSettings(std::string_view bytes) {
    ASSERT_TRUE(base::writeFileAtomic(settingsPath(), bytes, 0644));
  }
  std::string readSettings() const {
    auto text = base::readFile(settingsPath());
    return text ? *text : std::string("<unreadable: ") + text.error().text() + ">";
  }

 private:
  testing_support::TempDir dir_;
  base::FakeClock clock_;
  std::map<std::string, std::string> vars_;
};

// The names in a folder that start with the prefix.
inline std::vector<std::string> namesWithPrefix(const std::string& dir, std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The bytes of a fixture file of backend/settings/settings_testdata.
inline std::string testdata(std::string_view name) {
  auto text = base::readFile(base::joinPath(VELLOMAR_SETTINGS_TESTDATA, name));
  EXPECT_TRUE(text) << text.error().text();
  return text ? *text : std::string();
}

}  // namespace vellomar::settings_testing
