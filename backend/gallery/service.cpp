/*
 * Keeps the active theme id and its latest snapshot, and answers starts, timer ticks, theme
 * changes, installs and deletes by recomputing that snapshot. applySnapshot copies its inputs
 * under mu_, computes without the lock, sets the wallpaper if due and passes the result to
 * setSnapshot, which stores it and calls the callback after unlocking. Folder work is serialised
 * by folderMu_ and the refresh task's state by taskMu_. Start is what launches the periodic
 * refresh, and a stopped service does not launch it again.
 */
#include "gallery/service.h"

#include "base/env.h"
#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"
#include "gallery/theme_id.h"
#include "gallery/wallpapers.h"

namespace vellomar::gallery {

namespace {

// The transport gets the address of the signal, so the signal must outlive it. The class keeps to
// this by declaring cancelDownloads_ before transport_.
std::shared_ptr<PackageTransport> defaultTransport(TransportOptions options, const base::StopSignal& cancel) {
  options.cancel = &cancel;
  return newCurlPackageTransport(std::move(options));
}

}  // namespace

Service::Service(std::string galleryRoot, std::string_view themeID, ServiceOptions options)
    : root_(std::move(galleryRoot)),
      clock_(options.clock != nullptr ? options.clock : &base::systemClock()),
      localZone_(options.localZone != nullptr ? options.localZone : machineLocalZone(base::processEnv())),
      wallpaper_(std::move(options.wallpaper)),
      transport_(options.transport != nullptr ? std::move(options.transport)
                                              : defaultTransport(std::move(options.transportOptions), cancelDownloads_)),
      installOptions_(std::move(options.install)),
      refreshPeriod_(options.refreshPeriod),
      themeID_(base::trim(themeID)) {}

// The join happens without taskMu_ or mu_ held, so a tick still under way can take mu_ and finish.
Service::~Service() {
  Stop();
  refresh_.stop();
}

Snapshot Service::Start(ChangeFunc onChange) {
  {
    std::unique_lock lock(mu_);
    // Stored before the first apply so that the callback hears of the first snapshot as well.
    onChange_ = std::move(onChange);
  }
  Snapshot first = applySnapshot(true);
  std::lock_guard lock(taskMu_);
  // A Stop that arrived during the first apply leaves the task unstarted. A second Start swaps the
  // callback and applies again but adds no second ticker.
  if (!stopped_ && !refresh_.running()) {
    refresh_ = base::startTicker(*clock_, refreshPeriod_, [this] { (void)applySnapshot(false); });
  }
  return first;
}

void Service::Stop() {
  // The signal is not reopened afterwards, so Stop is final for the default transport's downloads.
  cancelDownloads_.close();
  std::lock_guard lock(taskMu_);
  stopped_ = true;
  // Closing without joining lets the callback itself call Stop from the refresh task without
  // waiting for itself.
  if (base::StopSignal* signal = refresh_.signal()) signal->close();
}

void Service::SetWallpaperEnabled(bool enabled) {
  std::unique_lock lock(mu_);
  wallpaperEnabled_ = enabled;
}

void Service::SetSolarLocation(const SolarLocation& location) {
  std::unique_lock lock(mu_);
  solar_ = location;
}

SolarLocation Service::CurrentSolarLocation() const {
  std::shared_lock lock(mu_);
  return solar_;
}

Snapshot Service::SetTheme(std::string_view themeID) {
  {
    std::unique_lock lock(mu_);
    themeID_ = base::trim(themeID);
  }
  return applySnapshot(false);
}

Snapshot Service::CurrentSnapshot() const {
  std::shared_lock lock(mu_);
  return snapshot_;
}

Snapshot Service::ApplyNow() { return applySnapshot(false); }
Snapshot Service::ApplyNowForced() { return applySnapshot(true); }

Snapshot Service::RefreshSnapshot() {
  std::string id;
  SolarLocation solar;
  {
    std::shared_lock lock(mu_);
    id = themeID_;
    solar = solar_;
  }
  Snapshot next = SnapshotForTheme(root_, id, now(), solar);
  std::unique_lock lock(mu_);
  // This becomes the base for the next comparison: an unforced apply that finds the same values
  // then sets no wallpaper and calls nobody.
  snapshot_ = next;
  return next;
}

Snapshot Service::ResetTheme() {
  {
    std::unique_lock lock(mu_);
    themeID_.clear();
  }
  // Goes through setSnapshot, so the callback fires only if the service was not already empty. The
  // desktop wallpaper is left as it is.
  setSnapshot(Snapshot{});
  return Snapshot{};
}

Snapshot Service::DeleteTheme(std::string_view themeID) {
  const std::string id = base::trim(themeID);
  // Only a store theme's folder may go: any other entry of the gallery
  // folder stays, whatever a caller asks.
  if (!IsStoreGalleryThemeID(id)) return CurrentSnapshot();
  const std::string dir = this->themeDir(id);
  if (dir.empty()) return CurrentSnapshot();  // staging names never name a theme
  {
    // The lock covers the theme folder and its staging folder together, so an install cannot
    // unpack between the two removals.
    std::lock_guard folders(folderMu_);
    (void)removeAll(dir);
    (void)removeAll(stagingDirFor(dir));
  }
  bool active = false;
  {
    std::shared_lock lock(mu_);
    active = themeID_ == id;
  }
  return active ? ResetTheme() : applySnapshot(false);
}

InstallOutcome Service::InstallThemeWithProgress(std::string_view themeID, const std::string& downloadURL,
                                                 const ProgressFunc& progress, const base::StopSignal* cancel) {
  const std::string id = base::trim(themeID);
  if (id == kDefaultThemeID) return {ResetTheme(), base::okStatus()};
  if (!resolveTheme(id, root_)) return {CurrentSnapshot(), base::Error("unknown gallery theme: " + id)};
  // The folder comes from the id asked for; a manifest's id never picks it.
  const std::string dir = this->themeDir(id);
  if (!base::trimView(downloadURL).empty()) {
    // The download runs before folderMu_ is taken, so a slow transfer does not hold up a delete or
    // another install.
    auto bytes = downloadPackage(*transport_, downloadURL, progress, {}, cancel);
    if (!bytes) return {CurrentSnapshot(), bytes.error()};
    std::lock_guard folders(folderMu_);
    if (auto st = installPackage(dir, *bytes, installOptions_); !st) return {CurrentSnapshot(), st};
  } else if (!hasAnyWallpaper(dir)) {
    return {CurrentSnapshot(), base::Error("gallery download url is empty")};
  }
  {
    // The id changes only once the files are in place; the error returns above leave the previous
    // theme active.
    std::unique_lock lock(mu_);
    themeID_ = id;
  }
  // Forced because a reinstall can replace the image under an unchanged path, and because an
  // explicit activation sets the wallpaper even when wallpapers are disabled.
  return {applySnapshot(true), base::okStatus()};
}

InstallOutcome Service::InstallTheme(std::string_view themeID, const std::string& downloadURL) {
  return InstallThemeWithProgress(themeID, downloadURL, nullptr);
}

std::vector<LocalInstall> Service::LocalInstalls() const { return ListLocalInstalls(root_); }

std::string Service::themeDir(std::string_view themeID) const {
  const auto folder = themeFolderName(themeID);
  return folder ? base::joinPath(root_, *folder) : std::string();
}

Moment Service::now() const { return Moment::fromUnixMillis(clock_->unixMillis(), localZone_); }

Snapshot Service::applySnapshot(bool force) {
  std::string id;
  SolarLocation solar;
  Snapshot previous;
  bool enabled = false;
  {
    std::shared_lock lock(mu_);
    id = themeID_;
    solar = solar_;
    previous = snapshot_;
    enabled = wallpaperEnabled_;
  }
  Snapshot next = SnapshotForTheme(root_, id, now(), solar);
  // These three fields decide about the wallpaper. Going from morning to noon counts as a change;
  // a new error text or panel colour does not.
  const bool changed = next.ThemeID != previous.ThemeID || next.Slot != previous.Slot ||
                       next.WallpaperPath != previous.WallpaperPath;
  if (next.Installed && !next.WallpaperPath.empty() && (force || (enabled && changed)) && wallpaper_) {
    // A failure is stored together with the new path, so the next unforced apply sees no change
    // and does not try again.
    if (auto st = wallpaper_->SetDesktopWallpaper(next.WallpaperPath); !st) next.Error = st.error().text();
  }
  setSnapshot(next);
  return next;
}

void Service::setSnapshot(const Snapshot& next) {
  Snapshot previous;
  ChangeFunc onChange;
  {
    std::unique_lock lock(mu_);
    previous = std::move(snapshot_);
    snapshot_ = next;
    onChange = onChange_;
  }
  // The callback runs on a copy and outside mu_, so it may call back into the service. The whole
  // snapshot is compared here, so an error that appears or clears is reported too.
  if (previous != next && onChange) onChange(next);
}

}  // namespace vellomar::gallery
