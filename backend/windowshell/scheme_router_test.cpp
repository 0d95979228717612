/*
 * Checks how an address becomes an answer: the content type chosen from a file name, the lookup of
 * names in an asset tree and its derived trees, and the router that joins the tree with a handler.
 * The router tests decode the path before they build a request, as SchemeRequest expects. No
 * window or browser is involved, and the trees are small ones filled in by the tests.
 */
#include "windowshell/scheme_router.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "windowshell/mime.h"

namespace vellomar::windowshell {
namespace {

// Besides the plain types, the table fixes the edge cases: the extension is matched without regard
// to case, a dot in a folder's name is not an extension, and a name ending in a dot has none.
TEST(MimeTypes, ByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/app.js", "text/javascript; charset=utf-8"},
      {"assets/Module.MJS", "text/javascript; charset=utf-8"},
      {"assets/orb-and-dialog.css", "text/css; charset=utf-8"},
      {"data.json", "application/json"},
      {"icon.svg", "image/svg+xml"},
      {"assets/vellomar-app-icon.png", "image/png"},
      {"fonts/ui.woff2", "font/woff2"},
      {"fonts/ui.ttf", "font/ttf"},
      {"README", "application/octet-stream"},
      {"dir.js/noext", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mimeTypeForPath(path), type) << path;
}

TEST(AssetTree, SubTreeAndRootEntry) {
  AssetTree tree;
  tree.add("frontend/dist/index.html", "panel");
  tree.add("frontend/dist/settings.html", "settings");
  tree.add("frontend/dist/assets/app.js", "js");
  // Shares the beginning "frontend/dist" but is not inside that folder, so a subtree picked by a
  // bare prefix would wrongly contain it.
  tree.add("frontend/distant.txt", "not inside");
  tree.add("other.txt", "other");

  auto dist = tree.subTree("frontend/dist");
  ASSERT_TRUE(dist.has_value());
  // The paths lose the folder's name and come in sorted order, not in the order they were added.
  EXPECT_EQ(dist->paths(), (std::vector<std::string>{"assets/app.js", "index.html", "settings.html"}));
  EXPECT_EQ(dist->find("assets/app.js")->contentType, "text/javascript; charset=utf-8");
  EXPECT_FALSE(tree.subTree("frontend/missing").has_value());

  // Gives a new tree in which "index.html" opens the settings page. That page keeps its own name
  // too, and dist is unchanged, as the last check relies on.
  AssetTree settings = dist->withRootEntry("settings.html");
  EXPECT_EQ(settings.find("index.html")->bytes, "settings");
  EXPECT_EQ(settings.find("settings.html")->bytes, "settings");
  // Without the entry the tree stays as it was.
  EXPECT_EQ(dist->withRootEntry("nope.html").find("index.html")->bytes, "panel");
}

// The settings window's tree: its start page, and the shared files as they stand.
TEST(AssetTree, RootEntryNames) {
  AssetTree tree;
  tree.add("index.html", "panel");
  tree.add("settings.html", "settings");
  tree.add("assets/page-base.css", "css");
  // One leading slash or backslash is dropped and backslashes count as separators, but a second
  // slash or a ".." element opens nothing, even where the path would end inside the tree as in
  // "assets/../index.html".
  const AssetTree settings = tree.withRootEntry("settings.html");
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: nothing opens
  };
  const Case cases[] = {
      {"index.html", "settings"},   {"/index.html", "settings"},    {"\\index.html", "settings"},
      {"", "settings"},             {".", "settings"},              {"/", "settings"},
      {"settings.html", "settings"}, {"assets/page-base.css", "css"},    {"assets\\page-base.css", "css"},
      {"/assets/page-base.css", "css"},  {"//index.html", nullptr},      {"../x", nullptr},
      {"assets/../index.html", nullptr}, {"..\\index.html", nullptr}, {"assets/..", nullptr},
      {"missing.js", nullptr},
  };
  for (const Case& c : cases) {
    const Asset* asset = settings.find(c.name);
    if (c.bytes == nullptr) {
      EXPECT_EQ(asset, nullptr) << c.name;
    } else {
      // Has to be an ASSERT: the next line dereferences the pointer.
      ASSERT_NE(asset, nullptr) << c.name;
      EXPECT_EQ(asset->bytes, c.bytes) << c.name;
    }
  }
  // Without its entry, "index.html" opens itself.
  EXPECT_EQ(tree.withRootEntry("nope.html").find("\\index.html")->bytes, "panel");
  // A name whose element only starts with two dots is an ordinary name.
  EXPECT_EQ(rootEntryName("..hidden/a").kind, RootEntryName::Kind::kFile);
}

// The router in front of the settings tree: a backslash address reaches the start page.
TEST(SchemeRouter, SettingsTreeStartPage) {
  AssetTree tree;
  tree.add("index.html", "panel");
  tree.add("settings.html", "settings");
  const SchemeRouter router(tree.withRootEntry("settings.html"), nullptr);
  // "/%5Cindex.html" decodes to a slash and a backslash before the name. The router strips the
  // slash and the tree accepts the backslash, so all three addresses meet at the same page.
  for (const char* path : {"/", "/index.html", "/%5Cindex.html"}) {
    SchemeRequest request;
    request.method = "GET";
    request.path = decodePath(path);
    const SchemeResponse response = router.route(request);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.bytes(), "settings") << path;
  }
}

AssetTree sampleTree() {
  AssetTree tree;
  tree.add("index.html", "<p>index</p>");
  tree.add("assets/app.js", "export {};");
  tree.add("assets/a b.txt", "spaced");
  tree.add("docs/index.html", "docs");
  return tree;
}

struct RouteCase {
  const char* method;
  const char* path;
  int status;
  const char* contentType;
  const char* body;
};

TEST(SchemeRouter, WithoutHandler) {
  // With a null handler the router answers for itself: 404 for reads the tree does not have, 405
  // for other methods, even where the file exists.
  const SchemeRouter router(sampleTree(), nullptr);
  const RouteCase cases[] = {
      {"GET", "/", 200, "text/html; charset=utf-8", "<p>index</p>"},
      {"GET", "/index.html", 200, "text/html; charset=utf-8", "<p>index</p>"},
      {"HEAD", "/index.html", 200, "text/html; charset=utf-8", ""},
      {"GET", "/assets/app.js", 200, "text/javascript; charset=utf-8", "export {};"},
      {"GET", "/assets/a%20b.txt", 200, "text/plain; charset=utf-8", "spaced"},
      {"GET", "/docs/", 200, "text/html; charset=utf-8", "docs"},
      {"GET", "/missing.js", 404, "text/plain; charset=utf-8", "not found"},
      {"GET", "/vellomar-thumbnails/abc.png", 404, "text/plain; charset=utf-8", "not found"},
      {"POST", "/index.html", 405, "text/plain; charset=utf-8", "method not allowed"},
      {"PUT", "/missing", 405, "text/plain; charset=utf-8", "method not allowed"},
      {"OPTIONS", "/", 405, "text/plain; charset=utf-8", "method not allowed"},
  };
  for (const RouteCase& c : cases) {
    SchemeRequest req;
    req.method = c.method;
    req.path = decodePath(c.path);
    const SchemeResponse r = router.route(req);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(r.contentType, c.contentType) << c.method << " " << c.path;
    // bytes() is compared rather than body, because answers from the tree leave body empty and
    // point at the asset instead.
    EXPECT_EQ(r.bytes(), c.body) << c.method << " " << c.path;
  }
}

TEST(SchemeRouter, EverythingTheTreeDoesNotAnswerGoesToTheHandler) {
  // Records each request that reaches the handler, so the test can also tell which ones did not.
  std::vector<std::string> seen;
  const SchemeRouter router(sampleTree(), [&](const SchemeRequest& req) {
    seen.push_back(req.method + " " + req.path);
    if (req.path == "/boom") throw std::runtime_error("disk on fire");
    // No path in the router produces 299 by itself, so this status marks an answer as the
    // handler's.
    return SchemeResponse::text(299, "handled");
  });
  auto route = [&](const char* method, const char* path) {
    SchemeRequest req;
    req.method = method;
    req.path = decodePath(path);
    return router.route(req);
  };
  EXPECT_EQ(route("GET", "/index.html").bytes(), "<p>index</p>");
  EXPECT_EQ(route("GET", "/vellomar-thumbnails/x%2By.png").status, 299);
  EXPECT_EQ(route("POST", "/index.html").status, 299);  // not a read: never the tree
  const SchemeResponse failed = route("GET", "/boom");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.bytes(), "internal error: disk on fire");
  // "GET /index.html" is missing from the list because the tree answered it. The thumbnail's path
  // shows that the handler gets it decoded, with "%2B" as "+".
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /vellomar-thumbnails/x+y.png", "POST /index.html", "GET /boom"}));
}

TEST(SchemeRouter, DecodePath) {
  // The three encoded bytes are decoded one by one and together form a single UTF-8 character.
  EXPECT_EQ(decodePath("/a%20b/%E4%BD%A0"), "/a b/\xE4\xBD\xA0");
  EXPECT_EQ(decodePath("/100%"), "/100%");
  // "%zz" has no hex digits and "%4" is one digit short, so both stay as they are.
  EXPECT_EQ(decodePath("/%zz%4"), "/%zz%4");
}

}  // namespace
}  // namespace vellomar::windowshell
