/*
 * Passes the gallery snapshot between processes. The writer encodes it with its time into a shared
 * block, and the reader returns it only if the record is accepted for the theme and the current
 * time. The watcher's ticker runs check, which uses that reader and emits the state when the
 * result differs from the last one.
 */
#include "app/shared_gallery.h"

#include "app/app.h"
#include "settings/settings_normalize.h"

namespace vellomar {

using namespace std::chrono_literals;

base::Status writeSharedGallerySnapshot(platform::SharedStateBlocks& blocks, const gallery::Snapshot& snapshot,
                                        std::int64_t nowMillis) {
  return blocks.WriteSharedState(gallery::kSharedGalleryBlock,
                                 gallery::encodeSharedGalleryRecord(snapshot, nowMillis));
}

std::optional<gallery::SharedGalleryRecord> readSharedGallerySnapshot(platform::SharedStateBlocks& blocks,
                                                                      std::string_view themeID,
                                                                      std::int64_t nowMillis) {
  auto payload = blocks.ReadSharedState(gallery::kSharedGalleryBlock);
  if (!payload.ok()) return std::nullopt;
  return gallery::acceptSharedGalleryRecord(*payload, normalizeGalleryThemeID(themeID), nowMillis);
}

void SharedGalleryWatcher::start(App& app) {
  // The flag is not reset by stop, so a stopped watcher cannot be started again.
  if (started_.exchange(true)) return;
  std::lock_guard<std::mutex> lock(mu_);
  ticker_ = base::startTicker(app.clock(), 500ms, [this, &app] { check(app); });
}

void SharedGalleryWatcher::stop() {
  base::Task ticker;
  {
    // The task is moved out under the lock but stopped after it, since a running check needs mu_
    // to finish.
    std::lock_guard<std::mutex> lock(mu_);
    ticker = std::move(ticker_);
  }
  ticker.stop();
}

void SharedGalleryWatcher::check(App& app) {
  if (app.context() == nullptr || !app.frontendReady()) return;
  const std::string themeID = app.readState([](const AppStateFields& f) { return f.galleryThemeID; });
  auto record = readSharedGallerySnapshot(app.blocks(), themeID, app.clock().unixMillis());
  std::optional<gallery::Snapshot> accepted;
  if (record) accepted = record->snapshot;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Two empty optionals are equal, so nothing is sent while no record is accepted. Only
    // snapshots are compared: a record rewritten with just a newer time sends nothing.
    if (accepted == accepted_) return;
    accepted_ = accepted;
  }
  app.emitState();
}

}  // namespace vellomar
