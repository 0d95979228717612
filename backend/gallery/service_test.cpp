/*
 * Drives the service over real temporary folders. The main fixture pairs a fake clock with a
 * recording wallpaper setter and a transport that fails the test when used; its subclass downloads
 * from a loopback server instead. The last two tests use the system clock with a 10 ms period to
 * exercise the refresh task while another thread acts on the service. Callbacks and wallpaper
 * calls can arrive on that task, so the recorders lock their data.
 */
#include "gallery/service.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"
#include "gallery/test_tree.h"
#include "gallery/test_zip.h"
#include "gallery/theme_id.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace vellomar::gallery {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using testing::buildZip;
using testing::readTree;
using testing::writeTestFile;
using testing_support::TempDir;
using Tree = std::map<std::string, std::string>;

// The refresh task can call this while the test reads it, hence the mutex. A call is recorded
// before the failure is returned, so failed attempts count too.
class FakeWallpaper final : public WallpaperSetter {
 public:
  base::Status SetDesktopWallpaper(const std::string& path) override {
    std::lock_guard lock(mu_);
    calls_.push_back(path);
    // An empty text stands for success, which is the initial state.
    if (!failure_.empty()) return base::Error(failure_);
    return base::okStatus();
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  void failWith(std::string text) {
    std::lock_guard lock(mu_);
    failure_ = std::move(text);
  }

 private:
  std::mutex mu_;
  std::vector<std::string> calls_;
  std::string failure_;
};

// Any download attempt fails the test.
class NoTransport final : public PackageTransport {
 public:
  base::Status get(const std::string& url, const Handlers&) override {
    // This marks the test as failed but does not leave the function, so the service still gets an
    // ordinary error to handle.
    ADD_FAILURE() << "unexpected download of " << url;
    return base::Error("no transport");
  }
};

// Builds the wall time from a UTC date: 2024-03-01 10:59 is 19,783 days plus 39,540 seconds after
// the epoch, or 1,709,290,740,000.
std::int64_t utcMillis(int y, int mo, int d, int h, int mi) {
  const auto t = date::sys_days(date::year{y} / mo / d) + hours(h) + minutes(mi);
  return std::chrono::duration_cast<milliseconds>(t.time_since_epoch()).count();
}

// The function from func() points back at this object, so it must outlive the service that stores
// it. last() needs at least one recorded snapshot.
struct Changes {
  std::mutex mu;
  std::vector<Snapshot> seen;
  Service::ChangeFunc func() {
    return [this](const Snapshot& s) {
      std::lock_guard lock(mu);
      seen.push_back(s);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mu);
    return seen.size();
  }
  Snapshot last() {
    std::lock_guard lock(mu);
    return seen.back();
  }
};

// Each test gets its own temporary folder, clock and recorders. The service is a local of the test
// body, so it is destroyed, and its task joined, before the members it uses.
class GalleryService : public ::testing::Test {
 protected:
  // One minute before 11:00, where morning turns into noon, so a single nextMinute crosses a slot
  // boundary.
  GalleryService() : fake_(utcMillis(2024, 3, 1, 10, 59)), clock_(fake_) {}

  std::string config() const { return tmp_.path() + "/Vellomar"; }
  std::string root() const { return config() + "/gallery"; }
  std::string dir(const std::string& id) const { return root() + "/" + id; }

  void timeTheme(const std::string& id, std::vector<std::string> slots = {"morning", "noon", "evening", "night"}) {
    // The slot name is the file's content, too, so the images differ from one another.
    for (const std::string& slot : slots) writeTestFile(dir(id) + "/wallpapers/" + slot + ".jpg", slot);
  }

  // Without a transport argument a download attempt fails the test, so tests that use the default
  // also show that nothing was fetched.
  std::unique_ptr<Service> service(std::string_view themeID = "",
                                   std::shared_ptr<PackageTransport> transport = std::make_shared<NoTransport>()) {
    ServiceOptions o;
    o.clock = &clock_;
    o.localZone = utcZone();
    o.wallpaper = wallpaper_;
    o.transport = std::move(transport);
    return std::make_unique<Service>(root(), themeID, std::move(o));
  }

  // Moves the clock on by a minute and waits until the refresh it causes
  // has read the clock and gone back to sleep.
  void nextMinute() {
    // The refresh task must be asleep before the clock moves; otherwise it could work out its
    // deadline from the time already advanced and miss this minute.
    ASSERT_TRUE(fake_.waitForSleepers(1));
    const int reads = clock_.reads();
    fake_.advance(minutes(1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The tick reads the wall time when it computes the snapshot, so a higher count shows that it
    // has started. The deadline keeps a missing tick from hanging the test.
    while (clock_.reads() == reads) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(milliseconds(1));
    }
    // The task sleeps again only after its tick has ended, so the wallpaper call and the callback
    // are done when this returns.
    ASSERT_TRUE(fake_.waitForSleepers(1));
  }

  // A fake clock that counts how often the wall time was read.
  class CountingClock final : public base::Clock {
   public:
    explicit CountingClock(base::FakeClock& inner) : inner_(inner) {}
    base::TimePoint now() override { return inner_.now(); }
    // Only reads of the wall time count. Those of now() and the sleeps do not, so the sleeping
    // ticker cannot be mistaken for a refresh.
    std::int64_t unixMillis() override {
      ++reads_;
      return inner_.unixMillis();
    }
    bool sleepUntil(base::TimePoint deadline, base::StopSignal& stop) override {
      return inner_.sleepUntil(deadline, stop);
    }
    int reads() const { return reads_.load(); }

   private:
    base::FakeClock& inner_;
    // Raised on the refresh task and polled from the test thread.
    std::atomic<int> reads_{0};
  };

  TempDir tmp_;
  // Declared before clock_, which keeps a reference to it, so it is also destroyed later.
  base::FakeClock fake_;
  CountingClock clock_;
  std::shared_ptr<FakeWallpaper> wallpaper_ = std::make_shared<FakeWallpaper>();
  Changes changes_;
};

TEST_F(GalleryService, StartWithoutThemeChangesNothing) {
  auto s = service();
  EXPECT_EQ(s->Start(changes_.func()), Snapshot{});
  EXPECT_TRUE(wallpaper_->calls().empty());
  // The computed snapshot equals the empty one the service began with, so not even the forced
  // start reports it.
  EXPECT_EQ(changes_.count(), 0u);
  // The four overlay opacities are missing because they are 0, while the other five are written as
  // 0. Theme id, slot and the remaining empty texts have no key either.
  EXPECT_EQ(base::json::encode(toJson(Snapshot{}), -1),
            R"({"installed":false,"panel":{"accent":"","accentStrong":"","text":"","muted":"","border":"",)"
            R"("borderStrong":"","shadow":"","bgStrong":"","bgSoft":"","bgSofter":"","panelBgAccentAlpha":0,)"
            R"("panelBgTintAlpha":0,"panelBgStartAlpha":0,"panelBgEndAlpha":0,"panelBgLightTintAlpha":0}})");
}

TEST_F(GalleryService, WallpapersDisabledStillSetOnceAtStart) {
  timeTheme("vellomar.theme.a");
  // The spaces around the id check that the constructor trims it.
  auto s = service("  vellomar.theme.a ");
  // Called before Start, so the single wallpaper call below can come only from the forced first
  // apply.
  s->SetWallpaperEnabled(false);
  const Snapshot first = s->Start(changes_.func());
  EXPECT_EQ(first.ThemeID, "vellomar.theme.a");
  EXPECT_EQ(first.Slot, "morning");
  EXPECT_EQ(wallpaper_->calls(), std::vector<std::string>{dir("vellomar.theme.a") + "/wallpapers/morning.jpg"});
  nextMinute();  // 11:00: noon, but this process leaves the wallpaper alone
  EXPECT_EQ(s->CurrentSnapshot().Slot, "noon");
  EXPECT_EQ(wallpaper_->calls().size(), 1u);
  // One callback for the start and one for the new slot: disabling wallpapers does not silence the
  // reports.
  EXPECT_EQ(changes_.count(), 2u);
}

TEST_F(GalleryService, CrossingASlotBoundarySetsTheNextWallpaperOnce) {
  timeTheme("vellomar.theme.a");
  auto s = service("vellomar.theme.a");
  s->Start(changes_.func());
  // Taken after Start so that the checks below count only what the slot change adds.
  const std::size_t afterStart = changes_.count();
  nextMinute();
  const auto calls = wallpaper_->calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], dir("vellomar.theme.a") + "/wallpapers/noon.jpg");
  EXPECT_EQ(changes_.count(), afterStart + 1);
  EXPECT_EQ(changes_.last().Slot, "noon");
  // The theme has no manifest, so its panel is the built-in set for the slot.
  EXPECT_EQ(changes_.last().Panel, SharedTimeGalleryPanelTokens().at("noon"));
  nextMinute();  // nothing changed: no call, no callback
  EXPECT_EQ(wallpaper_->calls().size(), 2u);
  EXPECT_EQ(changes_.count(), afterStart + 1);
}

TEST_F(GalleryService, SnapshotsOfThemeFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    bool installed;
    std::string wallpaper;  // relative to the theme folder
    std::string slot;
    std::string mode;
  };
  // At 10:00 the slot is morning. The first case has no morning image and takes the default one;
  // its night image still makes it a time theme. The second has no image, so it is not installed
  // but keeps its slot and mode.
  const Case cases[] = {
      {"the slot falls back to the default wallpaper", {"wallpapers/default.png", "wallpapers/night.jpg"}, true,
       "wallpapers/default.png", "morning", "time"},
      {"no wallpaper at all", {"readme.txt"}, false, "", "morning", "time"},
      {"default only is a single theme", {"wallpapers/default.jpg"}, true, "wallpapers/default.jpg", "default",
       "single"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string r = tmp.path() + "/gallery";
    for (const std::string& f : c.files) writeTestFile(r + "/vellomar.theme.a/" + f);
    // SnapshotForTheme is called directly with a fixed moment, so these cases need neither a
    // service nor a clock.
    const Moment at10 = Moment::fromUnixMillis(utcMillis(2024, 3, 1, 10, 0), utcZone());
    const Snapshot snap = SnapshotForTheme(r, "vellomar.theme.a", at10, SolarLocation{});
    EXPECT_EQ(snap.Installed, c.installed);
    EXPECT_EQ(snap.WallpaperPath, c.wallpaper.empty() ? "" : r + "/vellomar.theme.a/" + c.wallpaper);
    EXPECT_EQ(snap.Slot, c.slot);
    EXPECT_EQ(snap.Mode, c.mode);
    EXPECT_TRUE(panelTokensUsable(snap.Panel));  // tokens are given either way
  }
}

TEST_F(GalleryService, SingleThemeCarriesItsSurface) {
  writeTestFile(dir("vellomar.theme.s") + "/wallpapers/default.jpg");
  // The manifest gives just the six values that panelTokensUsable asks for, and writes "Light"
  // with a capital.
  writeTestFile(dir("vellomar.theme.s") + "/manifest.json",
                R"({"mode":"single","title":"S","surfaceTheme":"Light","default":{"accent":"a","text":"t",)"
                R"("muted":"m","border":"b","bgStrong":"s","bgSoft":"f"}})");
  auto s = service("vellomar.theme.s");
  const Snapshot snap = s->Start(changes_.func());
  // The manifest's tokens are taken as they are: the others stay empty or 0 instead of being
  // filled from a built-in set. The surface name comes out in lower case.
  EXPECT_EQ(base::json::encode(toJson(snap), -1),
            R"({"themeId":"vellomar.theme.s","title":"S","mode":"single","slot":"default","surfaceTheme":"light",)"
            R"("installed":true,"wallpaperPath":")" + dir("vellomar.theme.s") + R"(/wallpapers/default.jpg",)"
            R"("panel":{"accent":"a","accentStrong":"","text":"t","muted":"m","border":"b","borderStrong":"",)"
            R"("shadow":"","bgStrong":"s","bgSoft":"f","bgSofter":"","panelBgAccentAlpha":0,"panelBgTintAlpha":0,)"
            R"("panelBgStartAlpha":0,"panelBgEndAlpha":0,"panelBgLightTintAlpha":0}})");
  // Reads the same JSON back. Keys left out when writing must decode to their defaults, or the
  // comparison at the end would fail.
  auto node = base::json::parse(base::json::encode(toJson(snap), -1));
  ASSERT_TRUE(node.ok());
  base::json::Decoder d;
  Snapshot back;
  decode(d, *node, back);
  EXPECT_TRUE(d.ok());
  EXPECT_EQ(back, snap);
}

TEST_F(GalleryService, UnknownThemeIsReportedWithoutAWallpaperCall) {
  auto s = service();
  s->Start(changes_.func());
  // The id is kept although it is unknown, so the snapshot can name the theme that the error is
  // about.
  const Snapshot snap = s->SetTheme("other.theme");
  EXPECT_EQ(snap.ThemeID, "other.theme");
  EXPECT_EQ(snap.Error, "unknown gallery theme");
  EXPECT_EQ(base::json::encode(toJson(snap), -1).find("\"title\""), std::string::npos);
  EXPECT_TRUE(wallpaper_->calls().empty());
  // Start reported nothing because no theme was set, so the one callback belongs to SetTheme.
  EXPECT_EQ(changes_.count(), 1u);
  // The recomputed snapshot is equal to the stored one, error included, so it is not reported
  // again.
  s->SetTheme("other.theme");  // the same again: no callback
  EXPECT_EQ(changes_.count(), 1u);
}

TEST_F(GalleryService, AFailedWallpaperIsCarriedOnceAndNotRetried) {
  // With just this image and the clock at 12:00 there is a wallpaper to set, so the setter is
  // reached and can fail.
  timeTheme("vellomar.theme.a", {"noon"});
  wallpaper_->failWith("SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: no display");
  fake_.setUnixMillis(utcMillis(2024, 3, 1, 12, 0));
  auto s = service();
  s->Start(changes_.func());
  // SetTheme does not force. The wallpaper is tried because the theme and the path differ from the
  // empty snapshot.
  Snapshot snap = s->SetTheme("vellomar.theme.a");
  EXPECT_EQ(snap.Error, "SystemParametersInfoW(SPI_SETDESKWALLPAPER) failed: no display");
  EXPECT_EQ(wallpaper_->calls().size(), 1u);
  EXPECT_EQ(changes_.count(), 1u);
  // Theme, slot and path are as before, so no second attempt is made. The new snapshot carries no
  // error, and that difference alone causes the second callback.
  nextMinute();
  EXPECT_EQ(wallpaper_->calls().size(), 1u);
  EXPECT_EQ(s->CurrentSnapshot().Error, "");
  EXPECT_EQ(changes_.count(), 2u);
}

TEST_F(GalleryService, DeletingThemes) {
  timeTheme("vellomar.theme.a");
  timeTheme("vellomar.theme.b");
  // Stands for a staging folder left behind by an install; deleting the theme must remove it as
  // well.
  writeTestFile(dir("vellomar.theme.a.tmp") + "/left.jpg");
  auto s = service("vellomar.theme.a");
  s->Start(changes_.func());
  const std::size_t callsBefore = wallpaper_->calls().size();
  // Another theme: the active snapshot is recomputed.
  EXPECT_EQ(s->DeleteTheme("vellomar.theme.b").ThemeID, "vellomar.theme.a");
  EXPECT_FALSE(pathExists(dir("vellomar.theme.b")));
  // The active one: both folders go, the empty snapshot is published, the wallpaper stays.
  EXPECT_EQ(s->DeleteTheme(" vellomar.theme.a "), Snapshot{});
  EXPECT_FALSE(pathExists(dir("vellomar.theme.a")));
  EXPECT_FALSE(pathExists(dir("vellomar.theme.a.tmp")));
  EXPECT_EQ(changes_.last(), Snapshot{});
  // Neither the recomputation after deleting the inactive theme nor the reset calls the setter:
  // the first finds no change and the second leaves the desktop alone.
  EXPECT_EQ(wallpaper_->calls().size(), callsBefore);
}

TEST_F(GalleryService, IdsThatCannotNameAFolderTouchNothing) {
  // These two files lie one level above the gallery root, where the id ".." would lead.
  writeTestFile(config() + "/settings.json", "{}");
  writeTestFile(config() + "/vellomar.db", "db");
  timeTheme("vellomar.theme.a");
  writeTestFile(dir("vellomar.theme.a.tmp") + "/x.jpg");
  // A manifest that names the configuration folder as its id.
  timeTheme("vellomar.theme.m");
  writeTestFile(dir("vellomar.theme.m") + "/manifest.json", R"({"id":".."})");
  // Entries of the gallery folder that are no store theme.
  writeTestFile(dir("keep") + "/wallpapers/noon.jpg");
  writeTestFile(dir("vellomar.theme.") + "/wallpapers/noon.jpg");
  // Records the files under the temporary folder once, so that each id below can be checked for
  // having touched nothing at all.
  const Tree before = readTree(tmp_.path());
  auto s = service("vellomar.theme.a");
  s->Start(changes_.func());
  // Between them: relative folder names, a staging name, an empty id, a folder outside the store's
  // naming and the bare prefix, some with spaces that are trimmed first.
  for (const char* id : {"..", ".", " .. ", "vellomar.theme.a.tmp", "", "keep", "vellomar.theme.", " vellomar.theme. "}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(s->DeleteTheme(id).ThemeID, "vellomar.theme.a");
    // The id is refused before the URL is looked at, so the error names the unknown theme and not
    // the empty URL.
    const InstallOutcome out = s->InstallTheme(id, "");
    ASSERT_FALSE(out.status.ok());
    EXPECT_EQ(out.status.error().text(), "unknown gallery theme: " + base::trim(id));
    EXPECT_EQ(out.snapshot.ThemeID, "vellomar.theme.a");
    EXPECT_EQ(readTree(tmp_.path()), before);
  }
  // The manifest's id never picks a folder: activation reads and names the folder asked for.
  const InstallOutcome out = s->InstallTheme("vellomar.theme.m", "");
  ASSERT_TRUE(out.status.ok()) << out.status.error().text();
  EXPECT_EQ(out.snapshot.ThemeID, "vellomar.theme.m");
  EXPECT_EQ(out.snapshot.WallpaperPath, dir("vellomar.theme.m") + "/wallpapers/morning.jpg");
  // This theme is active by now, so deleting it resets the service. Had the manifest's ".." been
  // followed, the settings file checked next would be gone.
  EXPECT_EQ(s->DeleteTheme("vellomar.theme.m"), Snapshot{});
  EXPECT_TRUE(pathExists(config() + "/settings.json"));
  EXPECT_TRUE(pathExists(dir("vellomar.theme.a") + "/wallpapers/noon.jpg"));
}

TEST_F(GalleryService, ActivatingWithoutADownload) {
  timeTheme("vellomar.theme.a");
  auto s = service();
  s->SetWallpaperEnabled(false);
  s->Start(changes_.func());
  // A URL of spaces counts as none, so the files on disk are activated and the failing transport
  // is not touched.
  InstallOutcome out = s->InstallTheme("vellomar.theme.a", "  ");
  ASSERT_TRUE(out.status.ok());
  EXPECT_EQ(out.snapshot.ThemeID, "vellomar.theme.a");
  // The activation is forced, so the wallpaper is set although it was disabled above; Start had no
  // theme and set nothing.
  EXPECT_EQ(wallpaper_->calls(), std::vector<std::string>{dir("vellomar.theme.a") + "/wallpapers/morning.jpg"});
  // A theme that is not on disk.
  out = s->InstallTheme("vellomar.theme.missing", "");
  ASSERT_FALSE(out.status.ok());
  EXPECT_EQ(out.status.error().text(), "gallery download url is empty");
  EXPECT_EQ(out.snapshot.ThemeID, "vellomar.theme.a");
  EXPECT_EQ(s->CurrentSnapshot().ThemeID, "vellomar.theme.a");
  // The default id resets.
  out = s->InstallTheme("vellomar.theme.default", "https://ignored.invalid/x.zip");
  ASSERT_TRUE(out.status.ok());
  EXPECT_EQ(out.snapshot, Snapshot{});
  EXPECT_EQ(wallpaper_->calls().size(), 1u);
}

// Adds a local HTTP server to the fixture. Its services are given no transport, so they build the
// default one and bind it to their own stop signal.
class GalleryServiceLoopback : public GalleryService {
 protected:
  void SetUp() override { (void)downloadPackage(*newCurlPackageTransport(loopback()), server_.url("/ready"), nullptr); }
  static TransportOptions loopback() {
    TransportOptions o;
    // The loopback server speaks plain http, so that protocol is allowed here by name, and its
    // address is kept off any configured proxy.
    o.protocols = "http,https";
    o.noProxy = "127.0.0.1";
    o.timeout = std::chrono::seconds(5);
    return o;
  }
  // A service on the default transport, pointed at the loopback server.
  std::unique_ptr<Service> loopbackService(std::string_view themeID = "") {
    ServiceOptions o;
    o.clock = &clock_;
    o.localZone = utcZone();
    o.wallpaper = wallpaper_;
    // Only the options are set; transport stays null, which is what makes the service create the
    // transport that Stop can abort.
    o.transportOptions = loopback();
    return std::make_unique<Service>(root(), themeID, std::move(o));
  }
  testing_support::LoopbackServer server_;
};

TEST_F(GalleryServiceLoopback, InstallsADownloadWithProgress) {
  // The images sit in a folder inside the archive, yet end up directly in the theme's wallpapers
  // folder, as the path check below shows.
  const std::string zip = buildZip({{"Theme/morning.jpg", "m"}, {"Theme/noon.jpg", "n"}});
  server_.route("/t.zip", testing_support::Answer(200, zip, "application/zip"));
  auto s = loopbackService();
  s->SetWallpaperEnabled(false);
  s->Start(changes_.func());
  std::vector<DownloadProgress> reports;
  const InstallOutcome out = s->InstallThemeWithProgress(
      "vellomar.theme.new", server_.url("/t.zip"), [&](const DownloadProgress& p) { reports.push_back(p); });
  ASSERT_TRUE(out.status.ok()) << out.status.error().text();
  EXPECT_EQ(out.snapshot.ThemeID, "vellomar.theme.new");
  EXPECT_EQ(out.snapshot.WallpaperPath, dir("vellomar.theme.new") + "/wallpapers/morning.jpg");
  // One call although wallpapers are disabled: Start had no theme, and the install applies forced.
  EXPECT_EQ(wallpaper_->calls(), std::vector<std::string>{out.snapshot.WallpaperPath});
  ASSERT_GE(reports.size(), 2u);
  const auto size = static_cast<std::int64_t>(zip.size());
  // The first report comes before any data and already knows the total; the last has both counts
  // equal and 100 percent.
  EXPECT_EQ(reports.front(), (DownloadProgress{0, size, 0}));
  EXPECT_EQ(reports.back(), (DownloadProgress{size, size, 100}));
  EXPECT_EQ(s->LocalInstalls(), (std::vector<LocalInstall>{{"vellomar.theme.new", true}}));
}

TEST_F(GalleryServiceLoopback, AnInterruptedDownloadInstallsNothing) {
  timeTheme("vellomar.theme.a", {"night"});
  writeTestFile(config() + "/settings.json", "{}");
  server_.routeClosedMidBody("/cut.zip", 50'000, 2'000);
  server_.route("/bad.zip", testing_support::Answer(200, "not a zip", "application/zip"));
  auto s = loopbackService("vellomar.theme.a");
  const Snapshot started = s->Start(changes_.func());
  // Taken after Start, so that whatever the service itself may write on starting would not count
  // as a trace of the install.
  const Tree before = readTree(tmp_.path());
  // One archive fails in the transfer and the other when it is opened, so the two failures meet
  // different steps of the install. The error prefix tells which step was reached.
  for (const char* path : {"/cut.zip", "/bad.zip"}) {
    SCOPED_TRACE(path);
    const InstallOutcome out = s->InstallTheme("vellomar.theme.a", server_.url(path));
    ASSERT_FALSE(out.status.ok());
    EXPECT_TRUE(base::startsWith(out.status.error().text(),
                                 std::string(path) == "/cut.zip" ? "read gallery resource: " : "open gallery zip: "))
        << out.status.error().text();
    EXPECT_EQ(out.snapshot, started);
    // The whole tree is compared, so a leftover staging folder would fail the test just as a
    // damaged theme would.
    EXPECT_EQ(readTree(tmp_.path()), before);
  }
}

// The service's Stop and the caller's own signal each abort a download.
TEST_F(GalleryServiceLoopback, StopOrTheCallersSignalAbortsARunningDownload) {
  server_.routeTrickle("/slow.zip", 200, milliseconds(20));
  for (const bool byCaller : {false, true}) {
    SCOPED_TRACE(byCaller ? "the caller's signal" : "Stop");
    // A new service per pass, because one that was stopped keeps its download signal closed.
    auto s = loopbackService();
    base::StopSignal cancel;
    std::promise<InstallOutcome> done;
    // Set by the first progress report, so the abort below hits a transfer that is really under
    // way and not one about to begin.
    std::atomic<bool> started{false};
    std::thread installer([&] {
      done.set_value(s->InstallThemeWithProgress("vellomar.theme.new", server_.url("/slow.zip"),
                                                 [&](const DownloadProgress&) { started = true; }, &cancel));
    });
    while (!started) std::this_thread::sleep_for(milliseconds(5));
    const auto t0 = std::chrono::steady_clock::now();
    if (byCaller) {
      cancel.close();
    } else {
      s->Stop();
    }
    auto future = done.get_future();
    // A bounded wait turns a download that ignores the signal into a failed check instead of a
    // hanging test.
    const bool ended = future.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!ended) s->Stop();  // lets the thread end before the test fails
    // Joined before the assertion: leaving the scope with a joinable thread would terminate the
    // process.
    installer.join();
    ASSERT_TRUE(ended);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    const InstallOutcome out = future.get();
    ASSERT_FALSE(out.status.ok());
    EXPECT_TRUE(base::startsWith(out.status.error().text(), "read gallery resource: ")) << out.status.error().text();
    // The package is unpacked only after a complete download, so an abort leaves no theme folder.
    EXPECT_FALSE(pathExists(dir("vellomar.theme.new")));
  }
}

TEST(GalleryServiceTicker, RefreshesUntilStopped) {
  TempDir tmp;
  const std::string root = tmp.path() + "/gallery";
  // The theme folder exists but holds no image, so the first snapshot is not installed.
  testing::makeTestDir(root + "/vellomar.theme.a");
  auto wallpaper = std::make_shared<FakeWallpaper>();
  ServiceOptions o;
  o.wallpaper = wallpaper;
  o.transport = std::make_shared<NoTransport>();
  o.refreshPeriod = milliseconds(10);
  Service s(root, "vellomar.theme.a", std::move(o));
  std::promise<Snapshot> installed;
  // A promise may be set once only. The flag lets the first installed snapshot through and drops
  // later ones.
  std::atomic<bool> once{false};
  s.Start([&](const Snapshot& snap) {
    if (snap.Installed && !once.exchange(true)) installed.set_value(snap);
  });
  // A wallpaper appears on disk: a refresh picks it up without being asked.
  writeTestFile(root + "/vellomar.theme.a/wallpapers/default.jpg");
  auto future = installed.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The setter runs before the callback, so the call is already recorded when the future is ready.
  // Later ticks find the same path and add none.
  EXPECT_EQ(wallpaper->calls().size(), 1u);
  s.Stop();
  // The second call checks that stopping twice does no harm.
  s.Stop();
  // Stop does not wait for a tick already under way; let it end first.
  std::this_thread::sleep_for(milliseconds(60));
  // With the images gone a further refresh would store a snapshot that is not installed; six
  // periods of waiting give it the chance to do so.
  ASSERT_TRUE(removeAll(root + "/vellomar.theme.a/wallpapers").ok());
  std::this_thread::sleep_for(milliseconds(60));
  EXPECT_TRUE(s.CurrentSnapshot().Installed);  // no refresh after Stop
}

TEST(GalleryServiceTicker, StopsWhileACallbackIsPending) {
  TempDir tmp;
  const std::string root = tmp.path() + "/gallery";
  testing::makeTestDir(root + "/vellomar.theme.a");
  ServiceOptions o;
  o.wallpaper = std::make_shared<FakeWallpaper>();
  o.transport = std::make_shared<NoTransport>();
  o.refreshPeriod = milliseconds(10);
  auto s = std::make_unique<Service>(root, "vellomar.theme.a", std::move(o));
  std::mutex mu;
  std::condition_variable cv;
  // Both flags are guarded by mu: the callback sets entered, and this thread sets release.
  bool entered = false;
  bool release = false;
  s->Start([&](const Snapshot& snap) {
    // The first snapshot has no wallpaper. Blocking on it would hold up Start itself, which calls
    // back on this thread.
    if (!snap.Installed) return;
    std::unique_lock lock(mu);
    entered = true;
    cv.notify_all();
    // Waiting gives mu back, so this thread can see entered and later set release while the
    // refresh task stays inside the callback.
    cv.wait(lock, [&] { return release; });  // as a send to a busy main thread would
  });
  writeTestFile(root + "/vellomar.theme.a/wallpapers/default.png");
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return entered; }));
  }
  const auto t0 = std::chrono::steady_clock::now();
  s->Stop();  // returns at once although the refresh task is inside the callback
  EXPECT_LT(std::chrono::steady_clock::now() - t0, milliseconds(500));
  // Destruction joins the refresh task, which cannot end until release is set. It therefore runs
  // on a second thread while this one opens the gate.
  std::thread destroyer([&] { s.reset(); });
  {
    std::lock_guard lock(mu);
    // Changed under the mutex so that the waiting callback cannot test the flag and then miss the
    // notification.
    release = true;
  }
  cv.notify_all();
  destroyer.join();
  // The join makes it sound to read s here after the other thread has reset it.
  EXPECT_EQ(s, nullptr);
}

}  // namespace
}  // namespace vellomar::gallery
