/*
 * Answers the requests of a plugin's sandbox page and builds and checks the addresses that belong
 * to it. The host in an address names one sandbox, and a request must carry the expected host
 * before its path is looked at. Two fixed paths come from the built-in pages, and those under the
 * packages prefix come from the package of the given id. A refused or failed lookup gets the same
 * not-found answer, while a method that does not read is turned down first.
 */
#include "windowshell/plugin_sandbox_routes.h"

#include "base/text.h"
#include "windowshell/mime.h"

namespace vellomar::windowshell {

namespace {

constexpr std::string_view kPackagesPrefix = "/packages/";

// The characters a URL may carry unescaped in any part; "/" is left to the caller.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte, so a space becomes %20 and a two-byte UTF-8 letter becomes two escapes.
std::string percentEncode(std::string_view text, bool keepSlash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // A plain char may be negative, and shifting it would give an index outside kHex.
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

std::string sandboxOrigin(std::string_view host) { return std::string(kSandboxScheme) + "://" + std::string(host); }

std::string sandboxPageAddress(std::string_view host) { return sandboxOrigin(host) + "/index.html"; }

// Takes all up to the first "/", "?" or "#", or the whole rest if there is none. Another scheme
// gives an empty host, which the checks below refuse.
std::string sandboxHostOf(std::string_view uri) {
  const std::string prefix = std::string(kSandboxScheme) + "://";
  if (!base::startsWith(uri, prefix)) return {};
  const std::string_view rest = uri.substr(prefix.size());
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

SchemeResponse answerSandboxRequest(const AssetTree& pages, const PluginPackageFiles& packages,
                                    const SchemeRequest& request, std::string_view host, std::string_view id) {
  if (!isReadMethod(request.method)) return methodNotAllowed();
  // The slash after the origin ends the host: without it, host "w1" would also match an address on
  // "w12".
  if (host.empty() || !base::startsWith(request.uri, sandboxOrigin(host) + "/")) return notFound();
  const std::string& path = request.path;
  if (path == "/index.html" || path == "/") return fromTree(pages, "sandbox/index.html");
  if (path == "/sandbox.js") return fromTree(pages, "sandbox/sandbox.js");
  if (!base::startsWith(path, kPackagesPrefix) || !packages.read) return notFound();
  // Only this widget's own package: "<id>/<path>".
  const std::string_view rest = std::string_view(path).substr(kPackagesPrefix.size());
  // For id "clock", "clock/a.js" passes, "clock2/a.js" fails on the slash, and "clock/" fails the
  // length test because it names no file.
  if (id.empty() || !base::startsWith(rest, std::string(id) + "/") || rest.size() <= id.size() + 1) return notFound();
  const std::string file(rest.substr(id.size() + 1));
  auto bytes = packages.read(std::string(id), file);
  if (!bytes) return notFound();
  SchemeResponse r;
  r.contentType = std::string(mimeTypeForPath(file));
  r.body = std::move(bytes).value();
  return r;
}

// A slash in the id is escaped so that the id stays one path segment, while the entry keeps its
// folders: "a/b" and "dist/main.js" give /packages/a%2Fb/dist/main.js.
std::string pluginModuleAddress(std::string_view host, std::string_view id, std::string_view entry) {
  return sandboxOrigin(host) + std::string(kPackagesPrefix) + percentEncode(id, false) + "/" +
         percentEncode(entry, true);
}

bool isSandboxPageAddress(std::string_view uri, std::string_view host) {
  const std::string page = sandboxPageAddress(host);
  if (host.empty() || !base::startsWith(uri, page)) return false;
  const std::string_view rest = uri.substr(page.size());
  // After the page's address just a query or a fragment may follow, so "/index.html5" does not
  // pass.
  return rest.empty() || rest.front() == '?' || rest.front() == '#';
}

base::Result<std::string> checkCardMarkup(std::string markup) {
  // Counts bytes, not characters; markup of exactly the limit passes, and longer markup is refused
  // whole rather than cut.
  if (markup.size() > kCardMarkupLimit) return base::Error("plugin sandbox: card markup exceeds 256 KiB");
  return markup;
}

}  // namespace vellomar::windowshell
