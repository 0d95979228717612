// The gallery service: one process's view of the active gallery theme. It
// recomputes the snapshot once a minute and on every change, sets the
// desktop wallpaper when the theme's wallpaper changes, reports each change
// through one callback, and installs, activates, resets and deletes themes.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/task.h"
#include "gallery/download.h"
#include "gallery/package_install.h"
#include "gallery/snapshot.h"
#include "gallery/solar.h"
#include "gallery/theme.h"
#include "gallery/wallpaper.h"

namespace vellomar::gallery {

struct ServiceOptions {
  base::Clock* clock = nullptr;                     // nullptr: the system clock
  const date::time_zone* localZone = nullptr;       // nullptr: the machine's local zone
  std::shared_ptr<WallpaperSetter> wallpaper;       // required
  // nullptr: the libcurl transport made from transportOptions, whose
  // transfers Stop() aborts.
  std::shared_ptr<PackageTransport> transport;
  TransportOptions transportOptions;
  InstallOptions install;
  base::Duration refreshPeriod = std::chrono::seconds(60);
};

// A failure of install or activation comes with the unchanged snapshot.
struct InstallOutcome {
  Snapshot snapshot;
  base::Status status;
};

class Service {
 public:
  using ChangeFunc = std::function<void(const Snapshot&)>;

  // NewService: the gallery root and the stored theme id (trimmed);
  // wallpapers enabled, no solar location yet.
  Service(std::string galleryRoot, std::string_view themeID, ServiceOptions options);
  // Stops the refresh task and joins it. The callback may be running on
  // that task: never destroy the service on a thread the callback waits for.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Stores the callback, applies forced and starts the refresh task.
  Snapshot Start(ChangeFunc onChange);
  // Ends the refresh task without waiting for it and aborts a download of
  // the default transport; any task may call it, and more than once.
  void Stop();

  void SetWallpaperEnabled(bool enabled);
  // Stored only; the caller applies afterwards.
  void SetSolarLocation(const SolarLocation& location);
  SolarLocation CurrentSolarLocation() const;

  Snapshot SetTheme(std::string_view themeID);
  Snapshot CurrentSnapshot() const;
  Snapshot ApplyNow();
  Snapshot ApplyNowForced();
  // Recomputes and stores the snapshot without the wallpaper or the callback.
  Snapshot RefreshSnapshot();

  // Closing `cancel` aborts the download (as Stop does).
  InstallOutcome InstallThemeWithProgress(std::string_view themeID, const std::string& downloadURL,
                                          const ProgressFunc& progress, const base::StopSignal* cancel = nullptr);
  InstallOutcome InstallTheme(std::string_view themeID, const std::string& downloadURL);
  Snapshot ResetTheme();
  Snapshot DeleteTheme(std::string_view themeID);
  std::vector<LocalInstall> LocalInstalls() const;

  // The folder of a theme id inside the gallery root; empty when the id
  // cannot name a folder.
  std::string themeDir(std::string_view themeID) const;

 private:
  Moment now() const;
  Snapshot applySnapshot(bool force);
  void setSnapshot(const Snapshot& next);

  const std::string root_;
  base::Clock* clock_;
  const date::time_zone* localZone_;
  std::shared_ptr<WallpaperSetter> wallpaper_;
  base::StopSignal cancelDownloads_;
  std::shared_ptr<PackageTransport> transport_;
  InstallOptions installOptions_;
  base::Duration refreshPeriod_;

  mutable std::shared_mutex mu_;  // guards the four fields below and onChange_
  std::string themeID_;
  SolarLocation solar_;
  Snapshot snapshot_;
  bool wallpaperEnabled_ = true;
  ChangeFunc onChange_;

  // Serialises the folder work of installs and deletes (shared staging folders).
  std::mutex folderMu_;

  std::mutex taskMu_;
  bool stopped_ = false;
  base::Task refresh_;
};

}  // namespace vellomar::gallery
