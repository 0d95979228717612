/*
 * Decides which addresses belong to the program's own origin and builds the Content Security
 * Policy from lists of service addresses. Each address is first reduced to a bare origin by
 * policySource; what it refuses is dropped, so text from a caller can't bring a directive of its
 * own into the policy string.
 */
#include "windowshell/page_policy.h"

#include <algorithm>

#include "base/text.h"
#include "windowshell/scheme_router.h"

namespace vellomar::windowshell {

bool isProgramPageAddress(std::string_view uri) {
  const std::string prefix = std::string(kOrigin) + "/";
  return base::startsWith(uri, prefix);
}

std::optional<std::string> policySource(std::string_view address) {
  const std::size_t colon = address.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = base::toLower(address.substr(0, colon));
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return std::nullopt;
  std::string_view rest = address.substr(colon + 3);
  // Keeps host and port only. With no path, query or fragment, find_first_of gives npos and substr
  // keeps the whole text.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == ':' || c == '[' || c == ']';
    if (!allowed) return std::nullopt;  // user info, blanks, ";" or "," would change the policy
  }
  // Lower case makes equal origins compare equal, which the duplicate check in sourceList relies
  // on.
  return scheme + "://" + base::toLower(rest);
}

namespace {

// `first` followed by the origins of the addresses, each once.
std::string sourceList(std::string first, const std::vector<std::string>& addresses) {
  std::vector<std::string> seen;
  for (const std::string& address : addresses) {
    auto source = policySource(address);
    if (!source || std::find(seen.begin(), seen.end(), *source) != seen.end()) continue;
    seen.push_back(*source);
    first += " " + *source;
  }
  return first;
}

}  // namespace

std::string contentSecurityPolicy(const std::vector<std::string>& connectAddresses,
                                  const std::vector<std::string>& imageAddresses) {
  // default-src 'none' refuses each kind of load not named here. base-uri and form-action don't
  // fall back to default-src, so they have to be written out.
  return "default-src 'none'; script-src 'self'; style-src 'self'; img-src " +
         sourceList("'self' data: blob:", imageAddresses) + "; font-src 'self'; frame-src 'self'; connect-src " +
         sourceList("'self'", connectAddresses) + "; base-uri 'none'; form-action 'none'; object-src 'none'";
}

}  // namespace vellomar::windowshell
