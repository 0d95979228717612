/*
 * Holds one pinned-shell state in memory, loaded from the cache file at construction, and renews
 * it in the background. A request decides under the mutex whether a run is due and hands
 * refreshPinnedShellCache to the host's task. The run works on its own copy of the state,
 * publishes it once the applications are read and again at the end, and asks the host to rescan.
 * The host has to be attached first: a request without one starts nothing and is not kept.
 */
#include "desktop/pinned_sources.h"

#include "base/log.h"
#include "desktop/pinned_cache_file.h"

namespace vellomar::desktop {

namespace {

constexpr std::int64_t kRefreshGateMillis = 90'000;

}  // namespace

ShellPinnedSources::ShellPinnedSources(PinnedSourcesOptions options)
    : sources_(std::move(options.sources)),
      icons_(std::move(options.icons)),
      shortcuts_(std::move(options.shortcuts)),
      attributes_(std::move(options.attributes)),
      clock_(options.clock != nullptr ? *options.clock : base::systemClock()) {
  const base::EnvLookup env = options.env ? options.env : base::processEnv();
  if (options.cachePath.empty()) {
    // With no path to be had, cachePath_ stays empty as it does for "-", and the saves are
    // skipped.
    if (auto path = pinnedShellCachePath(env)) cachePath_ = *path;
  } else if (options.cachePath != "-") {
    cachePath_ = options.cachePath;
  }
  // The context holds bare pointers; the shared_ptr members keep their targets alive as long as
  // this object.
  context_.icons = icons_.get();
  context_.shortcuts = shortcuts_.get();
  context_.attributes = attributes_.get();
  context_.env = env;
  context_.appEntryModified = [sources = sources_](const std::string& id) {
    return sources->appEntryModifiedUnixNano(id);
  };
  state_ = loadPinnedShellCache(cachePath_);
}

void ShellPinnedSources::attach(PinnedRefreshHost host) { host_ = std::move(host); }

base::Result<std::vector<Item>> ShellPinnedSources::scanPinnedApplicationDir(const std::string& folder,
                                                                           const std::string& source) {
  return desktop::scanPinnedApplicationDir(folder, source, context_);
}

PinnedShellState ShellPinnedSources::pinnedShellSnapshot() {
  std::lock_guard<std::mutex> lock(pinnedShellMu_);
  return state_;
}

std::vector<Item> ShellPinnedSources::scanTaskbarPinnedAppIDItems(const PinnedShellState& state) {
  return desktop::scanTaskbarPinnedAppIDItems(state, context_);
}

std::vector<Item> ShellPinnedSources::scanStartMenuPinnedItems(const PinnedShellState& state) {
  return desktop::scanStartMenuPinnedItems(state, context_);
}

void ShellPinnedSources::requestPinnedShellRefresh(bool forced) {
  {
    std::lock_guard<std::mutex> lock(pinnedShellMu_);
    if (refreshing_) {
      // The running refresh may have read the changed source already: it
      // goes round once more.
      if (forced) rerun_ = true;
      return;
    }
    if (!forced && state_.refreshedAtUnixMilli) {
      // A stored time of 100000 at a clock of 40000 gives -60000, which passes the gate and
      // refreshes.
      const std::int64_t elapsed = clock_.unixMillis() - *state_.refreshedAtUnixMilli;
      if (elapsed >= 0 && elapsed <= kRefreshGateMillis) return;
    }
    refreshing_ = true;
  }
  // Called without the lock, since the body takes the same mutex and a host may run it at once.
  // The task holds a bare this, so the object must outlive it.
  const bool started = host_.startTask && host_.startTask([this](base::StopSignal&) { refreshPinnedShellCache(); });
  if (!started) {
    // A flag left set here would make every later request return early.
    std::lock_guard<std::mutex> lock(pinnedShellMu_);
    refreshing_ = false;
    rerun_ = false;
  }
}

void ShellPinnedSources::refreshPinnedShellCache() {
  for (;;) {
    // Starting from the last state lets a failed reader leave its part as it was.
    PinnedShellState state = pinnedShellSnapshot();
    // Stamped before reading, so a round whose readers all fail still counts for the gate.
    state.refreshedAtUnixMilli = clock_.unixMillis();
    if (auto text = sources_->loadTaskbandSearchText()) {
      state.taskbandText = *text;
    } else {
      base::log::debug("pinned shell: " + text.error().text());
    }
    if (auto apps = sources_->loadStartAppEntries()) {
      state.startApps = std::move(*apps);
      state.startAppNames = startAppNamesByID(state.startApps);
      updatePinnedShellCache(true, state);
    } else {
      base::log::debug("pinned shell: " + apps.error().text());
    }
    if (auto pins = sources_->exportStartLayoutPins()) {
      state.startLayoutPins = std::move(*pins);
    } else {
      base::log::debug("pinned shell: " + pins.error().text());
    }
    bool again = false;
    {
      // Storing the result and clearing the flag in one step: a forced
      // request either finds the flag still set (and is run by this loop)
      // or finds it clear (and starts a task of its own).
      std::lock_guard<std::mutex> lock(pinnedShellMu_);
      again = rerun_;
      rerun_ = false;
      state_ = state;
      if (!again) refreshing_ = false;
    }
    if (!cachePath_.empty()) (void)savePinnedShellCache(cachePath_, state, clock_.unixMillis());
    if (again) continue;
    if (host_.rescan) host_.rescan();
    return;
  }
}

void ShellPinnedSources::updatePinnedShellCache(bool rescan, const PinnedShellState& state) {
  {
    std::lock_guard<std::mutex> lock(pinnedShellMu_);
    state_ = state;
  }
  if (!cachePath_.empty()) (void)savePinnedShellCache(cachePath_, state, clock_.unixMillis());
  if (rescan && host_.rescan) host_.rescan();
}

}  // namespace vellomar::desktop
