/*
 * Gathers the event constants into one list, built on first use and handed to every caller by
 * reference.
 */
#include "app/bridge_events.h"

namespace vellomar {

const std::vector<BridgeEvent>& bridgeEvents() {
  using namespace bridge_events;
  static const std::vector<BridgeEvent> kEvents{
      kState,        kSettingsIntent, kGalleryDownloadProgress, kStorePackageDownloadProgress, kUpdateDownloadProgress,
      kPluginFailed, kFrameReady,     kPanelReady,              kTrace,
  };
  return kEvents;
}

}  // namespace vellomar
