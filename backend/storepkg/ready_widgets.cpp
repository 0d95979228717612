/*
 * Hands out files and the entry path of a plugin package only while Inspect reports it ready. Both
 * public calls go through readyWidget first and return its error unchanged.
 */
#include "storepkg/ready_widgets.h"

#include "storepkg/manifest.h"
#include "storepkg/packages.h"

namespace vellomar::storepkg {

namespace {

base::Result<LocalInstall> readyWidget(const std::string& typeDir, std::string_view id) {
  LocalInstall install = Inspect(typeDir, "plugin", id);
  if (!install.Ready) return base::Error("store package is not ready: " + std::string(id));
  return install;
}

}  // namespace

base::Result<std::string> readReadyWidgetFile(const std::string& typeDir, std::string_view id,
                                              std::string_view relativePath) {
  if (auto ready = readyWidget(typeDir, id); !ready) return ready.error();
  return ReadTextFile(typeDir, id, relativePath);
}

base::Result<std::string> readyWidgetEntry(const std::string& typeDir, std::string_view id) {
  auto ready = readyWidget(typeDir, id);
  if (!ready) return ready.error();
  const std::string& entry = ready->Manifest.Entry;
  // An entry such as "..\x.js" is refused here; otherwise the result is relative to the package
  // folder, with "index.js" standing in for an empty entry.
  return safeRelativePath(entry.empty() ? std::string_view("index.js") : std::string_view(entry));
}

}  // namespace vellomar::storepkg
