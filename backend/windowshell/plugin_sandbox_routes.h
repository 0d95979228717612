// The addresses of the plugin sandbox (a web view per widget package where
// downloaded widget code runs, see gtk_plugin_sandbox.h): each widget's
// page has an origin of its own, vellomar-plugin://<host> (a host per
// package: "w1", "w2", ...), which serves the sandbox page from the page
// tree and the files of that one ready installed package, every answer
// with the sandbox's security policy; and the limits on what comes back.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "windowshell/asset_tree.h"
#include "windowshell/scheme_router.h"

namespace vellomar::windowshell {

inline constexpr std::string_view kSandboxScheme = "vellomar-plugin";
// "vellomar-plugin://<host>" and its page "vellomar-plugin://<host>/index.html".
std::string sandboxOrigin(std::string_view host);
std::string sandboxPageAddress(std::string_view host);
// The host of a sandbox address ("" for any other address).
std::string sandboxHostOf(std::string_view uri);
inline constexpr std::string_view kSandboxPolicy =
    "default-src 'none'; script-src vellomar-plugin:; style-src vellomar-plugin: 'unsafe-inline'; "
    "img-src vellomar-plugin: data:; base-uri 'none'";
// The most markup a card may answer.
inline constexpr std::size_t kCardMarkupLimit = 256 * 1024;

// The installed widget packages as the sandbox reads them. Both refuse a
// package that is not installed and ready.
struct PluginPackageFiles {
  // A file's bytes (a safe relative path inside the package, no link
  // leading out of it, at most 2 MiB).
  std::function<base::Result<std::string>(const std::string& id, const std::string& path)> read;
  // The path of the package's module inside it ("index.js" by default).
  std::function<base::Result<std::string>(const std::string& id)> entry;
};

// The answer to a request of the origin of the widget `id` at `host`:
// "/index.html" and "/sandbox.js" from the tree's "sandbox/" folder,
// "/packages/<id>/<path>" from that package only; anything else 404, other
// methods than GET and HEAD 405.
SchemeResponse answerSandboxRequest(const AssetTree& pages, const PluginPackageFiles& packages,
                                    const SchemeRequest& request, std::string_view host, std::string_view id);

// The address the sandbox at `host` imports a package's module from.
std::string pluginModuleAddress(std::string_view host, std::string_view id, std::string_view entry);

// True only for the sandbox page at `host` itself (with a query or fragment).
bool isSandboxPageAddress(std::string_view uri, std::string_view host);

// A card's markup as the sandbox answered it, refused past the limit.
base::Result<std::string> checkCardMarkup(std::string markup);

}  // namespace vellomar::windowshell
