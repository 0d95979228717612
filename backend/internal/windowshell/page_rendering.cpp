/*
 * Sets WebKit's hardware acceleration policy to never, unless the environment variable
 * VELLOMAR_EXP_HAP is exactly "always", which selects the always policy.
 */
#include "windowshell/page_rendering.h"

#include <cstdlib>
#include <cstring>

namespace vellomar::windowshell {

void applyPageRenderingSettings(WebKitSettings* settings) {
  const char* exp = std::getenv("VELLOMAR_EXP_HAP");
  const bool always = exp != nullptr && std::strcmp(exp, "always") == 0;
  webkit_settings_set_hardware_acceleration_policy(
      settings, always ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace vellomar::windowshell
