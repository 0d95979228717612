// The apply steps of the live settings: each stores its normalised value
// under the state lock, releases it, and only then tells the page, the
// windows and the services what the change means in this process. They
// serve the App's own setters and the settings watcher alike.
#include "app/app.h"

#include "base/text.h"

namespace vellomar {

// Turns a requested setting into a stored field and a state emission. Most steps normalise the
// argument, write it inside updateState and then call emitState, so the page sees the value as
// stored. The orb and desktop panel steps forward to parts_ unchanged. The gallery, language and
// sidebar steps also hand the normalised value to a service if one is set. What later steps need
// from the old state is copied to locals inside the updateState lambda, since window and service
// calls run after it.
bool App::pageReady() const { return context() != nullptr && frontendReady(); }

void App::applyUISizePercent(int value, bool relayout) {
  const int percent = normalizeUISizePercent(value);
  bool changed = false;
  bool desktopPanelOn = false;
  // The comparison must happen in the same update that overwrites the field, because the old
  // percentage is gone afterwards.
  updateState([&](AppStateFields& f) {
    changed = f.uiSizePercent != percent;
    f.uiSizePercent = percent;
    // The layout fits the scale to the display when it places a window.
    f.uiScale = static_cast<double>(percent) / 100.0;
    desktopPanelOn = f.desktopPanelEnabled;
  });
  // The value is stored whatever this test says; a running transition or an unready page only
  // skips the new layout and leaves the plain emit at the end.
  if (changed && relayout && pageReady() && !parts_->transitions().busy()) {
    if (isShell() && desktopPanelOn) {
      // Unlike the two branches below, this one does not return, so the state is still emitted
      // after the request.
      wiring_->requestDesktopPanelWindow(*this, "ui-size");
    } else if (isShell()) {
      showOrbWindow();  // lays the orb out for the new size and emits
      return;
    } else if (isPanel() && parts_->desktopPanelPresentationActive()) {
      parts_->showDesktopPanelWindow("ui-size");
      return;
    }
  }
  emitState();
}

void App::applyThemeMode(const std::string& mode) {
  const std::string normalized = normalizeThemeMode(mode);
  updateState([&](AppStateFields& f) { f.themeMode = normalized; });
  emitState();
}

void App::applyPanelOpacityMode(const std::string& mode) {
  const std::string normalized = normalizePanelOpacityMode(mode);
  updateState([&](AppStateFields& f) { f.panelOpacityMode = normalized; });
  emitState();
}

void App::applyLayoutMode(const std::string& mode) {
  const std::string normalized = normalizeLayoutMode(mode);
  updateState([&](AppStateFields& f) { f.layoutMode = normalized; });
  emitState();
}

void App::applyOrbStyleID(const std::string& id) {
  const std::string normalized = normalizeOrbStyleID(id);
  updateState([&](AppStateFields& f) { f.orbStyleID = normalized; });
  emitState();
}

void App::applyPanelTintID(const std::string& id) {
  const std::string normalized = normalizePanelTintID(id);
  updateState([&](AppStateFields& f) { f.panelTintID = normalized; });
  emitState();
}

void App::applyFloatingOrbVisible(bool visible, bool forced) { parts_->applyFloatingOrbVisible(visible, forced); }
void App::applyAutoHideOrbFullscreen(bool on) { parts_->applyAutoHideOrbFullscreen(on); }
void App::applyDesktopPanelEnabled(bool on) { parts_->applyDesktopPanelEnabled(on); }
void App::applyDesktopPanelIdleOpacity(int percent) { parts_->applyDesktopPanelIdleOpacity(percent); }
void App::applyDesktopPanelMonitorID(const std::string& id) { parts_->applyDesktopPanelMonitorID(id); }

void App::applyGalleryTheme(const std::string& id) {
  const std::string normalized = normalizeGalleryThemeID(id);
  bool changed = false;
  updateState([&](AppStateFields& f) {
    changed = f.galleryThemeID != normalized;
    f.galleryThemeID = normalized;
  });
  // The service is told even when the id is unchanged, while the page hears of it only on a
  // change.
  if (std::shared_ptr<GalleryPort> gallery = galleryService_.get()) gallery->SetTheme(normalized);
  if (changed) emitState();
}

void App::applyLanguageMode(const std::string& language, const sidebar::Settings& sidebarBlock) {
  const std::string mode = normalizeLanguageMode(language);
  // The mode decides the locale and the locale decides how the sidebar block is completed, so
  // these three lines depend on their order.
  const std::string loc = resolveLanguageLocale(mode, settings_.env);
  const sidebar::Settings block = sidebar::NormalizeSettings(loc, sidebarBlock, settings_.zoneName);
  // All three fields change in one update, so a reader cannot meet the new locale together with
  // the old block.
  updateState([&](AppStateFields& f) {
    f.languageMode = mode;
    f.locale = loc;
    f.sidebarSettings = block;
  });
  if (std::shared_ptr<SidebarPort> sidebar = sidebarService_.get()) sidebar->UpdateLocale(loc, block);
  emitState();
}

void App::applySidebarSettings(bool refresh, const sidebar::Settings& sidebarBlock) {
  const std::string loc = readState([](const AppStateFields& f) { return f.locale; });
  const sidebar::Settings block = sidebar::NormalizeSettings(loc, sidebarBlock, settings_.zoneName);
  updateState([&](AppStateFields& f) { f.sidebarSettings = block; });
  // The solar location goes to the gallery before ApplyNow, which would otherwise run with the
  // previous place still set.
  syncGallerySolarLocation(block);
  if (std::shared_ptr<GalleryPort> gallery = galleryService_.get()) gallery->ApplyNow();
  if (std::shared_ptr<SidebarPort> sidebar = sidebarService_.get()) {
    // The new block has to arrive before RefreshNow, or the refresh would start from the old
    // settings.
    sidebar->UpdateSettings(block);
    if (refresh) sidebar->RefreshNow();
  }
  emitState();
}

}  // namespace vellomar
