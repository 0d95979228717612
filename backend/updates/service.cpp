/*
 * Decides which address the update code talks to and over which protocols. The build setting is
 * checked first and gives the base address; a valid loopback switch then replaces it and records
 * its host and port. Those two stored values are what later lets protocolsFor allow plain http.
 * The address checks go through parseURL, so they share libcurl's reading of a URL.
 */
#include "updates/service.h"

#include <curl/curl.h>

#include <memory>

#include "base/log.h"
#include "base/text.h"

namespace vellomar::updates {

namespace {

// Owns the libcurl handle and frees it on scope exit. It must not be copied, as both copies would
// free the same handle. u is null when allocation fails, so callers test it before use.
struct URLHandle {
  CURLU* u = curl_url();
  ~URLHandle() { curl_url_cleanup(u); }
  std::string part(CURLUPart which) const {
    char* out = nullptr;
    // A part that is absent, such as a port that was not written, comes back as an empty text just
    // like a failed read.
    if (curl_url_get(u, which, &out, 0) != CURLUE_OK || out == nullptr) return {};
    std::string s(out);
    curl_free(out);
    return s;
  }
};

std::string withoutTrailingSlashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "[::1]"; }

}  // namespace

base::Result<URLParts> parseURL(std::string_view url) {
  URLHandle h;
  if (h.u == nullptr) return base::Error("invalid url");
  const std::string text(url);
  // libcurl reads "https:///x" as the host x; an empty authority is no host.
  if (const auto sep = text.find("://"); sep != std::string::npos && text.compare(sep + 3, 1, "/") == 0) {
    return base::Error("invalid url");
  }
  // With no flags set libcurl does not guess a scheme, so "api.example.test" is an error.
  if (curl_url_set(h.u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return base::Error("invalid url");
  URLParts parts;
  parts.scheme = base::asciiLower(h.part(CURLUPART_SCHEME));
  parts.host = h.part(CURLUPART_HOST);
  parts.port = h.part(CURLUPART_PORT);
  parts.path = h.part(CURLUPART_PATH);
  parts.hasQuery = !h.part(CURLUPART_QUERY).empty();
  if (parts.scheme.empty() || parts.host.empty()) return base::Error("invalid url");
  return parts;
}

std::string defaultBackendBaseURL(std::string_view buildSetting) {
  const std::string base = withoutTrailingSlashes(base::trim(buildSetting));
  auto parts = parseURL(base);
  if (parts && parts->scheme == "https") return base;
  base::log::warn("ignoring service base address " + base::quote(base) + ": not an https address");
  return kDefaultServiceBaseURL;
}

base::Result<std::string> loopbackOrigin(std::string_view value) {
  const std::string text = withoutTrailingSlashes(base::trim(value));
  auto parts = parseURL(text);
  if (!parts || (parts->scheme != "http" && parts->scheme != "https") || !isLoopbackHost(parts->host) ||
      parts->port.empty() || (parts->path != "/" && !parts->path.empty()) || parts->hasQuery) {
    return base::Error("not a loopback address");
  }
  // Rebuilt from the parsed parts, so a trailing slash or a user name in the value is not carried
  // over.
  return parts->scheme + "://" + parts->host + ":" + parts->port;
}

ServiceAccess ServiceAccess::fromBuild(std::string_view buildSetting, const base::EnvLookup& env) {
  ServiceAccess access;
  access.baseURL_ = defaultBackendBaseURL(buildSetting);
  const auto value = env ? base::nonEmptyEnv(env, kServiceBaseURLEnv) : std::nullopt;
  if (!value) return access;
  auto origin = loopbackOrigin(*value);
  if (!origin) {
    base::log::warn(std::string("ignoring ") + kServiceBaseURLEnv + ": " + origin.error().text());
    return access;
  }
  // Cannot fail, as the origin was just put together from parts that parsed.
  auto parts = parseURL(origin.value());
  access.baseURL_ = origin.value();
  access.loopbackHost_ = parts->host;
  access.loopbackPort_ = parts->port;
  return access;
}

std::string ServiceAccess::protocolsFor(std::string_view url) const {
  if (loopbackHost_.empty()) return "https";
  auto parts = parseURL(url);
  if (parts && parts->host == loopbackHost_ && parts->port == loopbackPort_) return "http,https";
  return "https";
}

}  // namespace vellomar::updates
