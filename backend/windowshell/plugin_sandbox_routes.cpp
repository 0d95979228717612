#include "windowshell/plugin_sandbox_routes.h"

#include "base/text.h"
#include "windowshell/mime.h"

namespace vellomar::windowshell {

namespace {

constexpr std::string_view kPackagesPrefix = "/packages/";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percentEncode(std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || (keepSlash && c == '/')) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

SchemeResponse fromTree(const AssetTree& pages, std::string_view path) {
  const Asset* asset = pages.find(path);
  if (asset == nullptr) return notFound();
  SchemeResponse r;
  r.contentType = std::string(asset->contentType);
  r.borrowedBody = asset->bytes;
  return r;
}

}  // namespace

SchemeResponse answerSandboxRequest(const AssetTree& pages, const PluginPackageFiles& packages,
                                    const SchemeRequest& request) {
  if (!isReadMethod(request.method)) return methodNotAllowed();
  if (!base::startsWith(request.uri, std::string(kSandboxOrigin) + "/")) return notFound();
  const std::string& path = request.path;
  if (path == "/index.html" || path == "/") return fromTree(pages, "sandbox/index.html");
  if (path == "/sandbox.js") return fromTree(pages, "sandbox/sandbox.js");
  if (!base::startsWith(path, kPackagesPrefix) || !packages.read) return notFound();
  const std::string_view rest = std::string_view(path).substr(kPackagesPrefix.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= rest.size()) return notFound();
  const std::string id(rest.substr(0, slash));
  const std::string file(rest.substr(slash + 1));
  auto bytes = packages.read(id, file);
  if (!bytes) return notFound();
  SchemeResponse r;
  r.contentType = std::string(mimeTypeForPath(file));
  r.body = std::move(bytes).value();
  return r;
}

std::string pluginModuleAddress(std::string_view id, std::string_view entry) {
  return std::string(kSandboxOrigin) + std::string(kPackagesPrefix) + percentEncode(id, false) + "/" +
         percentEncode(entry, true);
}

bool isSandboxPageAddress(std::string_view uri) {
  if (!base::startsWith(uri, kSandboxPage)) return false;
  const std::string_view rest = uri.substr(kSandboxPage.size());
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

base::Result<std::string> checkCardMarkup(std::string markup) {
  if (markup.size() > kCardMarkupLimit) return base::Error("plugin sandbox: card markup exceeds 256 KiB");
  return markup;
}

}  // namespace vellomar::windowshell
