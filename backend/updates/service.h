// Where the maker's web service is and what the native side may send to it.
//
// The base address is a build setting, https only. The test switch
// VELLOMAR_SERVICE_BASE_URL replaces it when it names a loopback origin
// (http or https, 127.0.0.1 or [::1], a port, no path); plain http is then
// allowed to that host and port alone.
#pragma once

#include <string>
#include <string_view>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::updates {

inline constexpr const char* kDefaultServiceBaseURL = "https://api.vellomar.app";
inline constexpr const char* kServiceBaseURLEnv = "VELLOMAR_SERVICE_BASE_URL";

// The parts of an absolute address, as libcurl's URL parser reads them.
struct URLParts {
  std::string scheme;  // lower case
  std::string host;
  std::string port;  // empty when none was written
  std::string path;
  bool hasQuery = false;
};
base::Result<URLParts> parseURL(std::string_view url);

// The build setting trimmed and without trailing "/" when it is an https
// address with a host; otherwise the default (with a warning).
std::string defaultBackendBaseURL(std::string_view buildSetting);

// A loopback origin ("http://127.0.0.1:<port>") from the switch's value, or
// an error saying why it is not one.
base::Result<std::string> loopbackOrigin(std::string_view value);

class ServiceAccess {
 public:
  ServiceAccess() : baseURL_(kDefaultServiceBaseURL) {}
  // The build setting, replaced by the switch when it names a loopback
  // origin (any other value is ignored with a warning). Read once.
  static ServiceAccess fromBuild(std::string_view buildSetting, const base::EnvLookup& env);

  const std::string& baseURL() const { return baseURL_; }
  // The switch's host ("127.0.0.1" or "[::1]"); empty without the switch.
  const std::string& loopbackHost() const { return loopbackHost_; }
  // The protocols a request to the address may use: "https", or
  // "http,https" for the test switch's own host and port.
  std::string protocolsFor(std::string_view url) const;

 private:
  std::string baseURL_;
  std::string loopbackHost_;  // set only under the switch
  std::string loopbackPort_;
};

}  // namespace vellomar::updates
