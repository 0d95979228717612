/*
 * Answers a request for the program's own pages in two steps. A GET or HEAD is looked up in the
 * asset tree under a name derived from its decoded path; whatever the tree does not answer goes to
 * the handler, whose exceptions become 500 responses. The steps can be called apart, since the
 * first is a lookup and the second may block.
 */
#include "windowshell/scheme_router.h"

#include <exception>

#include "base/text.h"

namespace vellomar::windowshell {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The tree's name for an address path: no leading "/", a folder's
// "index.html" for "/" and paths ending in "/".
std::string treePath(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // "/docs/" becomes "docs/index.html" and "/" becomes "index.html", but "/docs" stays "docs" and
  // is looked up as a file.
  std::string out(path);
  if (out.empty() || out.back() == '/') out += "index.html";
  return out;
}

}  // namespace

std::optional<std::string> SchemeRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::equalFold(key, name)) return value;
  }
  return std::nullopt;
}

SchemeResponse SchemeResponse::text(int status, std::string body) {
  SchemeResponse r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

SchemeResponse methodNotAllowed() {
  SchemeResponse r = SchemeResponse::text(405, "method not allowed");
  r.headers.emplace_back("Allow", "GET, HEAD");
  return r;
}

SchemeResponse notFound() { return SchemeResponse::text(404, "not found"); }

bool isReadMethod(std::string_view method) { return method == "GET" || method == "HEAD"; }

std::string decodePath(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Two characters must follow the "%": in "/100%" none do, so it is kept. "%2B" gives 2 * 16 +
    // 11 = 43, a "+". The result is not decoded again, so "%252e" ends as "%2e".
    if (raw[i] == '%' && i + 2 < raw.size()) {
      const int hi = hexValue(raw[i + 1]);
      const int lo = hexValue(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(raw[i]);
  }
  return out;
}

SchemeRouter::SchemeRouter(AssetTree tree, RequestHandler handler)
    : tree_(std::move(tree)), handler_(std::move(handler)) {}

std::optional<SchemeResponse> SchemeRouter::answerFromTree(const SchemeRequest& request) const {
  if (!isReadMethod(request.method)) return std::nullopt;
  const Asset* asset = tree_.find(treePath(request.path));
  if (asset == nullptr) return std::nullopt;
  SchemeResponse r;
  r.contentType = std::string(asset->contentType);
  // The pages are built into this executable; a reload must never keep an
  // older copy.
  r.headers.emplace_back("Cache-Control", "no-cache");
  // For HEAD the view is set but empty, so type and headers match those of GET. Otherwise it
  // points at the asset's bytes without a copy.
  r.borrowedBody = request.method == "HEAD" ? std::string_view() : asset->bytes;
  return r;
}

SchemeResponse SchemeRouter::answerFromHandler(const SchemeRequest& request) const {
  if (!handler_) return isReadMethod(request.method) ? notFound() : methodNotAllowed();
  // Nothing thrown by the handler leaves this function.
  try {
    return handler_(request);
  } catch (const std::exception& e) {
    return SchemeResponse::text(500, std::string("internal error: ") + e.what());
  } catch (...) {
    return SchemeResponse::text(500, "internal error");
  }
}

SchemeResponse SchemeRouter::route(const SchemeRequest& request) const {
  if (auto fromTree = answerFromTree(request)) return std::move(*fromTree);
  return answerFromHandler(request);
}

}  // namespace vellomar::windowshell
