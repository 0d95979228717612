/*
 * Turns one flag into WebKit's hardware acceleration policy, setting either NEVER or ALWAYS, so
 * the choice isn't left to WebKit's on-demand mode.
 */
#include "windowshell/page_rendering.h"

namespace vellomar::windowshell {

void applyPageRenderingSettings(WebKitSettings* settings, bool withoutCompositor) {
  webkit_settings_set_hardware_acceleration_policy(settings, withoutCompositor
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

}  // namespace vellomar::windowshell
