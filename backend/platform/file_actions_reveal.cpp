// Showing an item in the file manager (FileManager1 on the session bus).
#include <gio/gio.h>

#include "base/files.h"
#include "base/log.h"
#include "platform/file_actions_linux.h"

namespace vellomar::platform {
namespace {

// Asks the file manager on the session bus to show an item and falls back to opening the folder
// that holds it. RevealPath makes the path absolute, turns it into a file URI and calls ShowItems,
// blocking its thread for the reply. A missing bus, an error reply or a timeout leads to
// openContainingFolder, which a subclass can replace. The GLib calls share one GError pointer, and
// each failure branch hands it to takeMessage, which frees it.
constexpr int kShowItemsTimeoutMs = 5000;

std::string takeMessage(GError* err) {
  // GDBus puts the remote error's name in front of the message; stripping it leaves the file
  // manager's own words.
  if (g_dbus_error_is_remote_error(err)) g_dbus_error_strip_remote_error(err);
  std::string text = err->message;
  g_error_free(err);
  return text;
}

}  // namespace

OpenOutcome LinuxFileActions::openContainingFolder(const std::string& folder) {
  // The attempt's own action is dropped, because RevealPath reports the failure as a Reveal.
  return openItem(folder, options_.env, nullptr).outcome;
}

base::Status LinuxFileActions::RevealPath(const std::string& path) {
  FileActionPrompts* prompts = options_.prompts.get();
  const auto failed = [&](OpenFailure failure) -> base::Status {
    // Copied out first, since the failure is moved into reportFailure and the code is still needed
    // for the returned error.
    const int code = failure.code;
    (void)reportFailure(prompts, FileActionFailure::Action::Reveal, path, std::move(failure));
    return base::Error::wrap("open explorer: %w", shellExecuteError(code));
  };
  auto abs = absoluteCleanPath(path);
  if (!abs.ok() || path.find('\0') != std::string::npos) {
    if (prompts != nullptr) prompts->showFailure({FileActionFailure::Action::Reveal, FileActionFailure::Reason::NotFound, path, ""});
    return base::Error::wrap("open explorer: %w", base::Error("invalid path"));
  }
  auto openFolder = [&]() -> base::Status {
    // For /a/b.txt this opens /a.
    const OpenOutcome opened = openContainingFolder(base::dirName(*abs));
    if (!opened) return base::okStatus();
    return failed(*opened);
  };

  GError* err = nullptr;
  char* uri = g_filename_to_uri(abs->c_str(), nullptr, &err);
  if (uri == nullptr) {
    const std::string why = takeMessage(err);
    if (prompts != nullptr) prompts->showFailure({FileActionFailure::Action::Reveal, FileActionFailure::Reason::Other, path, why});
    return base::Error::wrap("open explorer: %w", base::Error(why));
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  // The builder copies the string, so uri can be freed right after.
  g_variant_builder_add(&uris, "s", uri);
  g_free(uri);
  GVariant* args = g_variant_new("(ass)", &uris, "");

  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (bus == nullptr) {
    // The arguments still have a floating reference that the call would have taken over. Without a
    // bus there is no call, so the reference is sunk and dropped here, or it would leak.
    g_variant_unref(g_variant_ref_sink(args));
    base::log::debug("reveal: no session bus: " + takeMessage(err));
    return openFolder();
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", "ShowItems", args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &err);
  g_object_unref(bus);
  // A reply of whatever content counts as shown; only an error or a timeout leaves it null.
  if (reply != nullptr) {
    g_variant_unref(reply);
    return base::okStatus();
  }
  // No file manager showed the item (none on the bus, one that could not be
  // started, one that refused or did not answer): the folder is opened in
  // the desktop's default application for folders instead.
  base::log::debug("reveal: " + takeMessage(err));
  return openFolder();
}

}  // namespace vellomar::platform
