/*
 * Keeps one boolean, whether the desktop icons are hidden, in a small JSON file under the
 * application's configuration folder. Show and hide both end in write(), which replaces the file
 * whole; hidden() reads it back from disk on each call, so no state is cached in the object.
 * path() resolves the location again each time through the injected environment lookup.
 */
#include "backend/app_desktop_icons.h"

#include <cerrno>

#include "base/files.h"
#include "base/folders.h"
#include "base/json.h"

namespace vellomar {

base::Result<std::string> StateFileDesktopIcons::path() const {
  auto dir = base::appConfigDir(env_);
  if (!dir) return dir.error();
  return base::joinPath(dir.value(), "desktop-icons.json");
}

base::Result<bool> StateFileDesktopIcons::hidden() {
  auto p = path();
  if (!p) return p.error();
  auto text = base::readFile(p.value());
  if (!text) {
    if (text.error().hasErrno(ENOENT)) return false;  // never hidden by us
    return text.error();
  }
  auto node = base::json::parse(text.value());
  if (!node) return base::Error::wrap("read desktop icon state: %w", node.error());
  // An absent "hidden" key leaves this false, the same answer as for a missing file.
  bool value = false;
  if (const base::json::Node* h = node->find("hidden")) {
    base::json::Decoder d;
    base::json::decode(d, *h, value);
    if (!d.ok()) return base::Error::wrap("read desktop icon state: %w", *d.error());
  }
  return value;
}

base::Status StateFileDesktopIcons::write(bool hidden) {
  auto p = path();
  if (!p) return p.error();
  // The folder is made here with 0700 first; writeFileAtomic would otherwise create a missing one
  // with 0755.
  if (auto made = base::mkdirAll(base::dirName(p.value()), 0700); !made) return made;
  base::json::Ordered doc;
  doc["hidden"] = hidden;
  return base::writeFileAtomic(p.value(), base::json::encode(doc, -1), 0644);
}

std::unique_ptr<DesktopIconsController> NewDesktopIconsController(base::EnvLookup env) {
  return std::make_unique<StateFileDesktopIcons>(std::move(env));
}

}  // namespace vellomar
