// The App's services: the desktop-items service's build, start, stop and
// the hot-key search's preparation under one lifecycle lock; the sidebar
// and gallery starts; the shell's shared gallery record; the desktop icons'
// baseline.
#include "app/app.h"
#include "app/shared_gallery.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

constexpr base::Duration kGalleryForcedApplyDelay = 3s;
// Well inside the readers' 15 s, so the record never expires while the
// shell runs.
constexpr base::Duration kGalleryRecordPeriod = 5s;
constexpr std::size_t kTracedItemNames = 10;

// "desktop snapshot: N items (name, name, …)", the first ten names.
std::string snapshotTrace(const desktop::Snapshot& s) {
  const std::vector<desktop::Item> none;
  const std::vector<desktop::Item>& items = s.Items ? *s.Items : none;
  std::string names;
  for (std::size_t i = 0; i < items.size() && i < kTracedItemNames; ++i) {
    if (i > 0) names += ", ";
    names += items[i].Name;
  }
  if (items.size() > kTracedItemNames) names += ", …";
  return "desktop snapshot: " + base::formatInt(static_cast<std::int64_t>(items.size())) + " items (" + names + ")";
}

}  // namespace

// ---- desktop items ---------------------------------------------------------------

bool App::ensureDesktopService(const std::vector<std::string>& customRoots) {
  std::lock_guard<std::recursive_mutex> lock(desktopServiceLifecycleMu_);
  if (desktopService_.get()) return true;
  if (!factories_.desktop) return false;
  std::shared_ptr<DesktopItemsPort> service = factories_.desktop(customRoots);
  if (!service) return false;
  desktopServiceStarted_.store(false);
  desktopService_.set(std::move(service));
  return true;
}

void App::startDesktopService() {
  std::lock_guard<std::recursive_mutex> lock(desktopServiceLifecycleMu_);
  std::shared_ptr<DesktopItemsPort> service = desktopService_.get();
  if (!service) return;
  bool expected = false;
  if (!desktopServiceStarted_.compare_exchange_strong(expected, true)) return;
  if (auto started = service->Start([this] { onDesktopSnapshot(); }); !started.ok()) {
    desktopServiceStarted_.store(false);
    base::log::error("failed to start desktop service: " + started.error().text());
  }
}

void App::stopDesktopService() {
  std::lock_guard<std::recursive_mutex> lock(desktopServiceLifecycleMu_);
  std::shared_ptr<DesktopItemsPort> service = desktopService_.take();
  desktopServiceStarted_.store(false);
  if (!service) return;
  if (auto stopped = service->Stop(); !stopped.ok()) {
    base::log::error("failed to stop desktop service: " + stopped.error().text());
  }
}

void App::prepareDesktopSearchService() {
  std::lock_guard<std::recursive_mutex> lock(desktopServiceLifecycleMu_);
  const AppSettings file = loadAppSettings(settings_);
  if (!ensureDesktopService(file.CustomPaths)) return;
  // No rescan here: the search shows the snapshot there is, and the
  // service's first scan reaches the page through its change callback
  // instead of holding the search (and the transition flag) until the scan
  // and its thumbnails are done.
  startDesktopService();
}

void App::onDesktopSnapshot() {
  const void* wholeList = nullptr;
  if (std::shared_ptr<DesktopItemsPort> service = desktopService_.get()) {
    const desktop::Snapshot snapshot = service->Snapshot();
    if (!snapshot.Error.empty()) base::log::warn("desktop snapshot updated with warning: " + snapshot.Error);
    if (base::log::level() <= base::log::Level::Debug) base::log::debug(snapshotTrace(snapshot));
    if (snapshot.Ready && snapshot.Items) wholeList = snapshot.Items.operator->();
  }
  emitStateIfChanged();
  // A new whole list leaves the scan's and the state's passing copies in the
  // heap (megabytes on a crowded desktop): handed back now, not at the next
  // periodic trim.
  if (wholeList != nullptr && trimmedAfterList_.exchange(wholeList) != wholeList) optimizeMemory("desktop-list");
}

// ---- sidebar and gallery -----------------------------------------------------------

void App::startSidebarService() {
  if (!sidebarService_.get() && factories_.sidebar) {
    sidebarService_.set(factories_.sidebar(readState([](const AppStateFields& f) { return f.locale; })));
  }
  std::shared_ptr<SidebarPort> service = sidebarService_.get();
  if (!service) return;
  bool expected = false;
  if (!sidebarStarted_.compare_exchange_strong(expected, true)) return;
  const sidebar::Settings settings = readState([](const AppStateFields& f) { return f.sidebarSettings; });
  service->Start(settings, [this] { emitStateIfChanged(); });
}

void App::createGalleryService(const std::string& themeID) {
  if (galleryService_.get() || !factories_.gallery) return;
  galleryService_.set(factories_.gallery(base::trim(themeID)));
  syncGallerySolarLocation(readState([](const AppStateFields& f) { return f.sidebarSettings; }));
}

void App::startGalleryService() {
  if (isSettings()) ensureGalleryService();
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  if (!service) return;
  bool expected = false;
  if (!galleryStarted_.compare_exchange_strong(expected, true)) return;
  syncGallerySolarLocation(readState([](const AppStateFields& f) { return f.sidebarSettings; }));
  // Only the shell keeps the wallpaper in step with the time of day.
  if (!isShell()) service->SetWallpaperEnabled(false);
  service->Start([this] { onGallerySnapshot(); });
  ensureGallerySolarLocationAsync();
  if (!isShell()) return;
  {
    std::lock_guard<std::mutex> lock(tickersMu_);
    if (!tickersStopped_) {
      galleryPublisher_ = base::startTicker(clock_, kGalleryRecordPeriod, [this] { publishGallerySnapshot(); });
    }
  }
  spawn([this](base::StopSignal& stop) {
    if (!clock_.sleepFor(kGalleryForcedApplyDelay, stop)) return;
    applyGalleryWallpaperIfShell();
    emitState();
  });
}

void App::onGallerySnapshot() {
  publishGallerySnapshot();
  emitStateIfChanged();
}

void App::publishGallerySnapshot() {
  if (!isShell()) return;
  std::shared_ptr<GalleryPort> service = galleryService_.get();
  if (!service) return;
  // A failed write only lets the others fall back to their own service.
  (void)writeSharedGallerySnapshot(blocks_, service->Snapshot(), clock_.unixMillis());
}

// ---- desktop icons -------------------------------------------------------------------

void App::captureDesktopIconBaseline() {
  if (!readDesktopIconsHiddenFromOS()) base::log::warn("desktop icon baseline unavailable");
}

std::optional<bool> App::readDesktopIconsHiddenFromOS() {
  auto hidden = desktopIcons_->hidden();
  if (!hidden.ok()) return std::nullopt;
  const bool shell = isShell();
  updateState([&](AppStateFields& f) {
    f.desktopIconsHidden = hidden.value();
    if (!shell) f.restoreDesktopIcons = false;
  });
  return hidden.value();
}

}  // namespace vellomar
