/*
 * Writes desktop items and snapshots as JSON in two ways: as an ordered tree, or for a single item
 * as text appended straight to a string. The two item writers emit the same keys in the same order
 * and omit the same empty fields, so a change to one belongs in the other too. The snapshot writer
 * builds its item list from the tree form and then adds the remaining fields.
 */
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

namespace {

// The last character decides the comma: none directly after an opening brace, one otherwise. The
// string must not be empty, which the caller ensures by writing the brace first.
void appendMember(std::string& out, std::string_view key, std::string_view text) {
  if (out.back() != '{') out += ',';
  base::json::appendString(out, key);
  out += ':';
  base::json::appendString(out, text);
}

}  // namespace

void appendItemJson(std::string& out, const Item& item) {
  out += '{';
  appendMember(out, "id", item.ID);
  appendMember(out, "name", item.Name);
  appendMember(out, "path", item.Path);
  appendMember(out, "pathURI", item.PathURI);
  if (!item.ClassifierText.empty()) appendMember(out, "classifierText", item.ClassifierText);
  appendMember(out, "source", item.Source);
  appendMember(out, "kind", item.Kind);
  appendMember(out, "category", item.Category);
  appendMember(out, "extension", item.Extension);
  // The comma can be part of the literal because members always precede this one.
  out += item.IsDirectory ? ",\"isDirectory\":true" : ",\"isDirectory\":false";
  out += ",\"modifiedUnix\":";
  out += std::to_string(item.ModifiedUnix);
  appendMember(out, "iconDataURI", item.IconDataURI);
  if (!item.ThumbnailURI.empty()) appendMember(out, "thumbnailURI", item.ThumbnailURI);
  out += '}';
}

Ordered snapshotFieldsJson(const Snapshot& snapshot) {
  Ordered o = Ordered::object();
  o["ready"] = snapshot.Ready;
  o["watching"] = snapshot.Watching;
  o["error"] = snapshot.Error;
  o["lastUpdatedLabel"] = snapshot.LastUpdatedLabel;
  o["userDesktopPath"] = snapshot.UserDesktopPath;
  o["publicDesktopPath"] = snapshot.PublicDesktopPath;
  // An empty list is written as null, not as [].
  if (snapshot.CustomPaths.empty()) {
    o["customPaths"] = nullptr;
  } else {
    o["customPaths"] = snapshot.CustomPaths;
  }
  return o;
}

Ordered snapshotJson(const Snapshot& snapshot) {
  Ordered o = Ordered::object();
  // Unset items become null, while a list that is set but empty becomes [], so readers can tell
  // the two apart.
  if (snapshot.Items) {
    Ordered items = Ordered::array();
    for (const Item& item : *snapshot.Items) items.push_back(itemJson(item));
    o["items"] = std::move(items);
  } else {
    o["items"] = nullptr;
  }
  Ordered fields = snapshotFieldsJson(snapshot);
  // Copied in after items, so that key stays first in the output; the values can be moved because
  // fields is a local temporary.
  for (auto it = fields.begin(); it != fields.end(); ++it) o[it.key()] = std::move(it.value());
  return o;
}

}  // namespace vellomar::desktop
