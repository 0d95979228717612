// The preference setters and toggles the pages call: each normalises its
// argument, changes its key through the locked load-change-save of the
// settings file and, only when the save succeeded, runs the value's apply
// step in this process. The other processes pick the change up through
// their settings watchers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_bound.h"
#include "settings/settings_record.h"
#include "base/result.h"

namespace vellomar {

class App;

class PreferenceSetters {
 public:
  explicit PreferenceSetters(App& app) : app_(app) {}

  base::Status SetUISizePercent(int percent);
  base::Status SetThemeMode(const std::string& mode);
  base::Status SetPanelOpacityMode(const std::string& mode);
  base::Status SetLayoutMode(const std::string& mode);
  base::Status SetOrbStyle(const std::string& id);
  base::Status SetPanelTint(const std::string& id);
  base::Status SetLanguageMode(const std::string& mode);
  base::Status ToggleFloatingOrbVisible();
  base::Status ToggleAutoHideOrbFullscreen();
  // Saves the inverted value and keeps it in memory; emits nothing (the
  // hot key reads the file at every press).
  base::Status ToggleHotkeyOpensSearch();
  base::Status SetSidebarNewsSource(const std::string& source);
  // Resolves the place before anything is loaded; blocks on the outside
  // services, so never on the main thread.
  base::Status SetSidebarWeatherLocation(const std::string& query);
  base::Status SetSidebarNewsCategories(const std::vector<std::string>& categories);
  base::Status RefreshSidebar();
  // Saves the canonical binding once the system accepts it and applies it;
  // when the apply fails the old binding goes back, unless another writer
  // replaced the new one meanwhile.
  base::Status SetGlobalHotkey(const std::string& binding);
  // Writes or removes the sign-in start entry, the opposite of what the
  // system holds now, and caches the new value.
  base::Status ToggleAutoStart();

  // Adds the setters to the bound operations; each answers the state or
  // its error.
  static void addBoundHandlers(App& app, BoundHandlers& handlers);

 private:
  // The locked update of the file's `key` with change(); apply() only after
  // it saved (a failed save is logged).
  base::Status setPreference(std::string_view key, const std::function<void(AppSettings&)>& change,
                             const std::function<void()>& apply);
  // The sidebar block of the file normalised for the current locale,
  // changed by edit(), saved, then applied with a refresh.
  base::Status setSidebar(const std::function<void(sidebar::Settings&, const std::string& locale)>& edit);

  App& app_;
};

}  // namespace vellomar
