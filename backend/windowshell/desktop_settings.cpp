/*
 * Reads GTK's double-click time; without a settings object, or with a value of zero or less, the
 * field keeps its 0 for unknown.
 */
#include "windowshell/desktop_settings.h"

#include <gtk/gtk.h>

namespace vellomar::windowshell {

DesktopSettings readDesktopSettings() {
  DesktopSettings out;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return out;
  gint doubleClick = 0;
  g_object_get(settings, "gtk-double-click-time", &doubleClick, nullptr);
  if (doubleClick > 0) out.doubleClickTimeMs = doubleClick;
  return out;
}

}  // namespace vellomar::windowshell
