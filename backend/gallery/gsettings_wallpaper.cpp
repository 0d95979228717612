// The wallpaper through GSettings (org.gnome.desktop.background), on a
// settings object of its own, never GTK's.
#include <gio/gio.h>
#include <sys/stat.h>

#include "gallery/desktop_wallpaper.h"

namespace vellomar::gallery {

namespace {

constexpr const char* kBackgroundSchema = "org.gnome.desktop.background";

// g_settings_new aborts the process for a missing schema, so the schema is
// looked up first.
GSettingsSchema* lookupBackgroundSchema() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // GLib returns null here when the system has no compiled schemas at all.
  if (source == nullptr) return nullptr;
  // TRUE extends the search to parent sources. The result is a new reference that the caller must
  // unref.
  return g_settings_schema_source_lookup(source, kBackgroundSchema, TRUE);
}

class GSettingsWallpaper final : public WallpaperBackend {
 public:
  base::Status apply(const std::string& imagePath) override {
    GSettingsSchema* schema = lookupBackgroundSchema();
    if (schema == nullptr) return base::Error(std::string("GSettings schema ") + kBackgroundSchema + " is not installed");
    GError* err = nullptr;
    gchar* uri = g_filename_to_uri(imagePath.c_str(), nullptr, &err);
    if (uri == nullptr) {
      base::Error e(err != nullptr ? err->message : "invalid file name");
      g_clear_error(&err);
      g_settings_schema_unref(schema);
      return e;
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    base::Status result;
    for (const char* key : {"picture-uri", "picture-uri-dark"}) {
      // Setting a key the schema lacks would abort too.
      if (!g_settings_schema_has_key(schema, key)) continue;
      // A false return means the key is locked against writing; the loop then stops, so a refused
      // picture-uri leaves picture-uri-dark untouched.
      if (!g_settings_set_string(settings, key, uri)) {
        result = base::Error(std::string("GSettings key ") + key + " is not writable");
        break;
      }
    }
    // GSettings hands writes over asynchronously; without this wait, a process that exits soon
    // afterwards could lose the change.
    g_settings_sync();
    g_object_unref(settings);
    g_free(uri);
    g_settings_schema_unref(schema);
    return result;
  }
};

}  // namespace

std::shared_ptr<WallpaperBackend> newGSettingsWallpaper() { return std::make_shared<GSettingsWallpaper>(); }

WallpaperEnvironment systemWallpaperEnvironment() {
  WallpaperEnvironment e;
  e.env = base::processEnv();
  e.pathExists = [](const std::string& path) {
    // stat follows links, so a dangling link counts as missing here, unlike with the lstat-based
    // pathExists in fs_ops.
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  };
  e.backgroundSchemaInstalled = [] {
    GSettingsSchema* schema = lookupBackgroundSchema();
    if (schema == nullptr) return false;
    g_settings_schema_unref(schema);
    return true;
  };
  return e;
}

}  // namespace vellomar::gallery
