// The App's glue for themes and store packages, on temporary folders, a
// fake window shell that records emits, a recording gallery double and
// loopback stand-ins for the downloads and the place search.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "app/app_test_support.h"
#include "base/files.h"
#include "gallery/test_zip.h"
#include "tests/support/loopback_server.h"

namespace vellomar::app_testing {
namespace {

namespace json = base::json;
using testing_support::Answer;
using testing_support::LoopbackServer;

// Polls every 5 ms until the condition holds or the limit has passed. The condition is tested
// before the deadline, so it runs at least once and a condition that is already true returns
// without a sleep. It may have side effects: some callers below move the fake clock or ask for a
// refresh inside it, and it must then bear being repeated.
bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ok()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A missing path and a plain file both give false, so a negative check here says only that no
// folder stands at the path.
bool isDir(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records the glue's calls; installs succeed with two progress reports
// unless `installError` is set.
class RecordingGallery final : public GalleryPort, public CallLog {
 public:
  gallery::Snapshot Snapshot() override { return {}; }
  json::Ordered ListLocalInstalls() override { return json::Ordered::array(); }
  void Start(ServiceChanged) override {}
  void CloseStop() override {}
  void ApplyNowForced() override { record("ApplyNowForced"); }
  // The call is logged before the error is looked at, so failed installs appear in calls() too.
  // Progress is reported on the caller's thread, before the function returns.
  InstallOutcome InstallThemeWithProgress(const std::string& id, const std::string& url,
                                          const gallery::ProgressFunc& progress,
                                          const base::StopSignal* /*cancel*/) override {
    record("Install " + id + " " + base::quote(url));
    if (installError) return {{}, *installError};
    // These two reports are what GalleryThemes counts: exactly two events, the first with received
    // 0, total 10 and percent 0.
    progress({0, 10, 0});
    progress({10, 10, 100});
    gallery::Snapshot s;
    s.ThemeID = id;
    return {s, {}};
  }
  gallery::Snapshot DeleteTheme(const std::string& id) override {
    record("Delete " + id);
    return {};
  }
  gallery::Snapshot ResetTheme() override {
    record("Reset");
    return {};
  }
  // The inner scope gives up solarMu_ before the call is logged. A reader on another thread can
  // therefore see the new location a moment before its entry is in calls(), so a test that needs
  // both must wait for each.
  void SetSolarLocation(const gallery::SolarLocation& l) override {
    {
      std::lock_guard<std::mutex> lock(solarMu_);
      solar_ = l;
    }
    record("SetSolarLocation " + json::encode(gallery::toJson(l), -1));
  }
  gallery::SolarLocation CurrentSolarLocation() override {
    std::lock_guard<std::mutex> lock(solarMu_);
    return solar_;
  }
  // Empty means that installs succeed. Once a test sets it, every later install fails with this
  // error, while deletes and resets go on working.
  std::optional<base::Error> installError;

 private:
  std::mutex solarMu_;
  gallery::SolarLocation solar_;
};

// Gives the parsed payloads of one event in the order of emitted(). Emits without a payload are
// skipped, so the size counts only those that carried one.
std::vector<json::Ordered> payloads(Rig& rig, const std::string& event) {
  std::vector<json::Ordered> out;
  for (const auto& e : rig.shell.emitted()) {
    if (e.event == event && e.payloadJson) out.push_back(json::Ordered::parse(*e.payloadJson));
  }
  return out;
}

// Takes the folder's name, not the type word of a call: "orb", "orb-style" and "orb.style" all
// lead to the folder "orb-styles".
std::string storeDir(Rig& rig, const std::string& folder) {
  return base::joinPath(rig.folder.configDir(), "store-packages/" + folder);
}

// Builds the smallest orb package that installs: a manifest that lists a.css, and that file. The
// id is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
std::string orbZip(const std::string& id) {
  return gallery::testing::buildZip(
      {{"manifest.json", R"({"id":")" + id + R"(","styles":["a.css"]})"}, {"a.css", "a{}"}});
}

class StoreGlue : public ::testing::Test {
 protected:
  // Keeps an HTTP client that honours no_proxy from sending the loopback requests through a proxy
  // set on the developer's machine.
  void SetUp() override { setenv("no_proxy", "127.0.0.1", 1); }

  // The App of a mode whose downloads may use the loopback stand-in.
  App& ready(Rig& rig) {
    rig.folder.setVar("VELLOMAR_SERVICE_BASE_URL", server.url(""));
    return rig.ready();
  }
  // Encodes the values as the JSON array that callBound takes, e.g. {"orb", "x"} becomes
  // ["orb","x"].
  std::string args(std::initializer_list<std::string> values) {
    json::Ordered list = json::Ordered::array();
    for (const auto& v : values) list.push_back(v);
    return json::encode(list, -1);
  }

  // GoogleTest makes a new fixture for each test, so routes do not carry over. As a fixture member
  // the server also outlives the Rig in the test body, and a download still running at the end
  // does not lose its server first.
  LoopbackServer server;
};

TEST_F(StoreGlue, InstallsAnOrbStyleWithProgressAndCachesItsList) {
  Rig rig("panel");
  App& app = ready(rig);
  server.route("/assets/glow.zip", Answer(200, orbZip("vellomar.orb.glow"), "application/zip"));
  // The blanks around the id and the spelling "orb.style" are on purpose: the folder and the
  // events below must show the trimmed id and the type "orb".
  auto got = rig.shell.callBound("InstallStorePackage", args({" vellomar.orb.glow ", "orb.style", server.url("/assets/glow.zip")}));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(json::Ordered::parse(*got)["ready"], true);
  EXPECT_TRUE(isDir(base::joinPath(storeDir(rig, "orb-styles"), "vellomar.orb.glow")));

  const auto events = payloads(rig, "vellomar:store-package-download-progress");
  // The number of reports in between is left open, so only the first and the last are pinned, to 0
  // and 100 percent. This has to be an ASSERT, as front() and back() need a list that is not
  // empty.
  ASSERT_GE(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e["itemId"], "vellomar.orb.glow");
    EXPECT_EQ(e["type"], "orb");
    for (const char* key : {"received", "total", "percent"}) EXPECT_TRUE(e.contains(key)) << key << " " << e.dump();
  }
  EXPECT_EQ(events.front()["percent"], 0);
  EXPECT_EQ(events.back()["percent"], 100);
  const auto states = payloads(rig, "vellomar:state");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["orbStyleInstalls"][0]["id"], "vellomar.orb.glow");

  // A package that fails its manifest check: the failure beside a package
  // that is not ready, and the cached list as it was.
  server.route("/assets/bad.zip", Answer(200, gallery::testing::buildZip({{"manifest.json", R"({"id":"bad"})"}}),
                                         "application/zip"));
  // Counted after the good install, so that the comparison below shows whether the failed one
  // emitted a state of its own.
  const std::size_t emitsBefore = rig.stateEmits();
  const storepkg::InstallOutcome bad = app.InstallStorePackage("bad", "orb", server.url("/assets/bad.zip"));
  // This manifest lists no styles, and the check then asks for styles.css. The packages of orbZip
  // have no such file either, but pass because they list a.css.
  EXPECT_EQ(bad.status.error().text(), "required store package file \"styles.css\" is missing");
  EXPECT_FALSE(bad.install.Ready);
  EXPECT_EQ(bad.install.ID, "bad");
  EXPECT_EQ(rig.stateEmits(), emitsBefore);
  EXPECT_EQ(app.cachedStorePackageInstalls().orbStyles.size(), 1u);
}

TEST_F(StoreGlue, TheWindowsLoopEndStopsADownload) {
  server.routeTrickle("/assets/slow.zip", 200, std::chrono::milliseconds(50));
  Rig rig("panel");
  ready(rig);
  // The loop is ended only once a first progress event is there, so the download is really under
  // way by then. An install cut off before its first byte would not show that a running transfer
  // stops.
  auto answer = app_testing::callCutByTheLoopsEnd(
      rig.shell, "InstallStorePackage", args({"glow", "orb", server.url("/assets/slow.zip")}),
      [&] { return !payloads(rig, "vellomar:store-package-download-progress").empty(); }, std::chrono::seconds(2));
  ASSERT_TRUE(answer.has_value()) << "the download outlived the window's loop by 2 s";
  ASSERT_FALSE(answer->ok());
  // A download that was cut short must leave no folder under the package's id, or a later listing
  // could take it for an install.
  EXPECT_FALSE(isDir(base::joinPath(storeDir(rig, "orb-styles"), "glow")));
}

TEST_F(StoreGlue, TypesAreCheckedFirst) {
  Rig rig("settings");
  ready(rig);
  // The address uses the reserved .invalid domain, which never resolves. If the download were
  // tried before the type check, the install would fail with another text than the one expected
  // for all four calls.
  const std::pair<const char*, std::string> calls[] = {
      {"InstallStorePackage", args({"x", "orbs", "https://example.invalid/x.zip"})},
      {"ListStorePackages", args({"orbs"})},
      {"ReadStorePackageFile", args({"orbs", "x", "a.css"})},
      {"DeleteStorePackage", args({"orbs", "x"})},
  };
  for (const auto& [name, argsJson] : calls) {
    auto got = rig.shell.callBound(name, argsJson);
    ASSERT_FALSE(got.ok()) << name;
    EXPECT_EQ(got.error().text(), "unknown store package type: orbs") << name;
  }
  // The refused type word must not have been turned into a folder name either.
  EXPECT_FALSE(isDir(base::joinPath(rig.folder.configDir(), "store-packages/orbs")));
}

TEST_F(StoreGlue, PlainHttpGoesOnlyToTheLoopbackSwitch) {
  server.route("/assets/glow.zip", Answer(200, orbZip("g"), "application/zip"));
  struct Case {
    const char* name;
    std::optional<std::string> switchValue;
    bool installs;
  };
  // The second case allows "localhost" with the server's own port while the download asks for
  // server.url(). Both normally reach the same machine, yet the install is refused, so it is the
  // written host that counts and not where it leads.
  const Case cases[] = {
      {"no switch", std::nullopt, false},
      {"another host", std::string("http://localhost:") + std::to_string(server.port()), false},
      {"the loopback address", server.url(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own Rig, because the variable has to be in place before ready() and an
    // install from one case must not be found by the next.
    Rig rig("panel");
    if (c.switchValue) rig.folder.setVar("VELLOMAR_SERVICE_BASE_URL", *c.switchValue);
    App& app = rig.ready();
    const storepkg::InstallOutcome got = app.InstallStorePackage("g", "orb", server.url("/assets/glow.zip"));
    EXPECT_EQ(got.status.ok(), c.installs) << (got.status.ok() ? "" : got.status.error().text());
    if (!c.installs) {
      // rfind with position 0 can match only at the start, so this is a prefix test; the rest of
      // the message is left open.
      EXPECT_EQ(got.status.error().text().rfind("download store package: ", 0), 0u);
    }
  }
}

TEST_F(StoreGlue, ReadingListingAndAFailedDeleteThatStillRefreshes) {
  Rig rig("panel");
  App& app = ready(rig);
  server.route("/assets/glow.zip", Answer(200, orbZip("glow"), "application/zip"));
  ASSERT_TRUE(app.InstallStorePackage("glow", "orb-style", server.url("/assets/glow.zip")).status.ok());
  auto css = rig.shell.callBound("ReadStorePackageFile", args({"orb", "glow", "a.css"}));
  ASSERT_TRUE(css.ok()) << css.error().text();
  // The bound call answers in JSON, so the file's text a{} comes back inside quotes.
  EXPECT_EQ(*css, "\"a{}\"");
  // The byte E9 is an accented e in Latin-1, but in UTF-8 it opens a sequence that never follows
  // here. The reader must put U+FFFD in its place, as the answer could not be valid JSON text
  // otherwise.
  ASSERT_TRUE(base::writeFileAtomic(base::joinPath(storeDir(rig, "orb-styles"), "glow/latin1.css"), "caf\xE9", 0644));
  EXPECT_EQ(*rig.shell.callBound("ReadStorePackageFile", args({"orb", "glow", "latin1.css"})), "\"caf\\ufffd\"");
  // Joined without a check, this id and file name would lead up one folder and back down to the
  // real a.css. The error therefore comes from the check of the id and not from a missing file.
  EXPECT_EQ(rig.shell.callBound("ReadStorePackageFile", args({"orb", "..", "orb-styles/glow/a.css"})).error().text(),
            "unsafe store package id: ..");

  // Half removed by hand: a refused delete still lists it again, not ready.
  ASSERT_EQ(::unlink(base::joinPath(storeDir(rig, "orb-styles"), "glow/a.css").c_str()), 0);
  EXPECT_EQ(rig.shell.callBound("DeleteStorePackage", args({"orb", ".."})).error().text(),
            "unsafe store package id: ..");
  const StoreInstalls cached = app.cachedStorePackageInstalls();
  ASSERT_EQ(cached.orbStyles.size(), 1u);
  EXPECT_EQ(cached.orbStyles[0]["ready"], false);
  EXPECT_TRUE(isDir(storeDir(rig, "orb-styles")));  // the refused id removed nothing

  // The id is trimmed for deletes as well, so " glow " removes the folder glow.
  ASSERT_TRUE(rig.shell.callBound("DeleteStorePackage", args({"orb", " glow "})).ok());
  EXPECT_TRUE(app.cachedStorePackageInstalls().orbStyles.empty());
  auto list = rig.shell.callBound("ListStorePackages", args({"orb"}));
  // With nothing installed the answer is an empty array, not null.
  EXPECT_EQ(*list, "[]");
}

TEST_F(StoreGlue, TheStartRefreshMakesTheFoldersAndDropsARequestWhileItRuns) {
  Rig rig("panel");
  App& app = ready(rig);  // the start-up refresh sleeps 1.5 s on the fake clock
  // Waits until a task sleeps on the fake clock. No time has passed on it yet, so the start-up
  // refresh is still pending when the next line asks for another one.
  ASSERT_TRUE(rig.folder.clock().waitForSleepers(1));
  app.startStorePackageCacheRefresh(base::Duration::zero());  // dropped
  EXPECT_FALSE(isDir(storeDir(rig, "orb-styles")));

  // The sleeper seen above may be another of the app's tasks, and the
  // refresh may start its sleep only after a single step of the clock, so
  // the clock moves on until the folders are there.
  ASSERT_TRUE(waitFor([&] {
    rig.folder.clock().advance(std::chrono::milliseconds(1500));
    return isDir(storeDir(rig, "plugins")) && isDir(storeDir(rig, "orb-styles")) && isDir(storeDir(rig, "panel-tints"));
  }));
  const StoreInstalls empty = app.cachedStorePackageInstalls();
  EXPECT_TRUE(empty.plugins.empty() && empty.orbStyles.empty() && empty.panelTints.empty());

  // A later request runs: it lists a package put there by another process.
  ASSERT_TRUE(base::mkdirAll(base::joinPath(storeDir(rig, "plugins"), "p")));
  // An empty manifest object and an empty index.js are enough for the plugin to be listed; whether
  // it counts as ready is not checked here.
  ASSERT_TRUE(base::writeFileAtomic(base::joinPath(storeDir(rig, "plugins"), "p/manifest.json"), "{}", 0644));
  ASSERT_TRUE(base::writeFileAtomic(base::joinPath(storeDir(rig, "plugins"), "p/index.js"), "", 0644));
  // The request is repeated in the loop because one made while another refresh still runs is
  // dropped. A single request could be lost that way and the wait would then run out.
  ASSERT_TRUE(waitFor([&] {
    app.startStorePackageCacheRefresh(base::Duration::zero());
    return app.cachedStorePackageInstalls().plugins.size() == 1;
  }));
  // The cached list can be filled before the state emit has reached the shell, so the emit gets a
  // wait of its own.
  EXPECT_TRUE(waitFor([&] {
    const auto states = payloads(rig, "vellomar:state");
    return !states.empty() && states.back().contains("pluginInstalls");
  }));
}

TEST_F(StoreGlue, GalleryThemes) {
  // Shared with the Rig, so the test can still set errors and read the log after the App has taken
  // the service. It has to be handed over before ready().
  auto galleryDouble = std::make_shared<RecordingGallery>();
  Rig rig("panel");
  rig.galleryService = galleryDouble;
  App& app = ready(rig);

  // An install: progress with every key, the key saved, the state emitted.
  auto got = rig.shell.callBound("InstallGalleryTheme", args({" vellomar.theme.dunes ", "https://x.invalid/t.zip"}));
  ASSERT_TRUE(got.ok()) << got.error().text();
  const auto events = payloads(rig, "vellomar:gallery-download-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].dump(), R"({"themeId":"vellomar.theme.dunes","received":0,"total":10,"percent":0})");
  // The key is checked in both places it lives: the settings file on disk and the App's state in
  // memory.
  EXPECT_NE(rig.folder.readSettings().find("\"galleryThemeId\": \"vellomar.theme.dunes\""), std::string::npos);
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.galleryThemeID; }), "vellomar.theme.dunes");

  // A failed download keeps the key.
  galleryDouble->installError = base::Error("download gallery resource: 404 Not Found");
  got = rig.shell.callBound("InstallGalleryTheme", args({"vellomar.theme.other", "https://x.invalid/o.zip"}));
  EXPECT_EQ(got.error().text(), "download gallery resource: 404 Not Found");
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.galleryThemeID; }), "vellomar.theme.dunes");

  // Deleting another theme leaves the key; the active one clears it.
  ASSERT_TRUE(rig.shell.callBound("DeleteGalleryTheme", args({"vellomar.theme.other"})).ok());
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.galleryThemeID; }), "vellomar.theme.dunes");
  ASSERT_TRUE(rig.shell.callBound("DeleteGalleryTheme", args({"vellomar.theme.dunes"})).ok());
  EXPECT_EQ(app.readState([](const AppStateFields& f) { return f.galleryThemeID; }), "");
  // A blank id counts as the default theme, which cannot be deleted.
  EXPECT_EQ(rig.shell.callBound("DeleteGalleryTheme", args({" "})).error().text(), "cannot delete default gallery theme");
  EXPECT_EQ(rig.shell.callBound("DeleteGalleryTheme", args({"someone.theme"})).error().text(),
            "unknown gallery theme: someone.theme");

  // The default id resets, saves the key empty and emits, without progress.
  rig.shell.clearCalls();
  ASSERT_TRUE(rig.shell.callBound("InstallGalleryTheme", args({"vellomar.theme.default", ""})).ok());
  EXPECT_TRUE(payloads(rig, "vellomar:gallery-download-progress").empty());
  EXPECT_EQ(rig.stateEmits(), 1u);
  EXPECT_NE(rig.folder.readSettings().find("\"galleryThemeId\": \"\""), std::string::npos);
  const auto calls = galleryDouble->calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Reset"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "Delete vellomar.theme.other"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ApplyNowForced"), 0);  // the panel never re-applies here

  // No gallery service is set on this Rig, so the bound call has to answer with an error.
  Rig bare("panel");
  bare.ready();
  EXPECT_EQ(bare.shell.callBound("InstallGalleryTheme", args({"vellomar.theme.x", ""})).error().text(),
            "gallery service unavailable");
}

TEST_F(StoreGlue, APlaceWithoutCoordinatesIsResolvedAndNotSaved) {
  // Stands in for the place search and the weather services, and only the search path has an
  // answer. It is declared before the Rig and so is destroyed after it.
  LoopbackServer outside;
  outside.route("/geo/v1/search",
                Answer(200, R"({"results":[{"name":"Berlin","latitude":52.52437,"longitude":13.41053,)"
                            R"("timezone":"Europe/Berlin","country":"Germany","admin1":"Land Berlin"}]})"));
  auto galleryDouble = std::make_shared<RecordingGallery>();
  Rig rig("shell");
  rig.galleryService = galleryDouble;
  sidebar::ServiceEndpoints endpoints;
  endpoints.geocoding = outside.url("/geo");
  endpoints.reverseGeocoding = outside.url("/nominatim");
  endpoints.textWeather = outside.url("/wttr");
  endpoints.forecast = outside.url("/forecast");
  rig.sidebarEndpoints = endpoints;
  // The saved place has a name and a query but no latitude or longitude, which is what makes a
  // lookup necessary.
  rig.folder.writeSettings(R"({"sidebar":{"weatherLocation":{"query":"Berlin","name":"Berlin"}}})");
  App& app = rig.build();
  // Read after build(), so that whatever the start writes is already in it and a later difference
  // could come only from the lookup.
  const std::string before = rig.folder.readSettings();
  app.ensureGalleryService();
  ASSERT_EQ(galleryDouble->calls().size(), 2u);
  EXPECT_EQ(galleryDouble->calls()[1], "ApplyNowForced");  // the shell re-applies after the sync

  app.ensureGallerySolarLocationAsync();
  ASSERT_TRUE(waitFor([&] { return galleryDouble->CurrentSolarLocation().Valid(); }));
  EXPECT_EQ(galleryDouble->CurrentSolarLocation(), (gallery::SolarLocation{52.52437, 13.41053, "Europe/Berlin"}));
  // The double stores the location before it logs the call, and the re-apply comes after both. The
  // wait above can thus end before the log is complete, and this one waits for its last entry.
  EXPECT_TRUE(waitFor([&] { return galleryDouble->calls().back() == "ApplyNowForced"; }));
  EXPECT_EQ(rig.folder.readSettings(), before);

  // The sidebar's apply step hands the new place over; the shell re-applies
  // forced, then the service recomputes its snapshot.
  sidebar::Settings block = app.liveSidebarSettings();
  block.WeatherLocation.Latitude = 35.68;
  block.WeatherLocation.Longitude = 139.69;
  block.WeatherLocation.Timezone = "Asia/Tokyo";
  app.applySidebarSettings(false, block);
  // The log still holds the calls from the start and the lookup, so only its last two entries are
  // compared. The expected text is built with the same encoder the double uses, so number
  // formatting cannot make them differ.
  const auto calls = galleryDouble->calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "SetSolarLocation " + json::encode(gallery::toJson(gallery::SolarLocation{35.68, 139.69, "Asia/Tokyo"}), -1));
  EXPECT_EQ(calls.back(), "ApplyNowForced");
  app.stopTasks();
}

}  // namespace
}  // namespace vellomar::app_testing
