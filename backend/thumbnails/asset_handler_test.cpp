/*
 * Runs the image handlers against real files in a temporary directory: the fixture writes a source
 * PNG, lets the store make its thumbnail and keeps the address, name, path and bytes of the
 * result. The tests send in-memory requests for that address and compare status, headers and body
 * with what was kept. Some of them remove or rewrite the source and the cached file between
 * requests to see when the store makes a thumbnail again. The last test puts the combined handler
 * in place of the thumbnail one and asks for icons and thumbnails through it.
 */
#include "thumbnails/asset_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "shellitems/png_codec.h"
#include "tests/support/tempdir.h"
#include "thumbnails/test_images.h"
#include "thumbnails/thumbnail_files.h"

namespace vellomar::thumbnails {
namespace {

using vellomar::testing_support::TempDir;

// Takes the first header whose name matches exactly, case included. A missing header reads as "",
// so expecting "" is how a test says that the header is not sent.
std::string headerOf(const windowshell::SchemeResponse& r, const std::string& name) {
  for (const auto& [key, value] : r.headers) {
    if (key == name) return value;
  }
  return "";
}

// The order of the members matters: the store is built from the directory's path and the handler
// from the store, and destruction in reverse lets go of both before the directory. GoogleTest
// builds a new fixture for each test, so a file removed in one is back in the next.
class ThumbnailHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source = base::joinPath(dir.path(), "photo.png");
    ASSERT_TRUE(base::writeFileAtomic(source, *shellitems::encodePNG(testing::solidImage(30, 20, 9, 99, 199)), 0644).ok());
    // Making the thumbnail here puts it on the store's list and writes the cache file, both of
    // which the requests depend on.
    uri = store->thumbnailFor(source, testing::fileInfoOf(source));
    ASSERT_FALSE(uri.empty());
    name = thumbnailFileNameFromURI(uri);
    file = base::joinPath(cacheDir(), name);
    // The store must give back this very path, since tests unlink and rewrite it directly to
    // change what the handler finds.
    ASSERT_EQ(store->fileToServe(name).value_or(""), file);
    bytes = *base::readFile(file);
  }
  std::string cacheDir() const { return base::joinPath(dir.path(), "cache"); }
  // Calls the handler directly, with no window shell between. The member is looked up at each
  // call, so a test may assign another handler first.
  windowshell::SchemeResponse get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {},
                                  const std::string& method = "GET") {
    windowshell::SchemeRequest request;
    request.method = method;
    request.path = path;
    request.headers = std::move(headers);
    return handler(request);
  }

  TempDir dir;
  std::shared_ptr<ThumbnailStore> store =
      std::make_shared<ThumbnailStore>(ThumbnailStoreOptions{{}, base::joinPath(dir.path(), "cache"), nullptr});
  windowshell::RequestHandler handler = NewThumbnailAssetHandler(store);
  std::string source, uri, name, file, bytes;
};

TEST_F(ThumbnailHandlerTest, ServesTheFileWithCachingHeaders) {
  const auto r = get(uri);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "image/png");
  EXPECT_EQ(r.body, bytes);
  EXPECT_EQ(headerOf(r, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(headerOf(r, "ETag"), "\"" + name + "\"");
  EXPECT_EQ(headerOf(r, "Accept-Ranges"), "bytes");
  EXPECT_TRUE(parseHttpDate(headerOf(r, "Last-Modified")).has_value());

  // HEAD carries the same status and validators as GET but no body.
  const auto head = get(uri, {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  EXPECT_EQ(headerOf(head, "ETag"), "\"" + name + "\"");
}

TEST_F(ThumbnailHandlerTest, RangesAndConditionalRequests) {
  const std::string size = std::to_string(bytes.size());
  // One request and its expected answer; an empty contentRange means that no such header may come
  // back.
  struct Row {
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    std::string body;
    std::string contentRange;
  };
  const std::string lastModified = headerOf(get(uri), "Last-Modified");
  // HTTP dates hold whole seconds, so the reference is taken from the header itself; ten seconds
  // earlier makes the file count as modified since.
  const std::string older = httpDate(*parseHttpDate(lastModified) - 10);
  // For a file of N bytes, "4-" ends at N-1 and "-2" starts at N-2. A range starting at N lies
  // just past the last byte, hence 416 with "*" for the range. Two ranges in one header fall back
  // to the whole file with 200.
  for (const Row& row : std::vector<Row>{
           {{{"Range", "bytes=0-3"}}, 206, bytes.substr(0, 4), "bytes 0-3/" + size},
           {{{"Range", "bytes=4-"}}, 206, bytes.substr(4), "bytes 4-" + std::to_string(bytes.size() - 1) + "/" + size},
           {{{"Range", "bytes=-2"}}, 206, bytes.substr(bytes.size() - 2),
            "bytes " + std::to_string(bytes.size() - 2) + "-" + std::to_string(bytes.size() - 1) + "/" + size},
           {{{"Range", "bytes=" + size + "-"}}, 416, "", "bytes */" + size},
           {{{"Range", "bytes=0-1,4-5"}}, 200, bytes, ""},
           {{{"If-None-Match", "\"" + name + "\""}}, 304, "", ""},
           {{{"If-None-Match", "\"other\""}}, 200, bytes, ""},
           {{{"If-Modified-Since", lastModified}}, 304, "", ""},
           {{{"If-Modified-Since", older}}, 200, bytes, ""},
       }) {
    const auto r = get(uri, row.headers);
    // The failure message reads the first header, so a row needs at least one.
    EXPECT_EQ(r.status, row.status) << row.headers[0].first << ": " << row.headers[0].second;
    EXPECT_EQ(r.body, row.body) << row.headers[0].second;
    EXPECT_EQ(headerOf(r, "Content-Range"), row.contentRange) << row.headers[0].second;
  }
}

TEST_F(ThumbnailHandlerTest, RefusesOtherMethodsAndBadNames) {
  const auto post = get(uri, {}, "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.body, "method not allowed");
  // The 32 characters before the extension; the bad names below each alter one thing about a name
  // that is otherwise served.
  const std::string stem = name.substr(0, 32);
  std::string upper = stem;
  // std::toupper is undefined for negative values, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // In turn: upper case, one character short, a wrong extension, a subdirectory with either slash,
  // no name at all and a foreign prefix.
  for (const std::string& path : std::vector<std::string>{"/vellomar-thumbnails/" + upper + ".png", "/vellomar-thumbnails/" + stem.substr(1) + ".png",
                                  "/vellomar-thumbnails/" + stem + ".gif", "/vellomar-thumbnails/x/" + name,
                                  "/vellomar-thumbnails/x\\" + name, "/vellomar-thumbnails/",
                                  "/other/" + name}) {
    EXPECT_EQ(get(path).status, 404) << path;
  }
}

TEST_F(ThumbnailHandlerTest, ListedFileRemovedElsewhereIsMadeAgainPrunedNameIsNot) {
  // The other process's prune removed the file this process still lists.
  ASSERT_EQ(::unlink(file.c_str()), 0);
  // The name is still listed and the source unchanged, so the store makes the file again, with the
  // same bytes as before.
  const auto again = get(uri);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, bytes);

  // A source changed since the scan is not made under the old name.
  const std::string kept = bytes;
  // The width goes from 30 to 31 and the colour changes, so a thumbnail made now would not be the
  // one this name stands for.
  ASSERT_TRUE(base::writeFileAtomic(source, *shellitems::encodePNG(testing::solidImage(31, 20, 1, 2, 3)), 0644).ok());
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(get(uri).status, 404);

  // Once this process's own list drops a name, it is gone for good.
  ASSERT_TRUE(base::writeFileAtomic(file, kept, 0600).ok());
  // The file was just written back, so the 404 below comes from the prune and not from a file that
  // was already gone.
  store->prune({});
  EXPECT_EQ(get(uri).status, 404);
}


// Icons named by their content, made by a shell that draws one PNG per source.
class OnePngShell final : public desktop::ShellItems {
 public:
  base::Result<std::string> ExtractShellItemDisplayName(const std::string& name) override { return name; }
  base::Result<std::string> ExtractFileIconDataURI(const std::string&) override { return base::Error("unused"); }
  base::Result<desktop::ShortcutMetadata> ResolveShortcutMetadata(const std::string&) override {
    return base::Error("unused");
  }
  base::Result<desktop::IconSource> FileIconSource(const std::string& path) override {
    return desktop::IconSource{path, {path}};
  }
  // Ignores the source and draws the same image each time, which lets the test encode the expected
  // body itself.
  base::Result<std::string> RenderIconPNG(const desktop::IconSource&) override {
    return shellitems::encodePNG(testing::solidImage(4, 4, 1, 2, 3));
  }
};

TEST_F(ThumbnailHandlerTest, IconAddressesAreServedBesideThumbnails) {
  desktop::IconStoreOptions options;
  options.shell = std::make_shared<OnePngShell>();
  options.dir = base::joinPath(dir.path(), "icons");
  auto icons = std::make_shared<desktop::IconStore>(std::move(options));
  // From here on get() goes through the combined handler, for icons and thumbnails alike.
  handler = NewItemAssetHandler(store, icons);
  const std::string address = icons->iconFor("/desk/a.txt", false, std::nullopt);
  const std::string iconName = desktop::iconFileNameFromURI(address);
  ASSERT_FALSE(iconName.empty()) << address;

  const auto r = get(address);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "image/png");
  EXPECT_EQ(r.body, *shellitems::encodePNG(testing::solidImage(4, 4, 1, 2, 3)));
  EXPECT_EQ(headerOf(r, "Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(headerOf(r, "ETag"), "\"" + iconName + "\"");
  EXPECT_EQ(get(address, {}, "HEAD").body, "");
  EXPECT_EQ(get(address, {{"If-None-Match", "\"" + iconName + "\""}}).status, 304);
  EXPECT_EQ(get(address, {}, "POST").status, 405);
  const std::string hex = iconName.substr(0, 32);
  // The first name is well formed but belongs to no icon; the others break the form by case,
  // length, extension or an extra path part.
  for (const std::string& bad : {std::string(32, 'f') + ".png", "ABCDEF" + hex.substr(6) + ".png",
                                 hex.substr(1) + ".png", hex + ".jpg", "x/" + iconName, hex + ".png/x"}) {
    EXPECT_EQ(get(std::string(desktop::kIconURIPrefix) + bad).status, 404) << bad;
  }
  EXPECT_EQ(get(uri).status, 200);  // thumbnails still answer
}
}  // namespace
}  // namespace vellomar::thumbnails
