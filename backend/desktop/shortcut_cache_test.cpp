/*
 * Checks the shortcut cache against a fake shell that counts its reads by path, so a lookup served
 * from memory shows as an unchanged count. One test covers reuse and repeated reads, the other
 * what prune keeps.
 */
#include "desktop/shortcut_cache.h"

#include <gtest/gtest.h>

#include <map>

namespace vellomar::desktop {
namespace {

class CountingShortcuts final : public ShellItems {
 public:
  std::map<std::string, ShortcutMetadata> readable;
  std::map<std::string, int> reads;
  // The cache calls neither this nor the icon method, so both simply fail.
  base::Result<std::string> ExtractShellItemDisplayName(const std::string&) override { return base::Error("no"); }
  base::Result<std::string> ExtractFileIconDataURI(const std::string&) override { return base::Error("no"); }
  base::Result<ShortcutMetadata> ResolveShortcutMetadata(const std::string& path) override {
    ++reads[path];
    const auto it = readable.find(path);
    if (it == readable.end()) return base::Error("unreadable");
    return it->second;
  }
};

Item listed(const std::string& path, const std::string& extension) {
  Item item;
  item.ID = item.Path = path;
  item.Extension = extension;
  return item;
}

TEST(ShortcutCache, ReadsAgainOnlyAfterAChangeOrAFailure) {
  auto shell = std::make_shared<CountingShortcuts>();
  const ShortcutMetadata tool{"/opt/tool", "-v", "/opt", "/opt/tool.png,0", "Tool"};
  shell->readable["/d/Tool.lnk"] = tool;
  ShortcutMetadataCache cache(shell);

  EXPECT_EQ(cache.shortcutMetadataFor("/d/Tool.lnk", 10), tool);
  EXPECT_EQ(cache.shortcutMetadataFor("/d/Tool.lnk", 10), tool);
  EXPECT_EQ(shell->reads["/d/Tool.lnk"], 1);
  // Changed behind the cache's back: only the new time 11 in place of 10 makes it visible.
  shell->readable["/d/Tool.lnk"].Arguments = "-q";
  EXPECT_EQ(cache.shortcutMetadataFor("/d/Tool.lnk", 11).Arguments, "-q");  // a new time reads again
  EXPECT_EQ(shell->reads["/d/Tool.lnk"], 2);

  // An unreadable shortcut stores nothing and is read at every lookup.
  EXPECT_EQ(cache.shortcutMetadataFor("/d/Broken.lnk", 10), ShortcutMetadata{});
  EXPECT_EQ(cache.shortcutMetadataFor("/d/Broken.lnk", 10), ShortcutMetadata{});
  EXPECT_EQ(shell->reads["/d/Broken.lnk"], 2);
  EXPECT_EQ(cache.size(), 1u);

  EXPECT_EQ(cache.shortcutMetadataFor("", 10), ShortcutMetadata{});
  // An empty path is answered before the shell is asked; count is used because operator[] would
  // insert an entry.
  EXPECT_EQ(shell->reads.count(""), 0u);
}

TEST(ShortcutCache, PruneKeepsListedLinksAndUrlsOnly) {
  auto shell = std::make_shared<CountingShortcuts>();
  // Lookups store any path that can be read, whatever its extension; the extension matters only in
  // prune.
  for (const char* p : {"/d/a.lnk", "/d/b.url", "/d/c.lnk", "/p/app.exe", "/p/x.appref-ms"}) shell->readable[p].TargetPath = p;
  ShortcutMetadataCache cache(shell);
  for (const auto& [path, metadata] : shell->readable) cache.shortcutMetadataFor(path, 1);
  ASSERT_EQ(cache.size(), 5u);
  cache.prune({listed("/d/a.lnk", ".lnk"), listed("/d/b.url", ".url"), listed("/p/app.exe", ".exe"),
               listed("/p/x.appref-ms", ".appref-ms")});
  // Of five entries two stay: c.lnk is not listed, and app.exe and x.appref-ms are listed but have
  // other extensions.
  EXPECT_EQ(cache.size(), 2u);
  cache.shortcutMetadataFor("/d/a.lnk", 1);
  cache.shortcutMetadataFor("/d/b.url", 1);
  cache.shortcutMetadataFor("/p/app.exe", 1);
  EXPECT_EQ(shell->reads["/d/a.lnk"], 1);
  EXPECT_EQ(shell->reads["/d/b.url"], 1);
  // Its entry was pruned, so this lookup is a second read, while the two kept entries still stand
  // at one.
  EXPECT_EQ(shell->reads["/p/app.exe"], 2);
  cache.prune({});
  EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace vellomar::desktop
