// The base address of the maker's web service: the build setting, or a
// loopback stand-in that a test names in VELLOMAR_SERVICE_BASE_URL. The
// stand-in counts only as "http://127.0.0.1:<port>"; any other value is
// ignored with a warning. Only the stand-in may be reached over plain http.
#pragma once

#include <memory>
#include <string>

#include "base/env.h"
#include "gallery/download.h"

namespace vellomar {

struct ServiceBase {
  std::string url;        // no trailing "/"
  bool loopback = false;  // the test stand-in
};

ServiceBase serviceBase(const base::EnvLookup& env);

// How a package download reaches its address: https only, except plain http
// to the loopback stand-in's own host and port, and then without redirects
// (a redirect could lead to another host).
gallery::TransportOptions downloadTransportOptions(const ServiceBase& base, const std::string& url);

// A download transport that applies downloadTransportOptions to each address.
std::shared_ptr<gallery::PackageTransport> newDownloadTransport(const ServiceBase& base);

}  // namespace vellomar
