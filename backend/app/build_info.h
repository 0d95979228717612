// Build settings of the program.
#pragma once

namespace vellomar {

inline constexpr const char* kAppVersion = VELLOMAR_APP_VERSION;
inline constexpr const char* kServiceBaseURL = VELLOMAR_SERVICE_BASE_URL;

}  // namespace vellomar
