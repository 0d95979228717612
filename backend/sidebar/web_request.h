// Pieces every outside request of the sidebar shares: the escaping of
// typed text into addresses, the coordinates' text form, reading an
// address's parts, and a GET with its own Accept, body cap and status
// wording.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "httpclient/client.h"

namespace vellomar::sidebar {

// A form query ("a=1&b=x+y"): keys sorted byte-wise, keys and values
// escaped by queryEscape. Repeated keys keep their given order.
std::string formQuery(std::vector<std::pair<std::string, std::string>> pairs);
// A form value: A-Z a-z 0-9 "-_.~" kept, a blank becomes "+", every other
// byte %XX.
std::string queryEscape(std::string_view text);
// One path segment: only A-Z a-z 0-9 "-_.~" kept, every other byte %XX
// (a blank is %20, "/" %2F, "?" %3F, "#" %23).
std::string pathSegmentEscape(std::string_view text);
// Decodes a form value ("+" is a blank, %XX a byte); nullopt for a broken
// escape.
std::optional<std::string> queryUnescape(std::string_view text);

// A coordinate as the outside services get it: four decimals with trailing
// "0"s and a trailing "." removed (31.230416 gives "31.2304", 8 gives "8").
std::string formatFloat(double v);

// The parts of an absolute address, read by libcurl's URL parser (any
// scheme); nullopt when it does not parse. Host lower-cased, path decoded.
struct URLParts {
  std::string scheme;
  std::string host;
  std::string path;
  std::string query;  // without "?", still escaped
};
std::optional<URLParts> parseURL(std::string_view url);
// The first value of the query key in the address, decoded.
std::optional<std::string> queryValue(std::string_view url, std::string_view key);
// The reference resolved against the base address as a browser would;
// nullopt when either does not parse or the result is not http(s).
std::optional<std::string> resolveReference(std::string_view base, std::string_view reference);

// How an outside GET is sent.
struct OutsideGet {
  httpclient::Client* client = nullptr;
  std::string userAgent;
  const base::StopSignal* cancel = nullptr;
};

// GET with User-Agent and the Accept value given; the body of a 2xx answer,
// read to maxBodyBytes. A transport failure is the cleaned error, another
// status "<statusPrefix><status line>" ("unexpected status 503 Service
// Unavailable").
base::Result<std::string> outsideGet(const OutsideGet& how, const std::string& url, std::string_view accept,
                                     std::size_t maxBodyBytes, std::string_view statusPrefix);

inline constexpr std::size_t kPlaceBodyBytes = 1024 * 1024;

}  // namespace vellomar::sidebar
