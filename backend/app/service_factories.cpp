/*
 * Builds the desktop, sidebar and gallery services on demand and hides each behind the port
 * interface the app works with. runningServiceFactories returns a set of closures; calling one
 * resolves the paths it needs, constructs the service and wraps it in an adapter that owns it. The
 * adapters forward calls and reduce change callbacks to a bare signal, so a listener fetches the
 * new state through Snapshot. The closures hold their own copies of the environment and share one
 * thumbnail store and one icon store, so they can be called long after the function that made them
 * has returned.
 */
#include "app/service_factories.h"

#include <atomic>

#include "app/service_base.h"
#include "settings/app_folders.h"
#include "settings/settings_paths.h"
#include "base/log.h"
#include "base/text.h"
#include "desktop/icon_store.h"
#include "desktop/service.h"
#include "gallery/desktop_wallpaper.h"
#include "gallery/service.h"
#include "gallery/snapshot.h"
#include "shellitems/desktop_ports.h"
#include "sidebar/outside_services.h"
#include "thumbnails/thumbnail_store.h"

namespace vellomar {
namespace {

// Keeps only the error of a result. The snapshot in it is dropped, because callers of the port
// read the current one through Snapshot.
base::Status statusOf(const desktop::SnapshotResult& result) {
  return result.error ? base::Status(*result.error) : base::Status();
}

// Sole owner of the desktop service. Unlike the two adapters below, it keeps no stop flag: each
// Stop call goes through to the service and returns its status.
class DesktopServicePort final : public DesktopItemsPort {
 public:
  explicit DesktopServicePort(std::unique_ptr<desktop::Service> s) : s_(std::move(s)) {}
  desktop::Snapshot Snapshot() override { return s_->Snapshot(); }
  std::vector<std::string> CustomRoots() override { return s_->CustomPaths(); }
  base::Status Start(ServiceChanged onChange) override {
    // The callback is moved into the closure, which lives as long as the service holds it. An
    // empty onChange is accepted, hence the check at each change.
    return statusOf(s_->Start([onChange = std::move(onChange)](desktop::Snapshot) {
      if (onChange) onChange();
    }));
  }
  base::Status Stop() override { return s_->Stop(); }
  base::Status SetCustomRoots(const std::vector<std::string>& roots) override {
    return statusOf(s_->SetCustomRoots(roots));
  }
  base::Status refresh() override { return statusOf(s_->RefreshNow()); }
  base::Result<desktop::Item> Create(const std::string& kind, const std::string& name) override {
    return s_->Create(kind, name);
  }
  base::Status Rename(const std::string& path, const std::string& newName) override {
    return s_->Rename(path, newName);
  }
  base::Status Delete(const std::string& path) override { return s_->Delete(path); }
  base::Status Open(const std::string& path) override { return s_->Open(path); }
  base::Status OpenAsAdmin(const std::string& path) override { return s_->OpenAsAdmin(path); }

 private:
  std::unique_ptr<desktop::Service> s_;
};

class SidebarServicePort final : public SidebarPort {
 public:
  explicit SidebarServicePort(std::unique_ptr<sidebar::Service> s) : s_(std::move(s)) {}
  sidebar::Snapshot Snapshot() override { return s_->Snapshot(); }
  void Start(const sidebar::Settings& settings, ServiceChanged onChange) override {
    s_->Start(settings, [onChange = std::move(onChange)](const sidebar::Snapshot&) {
      if (onChange) onChange();
    });
  }
  void CloseStop() override {
    // exchange returns the previous value, so of several callers, even on different threads, just
    // the first one closes the service. A later caller returns at once and can't take that as a
    // sign that Close has finished.
    if (!stopped_.exchange(true)) s_->Close();
  }
  void UpdateSettings(const sidebar::Settings& settings) override { s_->UpdateSettings(settings); }
  void UpdateLocale(const std::string& locale, const sidebar::Settings& settings) override {
    s_->UpdateLocale(locale, settings);
  }
  void RefreshNow() override { s_->RefreshNow(); }

 private:
  std::unique_ptr<sidebar::Service> s_;
  // Never set back to false, so a port is meant for a single start and stop.
  std::atomic<bool> stopped_{false};
};

class GalleryServicePort final : public GalleryPort {
 public:
  explicit GalleryServicePort(std::unique_ptr<gallery::Service> s) : s_(std::move(s)) {}
  gallery::Snapshot Snapshot() override { return s_->CurrentSnapshot(); }
  base::json::Ordered ListLocalInstalls() override {
    // Starts as an array so that having no installs gives an empty list and not a null value.
    base::json::Ordered list = base::json::Ordered::array();
    for (const gallery::LocalInstall& install : s_->LocalInstalls()) list.push_back(gallery::toJson(install));
    return list;
  }
  void Start(ServiceChanged onChange) override {
    s_->Start([onChange = std::move(onChange)](const gallery::Snapshot&) {
      if (onChange) onChange();
    });
  }
  void CloseStop() override {
    if (!stopped_.exchange(true)) s_->Stop();
  }
  void ApplyNow() override { s_->ApplyNow(); }
  void SetTheme(const std::string& themeID) override { s_->SetTheme(themeID); }
  void SetWallpaperEnabled(bool enabled) override { s_->SetWallpaperEnabled(enabled); }
  void ApplyNowForced() override { s_->ApplyNowForced(); }
  InstallOutcome InstallThemeWithProgress(const std::string& themeID, const std::string& url,
                                          const gallery::ProgressFunc& progress,
                                          const base::StopSignal* cancel) override {
    // The service's outcome is a different type from the port's, so its two parts are moved
    // across. The snapshot is handed on whatever the status says, failure included.
    gallery::InstallOutcome done = s_->InstallThemeWithProgress(themeID, url, progress, cancel);
    return {std::move(done.snapshot), std::move(done.status)};
  }
  gallery::Snapshot DeleteTheme(const std::string& themeID) override { return s_->DeleteTheme(themeID); }
  gallery::Snapshot ResetTheme() override { return s_->ResetTheme(); }
  void SetSolarLocation(const gallery::SolarLocation& location) override { s_->SetSolarLocation(location); }
  gallery::SolarLocation CurrentSolarLocation() override { return s_->CurrentSolarLocation(); }

 private:
  std::unique_ptr<gallery::Service> s_;
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::shared_ptr<DesktopItemsPort> desktopItemsPort(std::unique_ptr<desktop::Service> service) {
  return std::make_shared<DesktopServicePort>(std::move(service));
}
std::shared_ptr<SidebarPort> sidebarPort(std::unique_ptr<sidebar::Service> service) {
  return std::make_shared<SidebarServicePort>(std::move(service));
}
std::shared_ptr<GalleryPort> galleryPort(std::unique_ptr<gallery::Service> service) {
  return std::make_shared<GalleryServicePort>(std::move(service));
}

// Collects the app folder files of both layouts for the icon store. A layout without a path is
// skipped, so the list may hold two, one or no entries.
std::shared_ptr<desktop::IconStore> runningIconStore(const base::EnvLookup& env) {
  std::vector<std::string> appFolderFiles;
  AppFolderStore folders(env);
  for (const char* layout : {"classic", "workspace"}) {
    if (auto path = folders.appFoldersFilePath(layout)) appFolderFiles.push_back(*path);
  }
  return shellitems::linuxIconStore(env, std::move(appFolderFiles));
}

// The thumbnail store, icon store and file actions may each be null. The first two are then
// created here, once, before the closures capture them; missing file actions leave the ones from
// the default desktop options in place.
AppServiceFactories runningServiceFactories(const base::EnvLookup& env,
                                            std::shared_ptr<thumbnails::ThumbnailStore> thumbnails,
                                            std::shared_ptr<desktop::IconStore> icons,
                                            std::shared_ptr<platform::FileActions> fileActions) {
  AppServiceFactories f;
  if (!thumbnails) {
    thumbnails::ThumbnailStoreOptions options;
    options.env = env;
    thumbnails = std::make_shared<thumbnails::ThumbnailStore>(std::move(options));
  }
  if (!icons) icons = runningIconStore(env);
  // Captures by value: env is a reference parameter and would dangle once this function returns.
  // The captured pointers also keep the stores alive for as long as the closure exists.
  f.desktop = [env, thumbnails, icons, fileActions](const std::vector<std::string>& customRoots) {
    desktop::ServiceOptions options = shellitems::linuxDesktopServiceOptions(env, icons);
    options.thumbnails = thumbnails;
    if (fileActions) options.fileActions = fileActions;
    auto port = desktopItemsPort(desktop::NewService(std::move(options)));
    // The roots are set before the caller gets the port, and so before it can call Start. A
    // failure is logged and the port is returned all the same.
    if (!customRoots.empty()) {
      base::log::warnIfFailed(port->SetCustomRoots(customRoots), "failed to set custom desktop folders");
    }
    return port;
  };
  f.sidebar = [env](const std::string& locale) {
    // Stays empty when no cache path can be found; the sidebar service is still created.
    std::string cachePath;
    if (auto path = sidebarCacheFilePath(env); path.ok()) {
      cachePath = *path;
    } else {
      base::log::warn("sidebar cache path unavailable: " + path.error().text());
    }
    // The outside services at their build-setting addresses; a 12 s limit
    // per request and a refresh every 15 minutes are the service's defaults.
    return sidebarPort(std::make_unique<sidebar::Service>(cachePath, base::trim(locale),
                                                          sidebar::outsideServiceOptions(sidebar::ServiceEndpoints{})));
  };
  // The return type is spelled out because the closure returns nullptr on one path and a port on
  // the other, which can't be deduced as one type. Callers must check for null, the result when
  // the gallery folder is unavailable.
  f.gallery = [env](const std::string& themeID) -> std::shared_ptr<GalleryPort> {
    auto root = galleryRootDir(env);
    if (!root.ok()) {
      base::log::warn("failed to create gallery service: " + root.error().text());
      return nullptr;
    }
    gallery::ServiceOptions options;
    options.wallpaper = gallery::newDesktopWallpaper();
    // With the loopback test address, theme downloads may reach it over
    // plain http; otherwise the service's own https transport, which its
    // Stop aborts.
    if (const ServiceBase base = serviceBase(env); base.loopback) options.transport = newDownloadTransport(base);
    return galleryPort(std::make_unique<gallery::Service>(*root, base::trim(themeID), std::move(options)));
  };
  // Works out a theme's snapshot for a given time and place without creating a gallery service.
  // The folder is looked up at each call, and when that fails the result is a default snapshot,
  // with no warning logged.
  f.galleryForTheme = [env](const std::string& themeID, std::int64_t nowUnixMillis,
                            const gallery::SolarLocation& place) {
    auto root = galleryRootDir(env);
    if (!root.ok()) return gallery::Snapshot{};
    // On the machine's clock, as a gallery service of this process would be.
    const gallery::Moment now = gallery::Moment::fromUnixMillis(nowUnixMillis, gallery::machineLocalZone(env));
    return gallery::SnapshotForTheme(*root, base::trim(themeID), now, place);
  };
  return f;
}

}  // namespace vellomar
