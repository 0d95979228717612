/*
 * Carries out the preference changes the page asks for: each is saved first and then applied to
 * the running App. Most setters normalise their value and give setPreference two closures, one
 * that edits the settings and one that applies the result; locals captured by both carry values
 * worked out during the save over to the apply step. The global hotkey, auto start and the sidebar
 * refresh follow paths of their own. addBoundHandlers wraps all of them so that the page gets the
 * new state or the error.
 */
#include "app/preference_setters.h"

#include "app/app.h"
#include "panelproc/panel_launcher.h"
#include "settings/settings.h"
#include "base/text.h"
#include "sidebar/weather_fetch.h"

namespace vellomar {

// The order matters: apply runs only after a successful save, so a failed save leaves the running
// App on its old value. Both closures are used before this returns, which is why callers may
// capture their locals by reference.
base::Status PreferenceSetters::setPreference(std::string_view key, const std::function<void(AppSettings&)>& change,
                                              const std::function<void()>& apply) {
  auto saved = updatePreference(app_.settingsContext(), key, change);
  if (!saved) return saved.error();
  apply();
  return {};
}

base::Status PreferenceSetters::SetUISizePercent(int value) {
  // Normalised once, before the save, so the saved and the applied value are the same. The setters
  // below do likewise; an odd value is not reported as an error here but replaced by what the
  // normaliser returns.
  const int percent = normalizeUISizePercent(value);
  return setPreference("uiSizePercent", [&](AppSettings& s) { s.UISizePercent = percent; },
                       [&] { app_.applyUISizePercent(percent, true); });
}

base::Status PreferenceSetters::SetThemeMode(const std::string& value) {
  const std::string mode = normalizeThemeMode(value);
  return setPreference("themeMode", [&](AppSettings& s) { s.ThemeMode = mode; }, [&] { app_.applyThemeMode(mode); });
}

base::Status PreferenceSetters::SetPanelOpacityMode(const std::string& value) {
  const std::string mode = normalizePanelOpacityMode(value);
  return setPreference("panelOpacity", [&](AppSettings& s) { s.PanelOpacity = mode; },
                       [&] { app_.applyPanelOpacityMode(mode); });
}

base::Status PreferenceSetters::SetLayoutMode(const std::string& value) {
  const std::string mode = normalizeLayoutMode(value);
  return setPreference("layoutMode", [&](AppSettings& s) { s.LayoutMode = mode; }, [&] { app_.applyLayoutMode(mode); });
}

base::Status PreferenceSetters::SetOrbStyle(const std::string& value) {
  const std::string id = normalizeOrbStyleID(value);
  return setPreference("orbStyleId", [&](AppSettings& s) { s.OrbStyleID = id; }, [&] { app_.applyOrbStyleID(id); });
}

base::Status PreferenceSetters::SetPanelTint(const std::string& value) {
  const std::string id = normalizePanelTintID(value);
  return setPreference("panelTintId", [&](AppSettings& s) { s.PanelTintID = id; }, [&] { app_.applyPanelTintID(id); });
}

base::Status PreferenceSetters::SetLanguageMode(const std::string& value) {
  const SettingsContext& ctx = app_.settingsContext();
  const std::string mode = normalizeLanguageMode(value);
  // The mode is what gets saved; the locale it resolves to is needed only to normalise the sidebar
  // block. It comes from the new mode and not from the state, which still holds the locale in use
  // before the change.
  const std::string loc = resolveLanguageLocale(mode, ctx.env);
  sidebar::Settings block;
  return setPreference(
      "language",
      [&](AppSettings& s) {
        // Language and sidebar block change in one save, so the settings do not hold the new
        // language with a block normalised for the old one. The same block then goes to
        // applyLanguageMode.
        block = sidebar::NormalizeSettings(loc, s.Sidebar, ctx.zoneName);
        s.Language = mode;
        s.Sidebar = block;
      },
      [&] { app_.applyLanguageMode(mode, block); });
}

base::Status PreferenceSetters::ToggleFloatingOrbVisible() {
  bool visible = false;
  return setPreference(
      "floatingOrbVisible",
      [&](AppSettings& s) {
        // The flip starts from the settings being edited, not from what the App shows. If they
        // hold true, false is saved, and visible takes that false to the apply step.
        s.FloatingOrb = !s.FloatingOrb;
        visible = s.FloatingOrb;
      },
      [&] { app_.applyFloatingOrbVisible(visible, true); });
}

base::Status PreferenceSetters::ToggleAutoHideOrbFullscreen() {
  bool on = false;
  return setPreference(
      "autoHideOrbFullscreen",
      [&](AppSettings& s) {
        s.AutoHideOrbFullscreen = !s.AutoHideOrbFullscreen;
        on = s.AutoHideOrbFullscreen;
      },
      [&] { app_.applyAutoHideOrbFullscreen(on); });
}

// Works like the two toggles above, except that applying it means no more than setting one field
// of the state.
base::Status PreferenceSetters::ToggleHotkeyOpensSearch() {
  bool on = false;
  return setPreference(
      "hotkeyOpensSearch",
      [&](AppSettings& s) {
        s.HotkeyOpensSearch = !s.HotkeyOpensSearch;
        on = s.HotkeyOpensSearch;
      },
      [&] { app_.updateState([on](AppStateFields& f) { f.hotkeyOpensSearch = on; }); });
}

// Shared path of the sidebar setters. The edit gets a normalised copy of the saved block and
// changes its own field; the other fields are kept, and the whole block is saved and applied.
base::Status PreferenceSetters::setSidebar(
    const std::function<void(sidebar::Settings&, const std::string& locale)>& edit) {
  const std::string loc = app_.readState([](const AppStateFields& f) { return f.locale; });
  const std::string& zone = app_.settingsContext().zoneName;
  sidebar::Settings block;
  return setPreference(
      "sidebar",
      [&](AppSettings& s) {
        block = sidebar::NormalizeSettings(loc, s.Sidebar, zone);
        // Nothing normalises the block again after the edit, so an edit must put in values that
        // are already normalised or resolved.
        edit(block, loc);
        s.Sidebar = block;
      },
      [&] { app_.applySidebarSettings(true, block); });
}

base::Status PreferenceSetters::SetSidebarNewsSource(const std::string& source) {
  // Normalising a news source needs the locale, so it happens inside the edit, where setSidebar
  // supplies it.
  return setSidebar([&](sidebar::Settings& block, const std::string& loc) {
    block.NewsSource = sidebar::NormalizeNewsSource(source, loc);
  });
}

base::Status PreferenceSetters::SetSidebarWeatherLocation(const std::string& query) {
  const std::string loc = app_.readState([](const AppStateFields& f) { return f.locale; });
  // The place is looked up before the settings update begins, so a failed lookup changes nothing
  // and a slow one does not hold up the update.
  auto place = sidebar::ResolveWeatherLocation(query, loc, app_.sidebarEndpoints(), app_.placeSearchOptions());
  if (!place) return place.error();
  return setSidebar([&](sidebar::Settings& block, const std::string&) { block.WeatherLocation = place.value(); });
}

base::Status PreferenceSetters::SetSidebarNewsCategories(const std::vector<std::string>& categories) {
  const std::vector<std::string> list = sidebar::NormalizeNewsCategories(categories);
  // Checked after normalising, so a request that has entries but normalises to an empty list is
  // refused too, before anything is saved.
  if (list.empty()) return base::Error("at least one news category must remain selected");
  return setSidebar([&](sidebar::Settings& block, const std::string&) { block.NewsCategories = list; });
}

base::Status PreferenceSetters::RefreshSidebar() {
  // The local shared_ptr keeps the sidebar alive during the call. Having no sidebar counts as
  // success, as there is nothing to refresh.
  if (std::shared_ptr<SidebarPort> sidebar = app_.sidebarService().get()) sidebar->RefreshNow();
  return {};
}

// Saves before applying, like the other setters, but applying a hotkey can fail, so this one
// remembers the old binding and puts it back in that case.
base::Status PreferenceSetters::SetGlobalHotkey(const std::string& raw) {
  auto normalized = normalizeGlobalHotkeySetting(raw);
  if (!normalized) return normalized.error();
  const std::string binding = normalized.value();
  const std::string current = app_.readState([](const AppStateFields& f) { return f.globalHotkey; });
  // Only a changed binding is probed, and a failed probe ends here with the settings untouched. An
  // unchanged one is still saved and applied again below.
  if (binding != current) {
    if (auto free = app_.probeGlobalHotkey(binding); !free) return free;
  }
  std::string previous;
  auto saved = updatePreference(app_.settingsContext(), "globalHotkey", [&](AppSettings& s) {
    // Taken from the settings inside the update and not from the state read above, since the
    // settings are what may have to be restored.
    previous = s.GlobalHotkey;
    s.GlobalHotkey = binding;
  });
  if (!saved) return saved.error();
  auto applied = app_.applyGlobalHotkey(binding);
  if (applied) return {};
  // Only our own key goes back, and only while it still holds our binding:
  // what another process saved meanwhile stays.
  (void)updateAppSettings(app_.settingsContext(), [&](AppSettings& s) {
    if (s.GlobalHotkey == binding) s.GlobalHotkey = previous;
  });
  // The caller gets the error from applying; the result of putting the old key back is dropped.
  return applied;
}

base::Status PreferenceSetters::ToggleAutoStart() {
  // The auto-start entry itself decides what the toggle starts from; no setting is read or saved.
  // If it cannot be read, nothing is changed.
  auto on = app_.autoStartEntry().IsAutoStartEnabled(kAutoStartName);
  if (!on) return on.error();
  auto executable = resolveExecutablePath();
  if (!executable) return executable.error();  // worded "resolve executable path: ..." already
  if (auto written = app_.autoStartEntry().SetAutoStartEnabled(kAutoStartName, executable.value(), !on.value());
      !written) {
    return written;
  }
  // The cache learns the new value before the state is emitted; the other way round the page could
  // be sent the old one.
  app_.autoStart().invalidateAutoStartCache(!on.value());
  app_.emitState();
  return {};
}

void PreferenceSetters::addBoundHandlers(App& app, BoundHandlers& handlers) {
  // Kept by every handler below, so the App must outlive them. The setters object is made anew for
  // each call and carries nothing over.
  App* a = &app;
  // The state is built after the step, also when the step failed.
  const auto stateOr = [a](const base::Status& st) -> base::Result<std::string> {
    std::string state = encodeUIState(a->currentState());
    if (!st) return st.error();
    return state;
  };
  using Step = base::Status (PreferenceSetters::*)();
  using TextStep = base::Status (PreferenceSetters::*)(const std::string&);
  const auto plain = [a, stateOr](Step step) {
    // Captures by copy, because the handler runs after this function and its locals are gone.
    return [a, stateOr, step](const BridgeArgs&) {
      PreferenceSetters s(*a);
      return stateOr((s.*step)());
    };
  };
  const auto text = [a, stateOr](TextStep step) {
    return [a, stateOr, step](const BridgeArgs& args) {
      PreferenceSetters s(*a);
      return stateOr((s.*step)(args.text(0).value()));
    };
  };
  // These two take an integer and a list of texts, which neither wrapper above can pass on.
  handlers["SetUISizePercent"] = [a, stateOr](const BridgeArgs& args) {
    return stateOr(PreferenceSetters(*a).SetUISizePercent(args.integer(0).value()));
  };
  handlers["SetSidebarNewsCategories"] = [a, stateOr](const BridgeArgs& args) {
    return stateOr(PreferenceSetters(*a).SetSidebarNewsCategories(args.texts(0).value()));
  };
  handlers["SetThemeMode"] = text(&PreferenceSetters::SetThemeMode);
  handlers["SetPanelOpacityMode"] = text(&PreferenceSetters::SetPanelOpacityMode);
  handlers["SetLayoutMode"] = text(&PreferenceSetters::SetLayoutMode);
  handlers["SetOrbStyle"] = text(&PreferenceSetters::SetOrbStyle);
  handlers["SetPanelTint"] = text(&PreferenceSetters::SetPanelTint);
  handlers["SetLanguageMode"] = text(&PreferenceSetters::SetLanguageMode);
  handlers["SetSidebarNewsSource"] = text(&PreferenceSetters::SetSidebarNewsSource);
  handlers["SetSidebarWeatherLocation"] = text(&PreferenceSetters::SetSidebarWeatherLocation);
  handlers["ToggleFloatingOrbVisible"] = plain(&PreferenceSetters::ToggleFloatingOrbVisible);
  handlers["ToggleAutoHideOrbFullscreen"] = plain(&PreferenceSetters::ToggleAutoHideOrbFullscreen);
  handlers["ToggleHotkeyOpensSearch"] = plain(&PreferenceSetters::ToggleHotkeyOpensSearch);
  handlers["RefreshSidebar"] = plain(&PreferenceSetters::RefreshSidebar);
  handlers["ToggleAutoStart"] = plain(&PreferenceSetters::ToggleAutoStart);
  handlers["SetGlobalHotkey"] = text(&PreferenceSetters::SetGlobalHotkey);
}

}  // namespace vellomar
