/*
 * Builds and takes apart URLs and sends the GET requests to outside services. Escaping and
 * unescaping are done here byte by byte, while splitting a URL and resolving a reference are left
 * to libcurl. formQuery and formatFloat give one fixed text for the same input, so request targets
 * are predictable. Failures come back as nullopt or as an error result, and outsideGet is the step
 * that turns transport errors and bad statuses into messages.
 */
#include "sidebar/web_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/text.h"
#include "sidebar/service.h"

namespace vellomar::sidebar {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

// Works on bytes, so a character of several UTF-8 bytes gives one escape for each: 上 becomes
// %E4%B8%8A.
std::string escape(std::string_view text, bool blankAsPlus) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, a byte above 127 would be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ' && blankAsPlus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Owns one libcurl URL handle. The handle can be null when libcurl has no memory for it, so users
// check h first.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() {
    if (h != nullptr) curl_url_cleanup(h);
  }
  std::optional<std::string> part(CURLUPart which, unsigned int flags = 0) const {
    char* value = nullptr;
    // libcurl allocates the text, so it is copied and then released with curl_free. A part that
    // the URL lacks gives nullopt.
    if (curl_url_get(h, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  }
};

}  // namespace

std::string queryEscape(std::string_view text) { return escape(text, true); }

std::string pathSegmentEscape(std::string_view text) { return escape(text, false); }

std::optional<std::string> queryUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both hex digits must be there: "%41" gives A, while "%4" is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string formQuery(std::vector<std::pair<std::string, std::string>> pairs) {
  // Sorts by the unescaped key; pairs with the same key keep the order they were given in.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    out += queryEscape(key);
    out.push_back('=');
    out += queryEscape(value);
  }
  return out;
}

std::string formatFloat(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 4);
  // A number too long for the buffer gives an empty text.
  std::string text(buf, res.ec == std::errc() ? res.ptr : buf);
  // Zeros are cut only behind a decimal point: -74.0060 becomes -74.006 and 5.0000 becomes 5.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A tiny negative number such as -0.00001 rounds to -0.0000, which the cutting turns into -0.
  if (text == "-0") text = "0";
  return text;
}

std::optional<URLParts> parseURL(std::string_view url) {
  UrlHandle u;
  if (u.h == nullptr) return std::nullopt;
  const std::string text(url);
  // The flag also admits schemes libcurl can't fetch, so parsing a URL doesn't mean that it can be
  // requested.
  if (curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  URLParts parts;
  parts.scheme = base::asciiLower(u.part(CURLUPART_SCHEME).value_or(""));
  parts.host = base::asciiLower(u.part(CURLUPART_HOST).value_or(""));
  parts.path = u.part(CURLUPART_PATH, CURLU_URLDECODE).value_or("");
  // Left escaped, unlike the path: decoding it now would make an escaped & look like a separator
  // between pairs.
  parts.query = u.part(CURLUPART_QUERY).value_or("");
  return parts;
}

std::optional<std::string> queryValue(std::string_view url, std::string_view key) {
  const auto parts = parseURL(url);
  if (!parts) return std::nullopt;
  for (const std::string& pair : base::split(parts->query, '&')) {
    const auto eq = pair.find('=');
    // Without an equals sign eq is npos, and the whole pair is the name.
    const auto name = queryUnescape(std::string_view(pair).substr(0, eq));
    if (!name || *name != key) continue;
    if (eq == std::string::npos) return std::string();
    // A value with a broken escape is passed over, and a later pair with the same key may still
    // answer.
    if (auto value = queryUnescape(std::string_view(pair).substr(eq + 1))) return value;
  }
  return std::nullopt;
}

std::optional<std::string> resolveReference(std::string_view base, std::string_view reference) {
  UrlHandle u;
  if (u.h == nullptr) return std::nullopt;
  const std::string b(base);
  const std::string r(reference);
  // The base must be a complete URL. Setting a second URL on the same handle then resolves it
  // against the first, so the order of the two calls matters.
  if (curl_url_set(u.h, CURLUPART_URL, b.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // A reference with a scheme libcurl does not speak (javascript:, mailto:)
  // is refused here.
  if (curl_url_set(u.h, CURLUPART_URL, r.c_str(), 0) != CURLUE_OK) return std::nullopt;
  const std::string scheme = base::asciiLower(u.part(CURLUPART_SCHEME).value_or(""));
  // libcurl speaks more schemes than these two, so the result is checked again after resolving.
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return u.part(CURLUPART_URL);
}

base::Result<std::string> outsideGet(const OutsideGet& how, const std::string& url, std::string_view accept,
                                     std::size_t maxBodyBytes, std::string_view statusPrefix) {
  if (how.client == nullptr) return base::Error("remote service unavailable");
  httpclient::Request request;
  request.url = url;
  request.headers = {{"User-Agent", how.userAgent}, {"Accept", std::string(accept)}};
  request.maxBodyBytes = maxBodyBytes;
  request.cancel = how.cancel;
  auto response = how.client->get(request);
  if (!response.ok()) return sanitizeRequestError(response.error());
  // The prefix goes directly before the status text and must bring its own blank: "wttr status "
  // and a 404 give "wttr status 404 Not Found".
  if (!response->success()) return base::Error(std::string(statusPrefix) + response->status);
  return std::move(response->body);
}

}  // namespace vellomar::sidebar
