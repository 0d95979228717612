// What the program's pages may reach: the one address a window may show,
// and the Content Security Policy every page is served with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellomar::windowshell {

// True for an address of the program's own origin ("vellomar://app/...").
// No other document, of another host, a blob:, data: or about: address,
// ever gets the bridge.
bool isProgramPageAddress(std::string_view uri);

// The origin ("scheme://host[:port]") of an http(s) or ws(s) address, as a
// policy source; nullopt for anything else (also for texts that would add
// a directive of their own).
std::optional<std::string> policySource(std::string_view address);

// Scripts, styles, fonts and frames only from the program's origin (no
// inline styles: store packages' sheets go in as constructed sheets);
// images also from data:, blob: and the origins of `imageAddresses`;
// connections only to the origin itself and to the origins of
// `connectAddresses` (addresses that are no http(s) or ws(s) address are
// left out); nothing else.
std::string contentSecurityPolicy(const std::vector<std::string>& connectAddresses,
                                  const std::vector<std::string>& imageAddresses = {});

}  // namespace vellomar::windowshell
