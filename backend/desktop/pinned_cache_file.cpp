/*
 * Converts the pinned-shell state to JSON and back, and keeps it in a file in the user's cache
 * folder. Saving encodes the state and replaces the file in one step; loading reads the text and
 * decodes it field by field through small setter functions bound to the members of the result.
 * Loading has no error to report: a file that cannot be read or decoded gives the same empty state
 * as no file, so callers must treat an empty state as "nothing cached".
 */
#include "desktop/pinned_cache_file.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/text.h"
#include "desktop/pinned_items.h"

namespace vellomar::desktop {

namespace {

using base::json::Decoder;
using base::json::Node;
using base::json::Ordered;

Ordered tileJson(const StartLayoutSecondaryTile& tile) {
  Ordered o = Ordered::object();
  o["tileId"] = tile.TileID;
  o["arguments"] = tile.Arguments;
  o["displayName"] = tile.DisplayName;
  o["packagedAppId"] = tile.PackagedAppID;
  o["smallIcon"] = tile.SmallIcon;
  return o;
}

Ordered pinJson(const StartLayoutPin& pin) {
  Ordered o = Ordered::object();
  o["desktopAppLink"] = pin.DesktopAppLink;
  o["desktopAppId"] = pin.DesktopAppID;
  o["packagedAppId"] = pin.PackagedAppID;
  o["secondaryTile"] = pin.SecondaryTile ? tileJson(*pin.SecondaryTile) : Ordered(nullptr);
  return o;
}

// A list member, each element by `one`; null empties it.
template <typename T, typename F>
auto listField(std::vector<T>& out, F one) {
  // The returned function holds the vector by reference, so it must be called while that vector is
  // alive.
  return [&out, one](Decoder& d, const Node& n) {
    // Cleared before the type is looked at, so null and a value of the wrong type both leave the
    // list empty, and new elements are not added to old ones.
    out.clear();
    if (n.isNull()) return;
    if (!n.isArray()) return d.typeError(n, "slice");
    for (const Node& item : n.items) one(d, item, out.emplace_back());
  };
}

auto field(std::string& out) {
  return [&out](Decoder& d, const Node& n) { base::json::decode(d, n, out); };
}

}  // namespace

void decodeStartAppEntry(Decoder& d, const Node& n, StartAppEntry& out) {
  base::json::decodeFields(d, n, {{"Name", field(out.Name)}, {"AppID", field(out.AppID)}});
}

void decodeStartLayoutPin(Decoder& d, const Node& n, StartLayoutPin& out) {
  base::json::decodeFields(
      d, n,
      {{"desktopAppLink", field(out.DesktopAppLink)},
       {"desktopAppId", field(out.DesktopAppID)},
       {"packagedAppId", field(out.PackagedAppID)},
       {"secondaryTile", [&out](Decoder& dd, const Node& tn) {
          // This is the reading side of pinJson, which writes null for a pin without a tile.
          if (tn.isNull()) {
            out.SecondaryTile.reset();
            return;
          }
          if (!out.SecondaryTile) out.SecondaryTile.emplace();
          // The reference is taken after the tile exists, and the setters below write straight
          // into it.
          auto& t = *out.SecondaryTile;
          base::json::decodeFields(dd, tn,
                                   {{"tileId", field(t.TileID)},
                                    {"arguments", field(t.Arguments)},
                                    {"displayName", field(t.DisplayName)},
                                    {"packagedAppId", field(t.PackagedAppID)},
                                    {"smallIcon", field(t.SmallIcon)}});
        }}});
}

// startAppNames is not written, because decodePinnedShellCache derives it again from the
// applications.
std::string encodePinnedShellCache(const PinnedShellState& state) {
  Ordered o = Ordered::object();
  o["version"] = 1;
  if (!state.taskbandText.empty()) o["taskbandText"] = state.taskbandText;  // invalid UTF-8 becomes \ufffd
  if (!state.startApps.empty()) {
    Ordered apps = Ordered::array();
    for (const StartAppEntry& e : state.startApps) {
      Ordered a = Ordered::object();
      a["Name"] = e.Name;
      a["AppID"] = e.AppID;
      apps.push_back(std::move(a));
    }
    o["startApps"] = std::move(apps);
  }
  if (!state.startLayoutPins.empty()) {
    Ordered pins = Ordered::array();
    for (const StartLayoutPin& pin : state.startLayoutPins) pins.push_back(pinJson(pin));
    o["startLayoutPins"] = std::move(pins);
  }
  // An unset time and a time of 0 look the same in the file: the key is missing.
  if (state.refreshedAtUnixMilli && *state.refreshedAtUnixMilli != 0) {
    o["refreshedAtUnixMilli"] = *state.refreshedAtUnixMilli;
  }
  return base::json::encode(o, -1);
}

PinnedShellState decodePinnedShellCache(std::string_view text) {
  auto doc = base::json::parse(text);
  if (!doc || !doc->isObject()) return {};
  PinnedShellState state;
  // Starts at 0 so that an object without a version fails the test for 1 below.
  std::int64_t version = 0;
  std::int64_t refreshed = 0;
  Decoder d;
  base::json::decodeFields(
      d, *doc,
      {{"version", [&](Decoder& dd, const Node& n) { base::json::decode(dd, n, version); }},
       {"taskbandText", field(state.taskbandText)},
       {"startApps", listField(state.startApps, decodeStartAppEntry)},
       {"startLayoutPins", listField(state.startLayoutPins, decodeStartLayoutPin)},
       {"refreshedAtUnixMilli", [&](Decoder& dd, const Node& n) { base::json::decode(dd, n, refreshed); }}});
  // One decoder serves the whole object and is asked once at the end. On a failure the partly
  // filled state is thrown away, so callers do not see half a file.
  if (!d.ok() || version != 1) return {};
  // Must follow the decoding, since it reads the finished application list.
  state.startAppNames = startAppNamesByID(state.startApps);
  if (refreshed > 0) state.refreshedAtUnixMilli = refreshed;
  return state;
}

// Only builds the path; the folder is created when savePinnedShellCache writes.
base::Result<std::string> pinnedShellCachePath(const base::EnvLookup& env) {
  auto cache = base::userCacheDir(env);
  if (!cache) return cache.error();
  return base::joinPath(base::joinPath(*cache, "Vellomar"), "pinned-shell-cache.json");
}

PinnedShellState loadPinnedShellCache(const std::string& path) {
  if (path.empty()) return {};
  auto text = base::readFile(path, base::kSmallFileLimit * 4);
  if (!text) return {};
  return decodePinnedShellCache(*text);
}

base::Status savePinnedShellCache(const std::string& path, PinnedShellState state, std::int64_t nowUnixMilli) {
  // Returns before the file is touched, so a refresh that found nothing leaves the earlier lists
  // in place. Taskband text alone is not enough to cause a write.
  if (state.startApps.empty() && state.startLayoutPins.empty()) return base::okStatus();
  const std::string dir = base::dirName(path);
  if (auto made = base::mkdirPrivate(dir); !made) return made;
  // The state was passed by value, so the caller's own copy keeps its unset time.
  if (!state.refreshedAtUnixMilli) state.refreshedAtUnixMilli = nowUnixMilli;
  return base::writeFileAtomic(path, encodePinnedShellCache(state), 0600);
}

}  // namespace vellomar::desktop
