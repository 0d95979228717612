#include "desktop/item.h"

namespace vellomar::desktop {

using base::json::Ordered;

Ordered itemJson(const Item& item) {
  Ordered o = Ordered::object();
  o["id"] = item.ID;
  o["name"] = item.Name;
  o["path"] = item.Path;
  o["pathURI"] = item.PathURI;
  if (!item.ClassifierText.empty()) o["classifierText"] = item.ClassifierText;
  o["source"] = item.Source;
  o["kind"] = item.Kind;
  o["category"] = item.Category;
  o["extension"] = item.Extension;
  o["isDirectory"] = item.IsDirectory;
  o["modifiedUnix"] = item.ModifiedUnix;
  o["iconDataURI"] = item.IconDataURI;
  if (!item.ThumbnailURI.empty()) o["thumbnailURI"] = item.ThumbnailURI;
  return o;
}

Ordered snapshotFieldsJson(const Snapshot& snapshot) {
  Ordered o = Ordered::object();
  o["ready"] = snapshot.Ready;
  o["watching"] = snapshot.Watching;
  o["error"] = snapshot.Error;
  o["lastUpdatedLabel"] = snapshot.LastUpdatedLabel;
  o["userDesktopPath"] = snapshot.UserDesktopPath;
  o["publicDesktopPath"] = snapshot.PublicDesktopPath;
  if (snapshot.CustomPaths.empty()) {
    o["customPaths"] = nullptr;
  } else {
    o["customPaths"] = snapshot.CustomPaths;
  }
  return o;
}

Ordered snapshotJson(const Snapshot& snapshot) {
  Ordered o = Ordered::object();
  if (snapshot.Items) {
    Ordered items = Ordered::array();
    for (const Item& item : *snapshot.Items) items.push_back(itemJson(item));
    o["items"] = std::move(items);
  } else {
    o["items"] = nullptr;
  }
  Ordered fields = snapshotFieldsJson(snapshot);
  for (auto it = fields.begin(); it != fields.end(); ++it) o[it.key()] = std::move(it.value());
  return o;
}

}  // namespace vellomar::desktop
