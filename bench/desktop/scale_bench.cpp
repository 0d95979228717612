// Desktop items at scale: the program's real ports (the desktop-items
// service with the Linux shell items, the icon store and the thumbnail
// store, as tools/desktop-snapshot builds them) beside a GIO reference (a
// file manager's way: GIO enumeration with content type and icon, each icon
// looked up in the GTK icon theme and loaded at 256 px). One measurement per
// process, so each run's memory is its own; scale_bench.sh drives them.
//
//   desktop_scale_bench make FOLDER COUNT   a mixed folder: a tenth images, names of about 20 characters
//   desktop_scale_bench gio FOLDER          the reference
//   desktop_scale_bench ports FOLDER        one scan with the ports, in the store of $XDG_CONFIG_HOME,
//                                           counted until every item's icon address answers
//   desktop_scale_bench burst COUNT         a watching service; COUNT files made at once: seconds from
//                                           the last one's creation until a snapshot lists them all
//
// Each measurement prints one line of "key=value" fields.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "desktop/icon_index.h"
#include "desktop/service.h"
#include "shellitems/desktop_ports.h"
#include "shellitems/png_codec.h"
#include "thumbnails/asset_handler.h"
#include "thumbnails/image_codecs.h"
#include "thumbnails/thumbnail_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

long maxRssKiB() {
  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void writeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

// A time well in the past, so the icon index counts every file settled.
void agePath(const std::string& path) {
  const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  (void)::utimensat(AT_FDCWD, path.c_str(), past, 0);
}

// Small real images of the three thumbnail formats and a mix of other types.
int make(const std::string& folder, int count) {
  if (!vellomar::base::mkdirAll(folder).ok()) return 1;
  vellomar::shellitems::Image picture = vellomar::shellitems::Image::transparent(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = picture.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 4);
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = 160;
      p[3] = 255;
    }
  }
  const std::string png = *vellomar::shellitems::encodePNG(picture);
  const std::string jpeg = *vellomar::thumbnails::encodeJPEG(picture, 85);
  const char* const others[] = {".txt", ".pdf", ".docx", ".zip", ".md", ".odt", ".xlsx", ".sh", ".csv"};
  const char* const texts[] = {"notes\n", "%PDF-1.4\n", "PK\x03\x04", "PK\x03\x04", "# title\n",
                               "PK\x03\x04", "PK\x03\x04", "#!/bin/sh\necho hi\n", "a,b\n1,2\n"};
  std::mt19937 random(7);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < count; ++i) {
    std::string stem = "f" + std::to_string(i) + "-";
    while (stem.size() < 16) stem += letters[random() % letters.size()];
    const std::string base = vellomar::base::joinPath(folder, stem);
    std::string path;
    if (i % 10 == 0) {
      path = base + ((i / 10) % 2 == 0 ? ".png" : ".jpg");
      writeFile(path, (i / 10) % 2 == 0 ? png : jpeg);
    } else if (i % 97 == 1) {
      path = base + " folder";
      (void)vellomar::base::mkdirAll(path);
    } else {
      const int kind = i % 9;
      path = base + others[kind];
      writeFile(path, texts[kind]);
    }
    agePath(path);
  }
  return 0;
}

int gioReference(const std::string& folder) {
  const auto start = Clock::now();
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  GFile* dir = g_file_new_for_path(folder.c_str());
  GFileEnumerator* entries = g_file_enumerate_children(
      dir, "standard::name,standard::type,standard::content-type,standard::icon,time::modified",
      G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
  if (entries == nullptr) return 1;
  int items = 0;
  int loaded = 0;
  while (GFileInfo* info = g_file_enumerator_next_file(entries, nullptr, nullptr)) {
    ++items;
    if (GIcon* icon = g_file_info_get_icon(info)) {
      if (GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(theme, icon, 256, GTK_ICON_LOOKUP_FORCE_SIZE)) {
        if (GdkPixbuf* pixbuf = gtk_icon_info_load_icon(found, nullptr)) {
          ++loaded;
          g_object_unref(pixbuf);
        }
        g_object_unref(found);
      }
    }
    g_object_unref(info);
  }
  g_object_unref(entries);
  g_object_unref(dir);
  std::printf("mode=gio items=%d icons=%d seconds=%.4f maxrss_kib=%ld\n", items, loaded, secondsSince(start),
              maxRssKiB());
  return 0;
}

vellomar::desktop::ServiceOptions portsFor(const std::string& folder,
                                           std::shared_ptr<vellomar::desktop::IconStore> icons,
                                           std::shared_ptr<vellomar::thumbnails::ThumbnailStore> thumbnails) {
  const vellomar::base::EnvLookup env = vellomar::base::processEnv();
  vellomar::desktop::ServiceOptions options = vellomar::shellitems::linuxDesktopServiceOptions(env, std::move(icons));
  options.thumbnails = std::move(thumbnails);
  vellomar::desktop::ServiceFolders folders = *options.folders;
  folders.userDesktop = folder;
  folders.publicDesktop.clear();
  options.folders = folders;
  return options;
}

// The longest "iconDataURI":"…" member of an encoded state, key and quotes included.
std::size_t longestStateIconField(const std::string& state) {
  const std::string key = "\"iconDataURI\":\"";
  std::size_t longest = 0;
  for (std::size_t at = state.find(key); at != std::string::npos; at = state.find(key, at + 1)) {
    const std::size_t end = state.find('"', at + key.size());
    if (end == std::string::npos) break;
    longest = std::max(longest, end + 1 - at);
  }
  return longest;
}

// The icon sources the saved index records, and the distinct icon files they made.
struct SourceCount {
  std::size_t sources = 0;
  std::size_t icons = 0;
};
SourceCount countSources(const std::string& storeDir) {
  auto text = vellomar::base::readFile(vellomar::base::joinPath(storeDir, "index.json"), std::size_t{1} << 30);
  if (!text) return {};
  auto index = vellomar::desktop::decodeIconIndex(text.value());
  if (!index) return {};
  std::set<std::string> icons;
  for (const auto& [source, icon] : index->sources) icons.insert(icon);
  return {index->sources.size(), icons.size()};
}

int ports(const std::string& folder) {
  const auto start = Clock::now();
  auto icons = vellomar::shellitems::linuxIconStore(vellomar::base::processEnv());
  auto thumbnails = std::make_shared<vellomar::thumbnails::ThumbnailStore>();
  auto service = vellomar::desktop::NewService(portsFor(folder, icons, thumbnails));
  const vellomar::desktop::SnapshotResult result = service->RefreshNow();
  if (!result.ok() || !result.snapshot.Items) {
    std::fprintf(stderr, "scan: %s\n", result.error ? result.error->text().c_str() : "no items");
    return 1;
  }
  const double scanned = secondsSince(start);
  // Every item's icon address answers (each distinct address asked once,
  // as the page's cache asks it).
  const auto handler = vellomar::thumbnails::NewItemAssetHandler(thumbnails, icons);
  std::set<std::string> addresses;
  int withoutIcon = 0;
  std::size_t longestIcon = 0;
  for (const vellomar::desktop::Item& item : *result.snapshot.Items) {
    if (item.IconDataURI.empty()) ++withoutIcon;
    longestIcon = std::max(longestIcon, item.IconDataURI.size());
    addresses.insert(item.IconDataURI);
  }
  int answered = 0;
  for (const std::string& address : addresses) {
    vellomar::windowshell::SchemeRequest request;
    request.method = "GET";
    request.path = address;
    if (handler(request).status == 200) ++answered;
  }
  const double seconds = secondsSince(start);
  const long rss = maxRssKiB();  // before the state below is encoded
  const std::size_t items = result.snapshot.Items->size();
  // The desktop part of the state the pages receive, as the state encodes it.
  const std::string state = vellomar::base::json::encode(vellomar::desktop::snapshotJson(result.snapshot), -1);
  (void)service->Stop();  // saves the index
  const SourceCount sources = countSources(*vellomar::desktop::iconStoreDir(vellomar::base::processEnv()));
  std::printf(
      "mode=ports items=%zu scan_seconds=%.4f seconds=%.4f addresses=%zu answered=%d without_icon=%d "
      "longest_icon_field=%zu longest_state_icon_field=%zu sources=%zu source_icons=%zu state_bytes_per_item=%.1f "
      "maxrss_kib=%ld\n",
      items, scanned, seconds, addresses.size(), answered, withoutIcon, longestIcon, longestStateIconField(state),
      sources.sources, sources.icons, static_cast<double>(state.size()) / static_cast<double>(items), rss);
  return answered == static_cast<int>(addresses.size()) ? 0 : 1;
}

int burst(int count) {
  char tmpl[] = "/tmp/vellomar-burst-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::string folder = std::string(tmpl) + "/Desktop";
  (void)vellomar::base::mkdirAll(folder);
  auto icons = vellomar::shellitems::linuxIconStore(vellomar::base::processEnv());
  auto service = vellomar::desktop::NewService(
      portsFor(folder, icons, std::make_shared<vellomar::thumbnails::ThumbnailStore>()));
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> allListed;
  std::size_t snapshots = 0;
  std::optional<Clock::time_point> lastMade;
  auto started = service->Start([&](vellomar::desktop::Snapshot snapshot) {
    std::size_t listed = 0;
    if (snapshot.Items) {
      for (const auto& item : *snapshot.Items) {
        if (item.Path.rfind(folder, 0) == 0) ++listed;
      }
    }
    std::lock_guard<std::mutex> lock(mu);
    ++snapshots;
    if (lastMade && listed >= static_cast<std::size_t>(count) && !allListed) {
      allListed = Clock::now();
      cv.notify_all();
    }
  });
  if (!started.ok()) return 1;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the first scan of the empty folder
  const auto first = Clock::now();
  for (int i = 0; i < count; ++i) {
    writeFile(folder + "/burst-" + std::to_string(i) + "-abcdefgh" + (i % 10 == 0 ? ".png" : ".txt"), "x");
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    lastMade = Clock::now();
  }
  std::unique_lock<std::mutex> lock(mu);
  cv.wait_for(lock, std::chrono::seconds(60), [&] { return allListed.has_value(); });
  const double making = std::chrono::duration<double>(*lastMade - first).count();
  const double listed = allListed ? std::chrono::duration<double>(*allListed - *lastMade).count() : -1;
  const std::size_t seen = snapshots;
  lock.unlock();
  (void)service->Stop();
  std::string rm = std::string("rm -rf '") + tmpl + "'";
  (void)std::system(rm.c_str());
  std::printf("mode=burst files=%d making_seconds=%.3f listed_after_seconds=%.3f snapshots=%zu\n", count, making,
              listed, seen);
  return allListed ? 0 : 1;
}

int usage() {
  std::fputs("usage: desktop_scale_bench make FOLDER COUNT | gio FOLDER | ports FOLDER | burst COUNT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  if (mode == "make" && argc == 4) return make(argv[2], std::atoi(argv[3]));
  if (mode == "gio") {
    const std::string folder = argv[2];
    int none = 0;
    if (!gtk_init_check(&none, nullptr)) {
      std::fputs("the reference needs a display (GTK's icon theme)\n", stderr);
      return 1;
    }
    return gioReference(folder);
  }
  if (mode == "ports") return ports(argv[2]);
  if (mode == "burst") return burst(std::atoi(argv[2]));
  return usage();
}
