/*
 * Settles which service address the program uses and how downloads may reach it. serviceBase reads
 * the environment and returns an address with a loopback flag; downloadTransportOptions combines
 * both with each URL, and the transport at the end keeps its own copy of the base for that.
 */
#include "app/service_base.h"

#include <algorithm>
#include <cctype>

#include "app/build_info.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar {

namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

bool isLoopbackBase(std::string_view url) {
  if (!base::startsWith(url, kLoopbackPrefix)) return false;
  const std::string_view port = url.substr(kLoopbackPrefix.size());
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

ServiceBase serviceBase(const base::EnvLookup& env) {
  if (auto given = base::nonEmptyEnv(env, "VELLOMAR_SERVICE_BASE_URL")) {
    std::string url = base::trim(*given);
    while (base::endsWith(url, "/")) url.pop_back();
    if (isLoopbackBase(url)) return {url, true};
    base::log::warn("VELLOMAR_SERVICE_BASE_URL ignored: only http://127.0.0.1:<port> is accepted");
  }
  return {kServiceBaseURL, false};
}

gallery::TransportOptions downloadTransportOptions(const ServiceBase& base, const std::string& url) {
  gallery::TransportOptions options;
  if (base.loopback && base::startsWith(url, base.url + "/")) {
    options.protocols = "http,https";
    options.maxRedirects = 0;
    options.noProxy = "127.0.0.1";
  }
  return options;
}

namespace {

class PerAddressTransport final : public gallery::PackageTransport {
 public:
  explicit PerAddressTransport(ServiceBase base) : base_(std::move(base)) {}
  base::Status get(const std::string& url, const Handlers& handlers) override {
    // The options depend on the URL, so each get builds a fresh curl transport.
    return gallery::newCurlPackageTransport(downloadTransportOptions(base_, url))->get(url, handlers);
  }

 private:
  ServiceBase base_;
};

}  // namespace

std::shared_ptr<gallery::PackageTransport> newDownloadTransport(const ServiceBase& base) {
  return std::make_shared<PerAddressTransport>(base);
}

}  // namespace vellomar
