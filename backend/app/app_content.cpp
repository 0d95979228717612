// The App's glue for gallery themes and store packages: the gallery service
// made on demand and fed with the solar location of the weather place, the
// shell's wallpaper re-apply, the bound theme and store operations with
// their progress events, and the cache of installed store packages that
// the state carries.
#include <memory>

#include "app/app.h"
#include "settings/settings_paths.h"
#include "base/log.h"
#include "base/text.h"
#include "gallery/theme_id.h"
#include "storepkg/package_type.h"
#include "storepkg/packages.h"

namespace vellomar {

namespace json = base::json;

namespace {

// Carries out gallery theme and store package operations for the App. A theme change goes to the
// gallery service first, then into the settings file, and only after a successful save into the
// state, which is then emitted. Installing, listing or deleting a package works on the root
// directory of its normalised type and then renews the cached list from disk. Slow background work
// runs in spawned tasks that heed a stop signal. The bound handlers at the end unpack the page's
// arguments, call these methods and encode the results as JSON.
constexpr const char* kGalleryUnavailable = "gallery service unavailable";
constexpr const char* kPackageTypes[] = {"plugin", "orb", "panel"};

base::Error unknownType(const std::string& given) { return base::Error("unknown store package type: " + given); }

// Takes the object by value with the caller's identifying fields already in it and adds the three
// counters, so both kinds of download event share one form.
json::Ordered progressJson(json::Ordered out, const gallery::DownloadProgress& p) {
  out["received"] = p.Received;
  out["total"] = p.Total;
  out["percent"] = p.Percent;
  return out;
}

// Clears the flag on every way out of a scope.
class ClearOnExit {
 public:
  // Keeps a reference, so the flag must outlive this object. Copying is deleted because a second
  // object would clear the flag while the first is still in scope.
  explicit ClearOnExit(std::atomic<bool>& flag) : flag_(flag) {}
  ~ClearOnExit() { flag_.store(false); }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

 private:
  std::atomic<bool>& flag_;
};

}  // namespace

// ---- the gallery service -------------------------------------------------------------

void App::ensureGalleryService() {
  // Returns when a service is present or no factory was given, so repeated calls do not replace a
  // service in use.
  if (galleryService_.get() || !factories_.gallery) return;
  const AppSettings file = loadAppSettings(settings_);
  galleryService_.set(factories_.gallery(base::trim(file.GalleryThemeID)));
  // Must follow the set() above, since the sync looks the service up itself and returns if there
  // is none.
  syncGallerySolarLocation(file.Sidebar);
}

void App::syncGallerySolarLocation(const sidebar::Settings& settings) {
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  if (!service) return;
  const sidebar::WeatherLocation& place = settings.WeatherLocation;
  service->SetSolarLocation(gallery::SolarLocation{place.Latitude, place.Longitude, place.Timezone});
  applyGalleryWallpaperIfShell();
}

// Only the shell process applies the wallpaper here; in the other launch modes the call does
// nothing, so callers need not check the mode.
void App::applyGalleryWallpaperIfShell() {
  if (!isShell()) return;
  if (std::shared_ptr<GalleryPort> service = galleryService_.get()) service->ApplyNowForced();
}

void App::ensureGallerySolarLocationAsync() {
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  // A valid location needs no lookup, so the task starts only when the service has none.
  if (!service || service->CurrentSolarLocation().Valid()) return;
  // The captured shared_ptr keeps the service alive until the lookup ends, even if galleryService_
  // lets go of it meanwhile.
  spawn([this, service](base::StopSignal& stop) {
    const auto [place, locale] = readState([](const AppStateFields& f) {
      return std::make_pair(f.sidebarSettings.WeatherLocation, f.locale);
    });
    // The place's name is tried first and the stored query is the fallback. If both are blank
    // there is nothing to look up.
    std::string query = base::trim(place.Name);
    if (query.empty()) query = base::trim(place.Query);
    if (query.empty()) return;
    sidebar::ResolveOptions options = placeSearch_;
    // Passing on the task's stop signal lets the lookup be broken off when the App stops its
    // tasks.
    options.cancel = &stop;
    auto resolved = sidebar::ResolveWeatherLocation(query, locale, sidebarEndpoints_, options);
    // Latitude and longitude both zero count as no result. A place on the equator, such as 0 and
    // 32.5, is still accepted because only one of them is zero.
    if (!resolved || (resolved->Latitude == 0 && resolved->Longitude == 0)) return;
    // The place only feeds the solar day; the settings file keeps what the user chose.
    service->SetSolarLocation(gallery::SolarLocation{resolved->Latitude, resolved->Longitude, resolved->Timezone});
    applyGalleryWallpaperIfShell();
    emitState();
  });
}

// ---- gallery themes ------------------------------------------------------------------

base::Status App::resetGalleryTheme() {
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  if (!service) return base::Error(kGalleryUnavailable);
  service->ResetTheme();
  // Saving comes before the state update: if the file cannot be written, the method returns here,
  // the state keeps its theme id and nothing is emitted.
  if (auto saved = updateAppSettings(settings_, [](AppSettings& s) { s.GalleryThemeID.clear(); }); !saved) {
    return saved.error();
  }
  updateState([](AppStateFields& f) { f.galleryThemeID.clear(); });
  emitState();
  return {};
}

App::StateOutcome App::InstallGalleryTheme(const std::string& rawID, const std::string& url,
                                           const base::StopSignal* cancel) {
  // Reads the state when it is called, so each return carries the fields as they are at that
  // moment, after any update made above it.
  auto done = [this](base::Status st) { return StateOutcome{currentState(), std::move(st)}; };
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  if (!service) return done(base::Error(kGalleryUnavailable));
  const std::string id = base::trim(rawID);
  // The default theme is not downloaded; choosing it means a reset, which clears the saved id.
  if (id == gallery::kDefaultThemeID) return done(resetGalleryTheme());
  // The id is captured by value, so each progress event names its theme without relying on the
  // caller's string.
  auto progress = [this, id](const gallery::DownloadProgress& p) {
    json::Ordered event = json::Ordered::object();
    event["themeId"] = id;
    emitEvent(bridge_events::kGalleryDownloadProgress, progressJson(std::move(event), p));
  };
  GalleryPort::InstallOutcome installed = service->InstallThemeWithProgress(id, url, progress, cancel);
  if (!installed.status) return done(installed.status);
  // The id saved is the one the service reports as active after the install, not the one that was
  // asked for.
  const std::string active = installed.snapshot.ThemeID;
  if (auto saved = updateAppSettings(settings_, [&](AppSettings& s) { s.GalleryThemeID = active; }); !saved) {
    return done(saved.error());
  }
  updateState([&](AppStateFields& f) { f.galleryThemeID = active; });
  emitState();
  return done({});
}

App::StateOutcome App::DeleteGalleryTheme(const std::string& rawID) {
  auto done = [this](base::Status st) { return StateOutcome{currentState(), std::move(st)}; };
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  if (!service) return done(base::Error(kGalleryUnavailable));
  const std::string id = base::trim(rawID);
  // The id is checked before the service is touched: blank and default ids are refused, and so is
  // one that does not have the form of a store theme.
  if (id.empty() || id == gallery::kDefaultThemeID) return done(base::Error("cannot delete default gallery theme"));
  if (!gallery::IsStoreGalleryThemeID(id)) return done(base::Error("unknown gallery theme: " + id));
  // Decides whether settings and state need clearing. Deleting a theme that is not the active one
  // leaves the saved choice alone and only emits.
  const bool wasActive = readState([&](const AppStateFields& f) { return f.galleryThemeID == id; });
  service->DeleteTheme(id);
  if (wasActive) {
    if (auto saved = updateAppSettings(settings_, [](AppSettings& s) { s.GalleryThemeID.clear(); }); !saved) {
      return done(saved.error());
    }
    updateState([](AppStateFields& f) { f.galleryThemeID.clear(); });
  }
  emitState();
  return done({});
}

// ---- store packages ------------------------------------------------------------------

storepkg::InstallOutcome App::InstallStorePackage(const std::string& rawID, const std::string& rawType,
                                                  const std::string& url, const base::StopSignal* cancel) {
  // An unknown type normalises to an empty string. The error quotes the type as the caller wrote
  // it, so the mistake can be recognised.
  const std::string type = storepkg::NormalizePackageType(rawType);
  if (type.empty()) return {{}, unknownType(rawType)};
  auto dir = storePackageRootDir(settings_.env, type);
  if (!dir) return {{}, dir.error()};
  const std::string id = base::trim(rawID);
  // Captures copies of the trimmed id and the normalised type, so events carry the same values
  // that are passed to the install.
  auto progress = [this, id, type](const gallery::DownloadProgress& p) {
    json::Ordered event = json::Ordered::object();
    event["itemId"] = id;
    event["type"] = type;
    emitEvent(bridge_events::kStorePackageDownloadProgress, progressJson(std::move(event), p));
  };
  storepkg::InstallOptions options;
  options.transport = newDownloadTransport(serviceBase_);
  options.cancel = cancel;
  storepkg::InstallOutcome outcome = storepkg::Install(*dir, type, id, url, progress, options);
  if (!outcome.status) return outcome;
  // The list is read again from disk instead of having the new entry appended, so reinstalling a
  // package cannot list it twice. A failed install returns above and leaves the cache as it was.
  updateCachedStorePackageInstalls(type, storepkg::List(*dir, type));
  emitState();
  return outcome;
}

base::Result<std::vector<storepkg::LocalInstall>> App::ListStorePackages(const std::string& rawType) {
  const std::string type = storepkg::NormalizePackageType(rawType);
  if (type.empty()) return unknownType(rawType);
  auto dir = storePackageRootDir(settings_.env, type);
  if (!dir) return dir.error();
  std::vector<storepkg::LocalInstall> list = storepkg::List(*dir, type);
  // The cache gets a copy because the list itself is returned. No state is emitted, as the caller
  // receives the result directly.
  updateCachedStorePackageInstalls(type, list);
  return list;
}

base::Result<std::string> App::ReadStorePackageFile(const std::string& rawType, const std::string& id,
                                                    const std::string& path) {
  const std::string type = storepkg::NormalizePackageType(rawType);
  if (type.empty()) return unknownType(rawType);
  auto dir = storePackageRootDir(settings_.env, type);
  if (!dir) return dir.error();
  // Reading changes no install, so neither the cache nor the state is touched.
  return storepkg::ReadTextFile(*dir, id, path);
}

base::Status App::DeleteStorePackage(const std::string& rawType, const std::string& id) {
  const std::string type = storepkg::NormalizePackageType(rawType);
  if (type.empty()) return unknownType(rawType);
  auto dir = storePackageRootDir(settings_.env, type);
  if (!dir) return dir.error();
  // The status is kept rather than returned at once, because the cache and the page have to be
  // brought up to date first.
  const base::Status deleted = storepkg::Delete(*dir, id);
  // Also after a failure: a half-removed package must not stay listed as ready.
  updateCachedStorePackageInstalls(type, storepkg::List(*dir, type));
  emitState();
  return deleted;
}

// ---- the install cache ---------------------------------------------------------------

void App::startStorePackageCacheRefresh(base::Duration delay) {
  bool expected = false;
  // Only the caller that turns the flag from false to true starts a task. Calls made while one is
  // waiting or running return, since a refresh is already on its way.
  if (!storeInstallsRefreshing_.compare_exchange_strong(expected, true)) return;
  const bool started = spawn([this, delay](base::StopSignal& stop) {
    // Declared first in the task, so the flag is also cleared when the sleep below is stopped
    // early.
    ClearOnExit clear(storeInstallsRefreshing_);
    // A zero delay skips the sleep. A sleep that reports false was stopped, and then nothing is
    // read or emitted.
    if (delay > base::Duration::zero() && !clock_.sleepFor(delay, stop)) return;
    refreshStorePackageCache();
    emitState();
  });
  // If no task was started, no ClearOnExit ran either. Without this line the flag would stay set
  // and block later refreshes.
  if (!started) storeInstallsRefreshing_.store(false);
}

void App::refreshStorePackageCache() {
  for (const char* type : kPackageTypes) {
    auto dir = storePackageRootDir(settings_.env, type);
    // A type whose root directory cannot be determined gets an empty list, which replaces older
    // entries instead of leaving them in the cache.
    updateCachedStorePackageInstalls(type, dir ? storepkg::List(*dir, type) : std::vector<storepkg::LocalInstall>{});
  }
}

void App::updateCachedStorePackageInstalls(std::string_view type, std::vector<storepkg::LocalInstall> list) {
  // The type is normalised again here, so the cache key has one form whichever caller supplies it.
  storeInstalls_.update(storepkg::NormalizePackageType(type), std::move(list));
}

StoreInstalls App::cachedStorePackageInstalls() const { return storeInstalls_.copies(); }

void App::emitEvent(const BridgeEvent& event, const json::Ordered& payload) {
  windowshell::WindowShell* ctx = context();
  // Events are dropped, not queued, while there is no shell or the page is not ready. Each
  // progress event carries its full counters, so a later one does not depend on those dropped.
  if (ctx == nullptr || !frontendReady()) return;
  ctx->emit(std::string(event.name), json::encode(payload, -1));
}

// ---- bound operations ----------------------------------------------------------------

void App::addContentBoundHandlers(App& app, BoundHandlers& handlers) {
  // The handlers hold this raw pointer, so the App has to outlive the map they are stored in.
  App* a = &app;
  using Result = base::Result<std::string>;
  // Theme operations return a state with their status, but the page gets only one of them: the
  // error on failure, the encoded state on success.
  const auto stateOr = [](const StateOutcome& done) -> Result {
    if (!done.status) return done.status.error();
    return encodeUIState(done.state);
  };
  handlers["InstallGalleryTheme"] = [a, stateOr](const BridgeArgs& args) {
    // Hands on the stop signal of the call, so that a running download can be cancelled.
    return stateOr(a->InstallGalleryTheme(args.text(0).value(), args.text(1).value(), args.stop()));
  };
  handlers["DeleteGalleryTheme"] = [a, stateOr](const BridgeArgs& args) {
    return stateOr(a->DeleteGalleryTheme(args.text(0).value()));
  };
  handlers["InstallStorePackage"] = [a](const BridgeArgs& args) -> Result {
    const storepkg::InstallOutcome done =
        a->InstallStorePackage(args.text(0).value(), args.text(1).value(), args.text(2).value(), args.stop());
    if (!done.status) return done.status.error();
    return json::encode(storepkg::toJson(done.install), -1);
  };
  handlers["ListStorePackages"] = [a](const BridgeArgs& args) -> Result {
    auto list = a->ListStorePackages(args.text(0).value());
    if (!list) return list.error();
    return json::encode(storepkg::toJson(*list), -1);
  };
  handlers["ReadStorePackageFile"] = [a](const BridgeArgs& args) -> Result {
    auto text = a->ReadStorePackageFile(args.text(0).value(), args.text(1).value(), args.text(2).value());
    if (!text) return text.error();
    // The file's text is encoded as a JSON string, because raw quotes and line breaks would not
    // make a valid JSON result.
    return json::encode(json::Ordered(*text), -1);
  };
  handlers["DeleteStorePackage"] = [a](const BridgeArgs& args) -> Result {
    if (auto st = a->DeleteStorePackage(args.text(0).value(), args.text(1).value()); !st) return st.error();
    // Empty text marks a success that has no result to return.
    return std::string();
  };
}

}  // namespace vellomar
