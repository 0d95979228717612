// Routing of the requests to the program's own origin (vellomar://app/...):
// reads of files in the page tree are answered from the tree; every other
// request (other paths, other methods) goes to the program's handler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windowshell/asset_tree.h"

namespace vellomar::windowshell {

// The scheme, the host and the fixed origin of every window's page.
inline constexpr std::string_view kScheme = "vellomar";
inline constexpr std::string_view kOrigin = "vellomar://app";
inline constexpr std::string_view kStartPage = "vellomar://app/index.html";

struct SchemeRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // decoded, begins with "/"
  std::string uri;     // the whole address as the page asked for it
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name, without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct SchemeResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Set by the tree: the bytes are built-in data, `body` stays empty.
  std::optional<std::string_view> borrowedBody;

  std::string_view bytes() const { return borrowedBody ? *borrowedBody : std::string_view(body); }
  static SchemeResponse text(int status, std::string body);
};

// The program's handler of the requests the page tree does not answer. It
// runs on a thread of its own, never on the main thread.
using RequestHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Percent-decodes an address path; a "%" without two hex digits stays as it is.
std::string decodePath(std::string_view raw);

class SchemeRouter {
 public:
  SchemeRouter() = default;
  SchemeRouter(AssetTree tree, RequestHandler handler);

  // The tree's answer to a GET or HEAD of one of its files; nullopt when the
  // request belongs to the program's handler.
  std::optional<SchemeResponse> answerFromTree(const SchemeRequest& request) const;
  // The program's handler's answer. Without a handler: 405 "method not
  // allowed" for anything but GET and HEAD, else 404. A handler that throws
  // gives 500.
  SchemeResponse answerFromHandler(const SchemeRequest& request) const;
  // Both steps in one (for callers that may block).
  SchemeResponse route(const SchemeRequest& request) const;

 private:
  AssetTree tree_;
  RequestHandler handler_;
};

// The response every program handler gives to a method it does not serve.
SchemeResponse methodNotAllowed();
SchemeResponse notFound();
bool isReadMethod(std::string_view method);

}  // namespace vellomar::windowshell
