/*
 * Runs the update code inside a test App against a loopback HTTP server, a fake clock and a
 * recorded process start. A test sets the server's answer, triggers a check, a card action or a
 * bound call, then looks at the card, the saved settings, the recorded launches or the window's
 * events. The periodic check and the final quit run as tasks of their own, so tests wait for them
 * by polling or by watching for sleepers on the clock. Installing ends at a fake hand-over.
 */
#include "app/app_updates.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "app/app_test_support.h"
#include "app/process_wiring.h"
#include "panelproc/panel_test_support.h"
#include "base/files.h"
#include "tests/support/loopback_server.h"
#include "tests/support/tempdir.h"

namespace vellomar {
namespace {

using app_testing::Rig;
using panel_testing::eventually;
using testing_support::Answer;
using testing_support::LoopbackServer;

// The digest has the right length but belongs to no file, which will do where no download is
// completed. The key decides whether the release gets an address: app/releases/v.deb leads to one,
// downloads/v.deb does not.
std::string feed(const std::string& version, const std::string& key = "app/releases/v.deb") {
  return R"({"latestVersion":")" + version + R"(","sha256":")" + std::string(64, 'a') +
         R"(","sizeBytes":42,"files":{"linux-x64":{"key":")" + key + R"("}}})";
}

// A shell App whose release feed is a loopback server and whose settings
// starts are recorded by the process wiring.
struct UpdateRig {
  UpdateRig() : rig("shell") {
    // 9.9.9 is newer than the App's own 0.1.0, so a plain check shows a card unless a test changes
    // this route.
    server.route("/app/releases/latest", Answer{200, feed("9.9.9")});
    // Has to be set before the App is built, because AppUpdates works out its service access from
    // the environment in its constructor.
    rig.folder.setVar(updates::kServiceBaseURLEnv, server.url());
    ProcessWiring::Options options;
    options.launcher.executable = [] { return base::Result<std::string>(std::string("/opt/vellomar/vellomar")); };
    options.launcher.environment = [] { return std::vector<std::string>{"PATH=/usr/bin"}; };
    options.launcher.spawn = [this](const ProcessSpec& spec) -> base::Result<pid_t> {
      std::lock_guard<std::mutex> lock(mu);
      // While an error is set, the start fails and nothing is recorded.
      if (spawnError) return *spawnError;
      launches.push_back(spec);
      // Far above the highest process id Linux hands out, so it cannot match a real process by
      // chance.
      return pid_t(999'999'999);
    };
    wiring = std::make_shared<ProcessWiring>(options);
    rig.wiringOverride = wiring;
    rig.updates = AppUpdateDeps{};  // the real clients, on the loopback feed
  }
  // Stops the tasks and the wiring while the members they use still exist. The check on rig.app
  // covers a test that never built the App.
  ~UpdateRig() {
    if (rig.app) rig.app->stopTasks();
    wiring->stop();
  }
  // Returns a copy made under the lock, so the caller can read it while spawn may still add
  // entries.
  std::vector<ProcessSpec> started() {
    std::lock_guard<std::mutex> lock(mu);
    return launches;
  }
  AppSettings settings() { return loadAppSettings(rig.folder.ctx()); }
  std::string cardID(App& app) {
    auto n = app.activeNotificationSnapshot();
    return n ? n->id : "";
  }

  // Members are destroyed from last to first: the rig goes before the server its App talks to, but
  // mu and launches go before the wiring whose spawn callback uses them. The destructor body
  // therefore stops the wiring first.
  LoopbackServer server;
  Rig rig;
  std::shared_ptr<ProcessWiring> wiring;
  std::mutex mu;
  std::vector<ProcessSpec> launches;
  std::optional<base::Error> spawnError;
};

TEST(UpdatesApp, CheckRunsAfter15sThenEvery4hAndKeepsTheCardOnFailures) {
  UpdateRig u;
  App& app = u.rig.build();
  base::FakeClock& clock = u.rig.folder.clock();
  app.updates().startNotificationCenter();
  app.updates().startNotificationCenter();  // once only
  // The task must be asleep before the clock moves; a sleep begun after the advance would count
  // its 15 seconds from the later time.
  ASSERT_TRUE(clock.waitForSleepers(1));
  // 14 seconds must bring no request, and the one second after that completes the 15.
  clock.advance(std::chrono::seconds(14));
  EXPECT_EQ(u.server.count("/app/releases/latest"), 0);
  clock.advance(std::chrono::seconds(1));
  // The request runs in the task, so the card appears some time after advance() returns.
  ASSERT_TRUE(eventually([&] { return !u.cardID(app).empty(); }));
  EXPECT_EQ(u.server.count("/app/releases/latest"), 1);
  const auto req = u.server.requests().at(0);
  EXPECT_EQ(req.target, "/app/releases/latest?platform=linux-x64");
  EXPECT_EQ(req.header("Accept"), "application/json");
  EXPECT_EQ(req.header("User-Agent"), "Vellomar/0.1.0");
  // Built from the feed's key, with each slash escaped as %2F, on the address of the service.
  const std::string address = u.server.url("/app/releases/download?key=app%2Freleases%2Fv.deb");
  EXPECT_EQ(*app.activeNotificationSnapshot(), updateNotification("9.9.9", address, std::string(64, 'a'), 42));
  // Pins the exact text for the page: the size is a string, payload keys are in alphabetical
  // order, and an empty label or a false primary flag is left out.
  EXPECT_EQ(base::json::encode(toJson(*app.activeNotificationSnapshot()), -1),
            R"({"id":"update:9.9.9","source":"update","titleKey":"notification.updateFound","actions":[)"
            R"({"id":"dismiss","labelKey":"notification.dismiss"},)"
            R"({"id":"update-now","labelKey":"notification.updateNow","primary":true}],)"
            R"("payload":{"downloadUrl":")" + address + R"(","sha256":")" + std::string(64, 'a') +
                R"(","sizeBytes":"42","version":"9.9.9"}})");

  // A 503 four hours later keeps the card.
  u.server.route("/app/releases/latest", Answer{503, "busy"});
  ASSERT_TRUE(clock.waitForSleepers(1));
  // Stops one second short of four hours to show that the second check does not come early.
  clock.advance(std::chrono::hours(4) - std::chrono::seconds(1));
  EXPECT_EQ(u.server.count("/app/releases/latest"), 1);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(eventually([&] { return u.server.count("/app/releases/latest") == 2; }));
  // The server counts the request before the App has dealt with the answer. Once the task sleeps
  // again, the 503 has been handled and the card can be judged.
  ASSERT_TRUE(clock.waitForSleepers(1));
  EXPECT_EQ(u.cardID(app), "update:9.9.9");

  // A release without an address clears it.
  u.server.route("/app/releases/latest", Answer{200, feed("9.9.9", "downloads/v.deb")});
  clock.advance(std::chrono::hours(4));
  ASSERT_TRUE(eventually([&] { return u.cardID(app).empty(); }));

  // The stop signal ends the task during its wait.
  app.stopTasks();
  // The clock was not moved, so only the stop signal can have ended the four-hour wait.
  EXPECT_EQ(app.tasks().size(), 0u);
}

// Calls the check directly, so it has finished on return and the card can be read without waiting.
TEST(UpdatesApp, SnoozeHidesItsVersionOnlyAndOlderReleasesShowNothing) {
  UpdateRig u;
  App& app = u.rig.build();
  const std::int64_t now = u.rig.folder.clock().unixMillis();
  ASSERT_TRUE(updateAppSettings(u.rig.folder.ctx(), [&](AppSettings& s) {
                s.UpdateNotificationSnoozedVersion = "9.9.9";
                // One second is enough because the fake clock stands still throughout the test.
                s.UpdateNotificationSnoozedUntil = now + 1000;
              }).ok());
  app.updates().checkUpdateNotification();
  EXPECT_EQ(u.cardID(app), "");
  u.server.route("/app/releases/latest", Answer{200, feed("10.0.0")});
  app.updates().checkUpdateNotification();
  EXPECT_EQ(u.cardID(app), "update:10.0.0");
  // The same version as the running one is not newer, so the card for 10.0.0 is taken down.
  u.server.route("/app/releases/latest", Answer{200, feed("0.1.0")});
  app.updates().checkUpdateNotification();
  EXPECT_EQ(u.cardID(app), "");
}

TEST(UpdatesApp, UnderTheSwitchNoRedirectIsFollowed) {
  UpdateRig u;
  u.server.routeRedirect("/app/releases/latest", "/elsewhere");
  u.server.route("/elsewhere", Answer{200, feed("9.9.9")});
  App& app = u.rig.build();
  app.updates().checkUpdateNotification();
  EXPECT_EQ(u.cardID(app), "");
  // This count is the real proof: the card would also be empty after any other failed check.
  EXPECT_EQ(u.server.count("/elsewhere"), 0);
}

// The steps share one App and build on each other, so their order matters.
TEST(UpdatesApp, CardActions) {
  UpdateRig u;
  App& app = u.rig.build();
  app.updates().checkUpdateNotification();
  ASSERT_EQ(u.cardID(app), "update:9.9.9");

  // A stale id does nothing.
  EXPECT_TRUE(app.updates().HandleNotificationAction("update:1.0.0", "dismiss").ok());
  EXPECT_EQ(u.cardID(app), "update:9.9.9");
  // The padded id still matches after trimming, so the call gets as far as the action, and the
  // error shows that text with its space.
  auto bogus = app.updates().HandleNotificationAction(" update:9.9.9 ", " bogus");
  ASSERT_FALSE(bogus.ok());
  EXPECT_EQ(bogus.error().text(), "unsupported notification action \" bogus\"");

  // A failed start keeps the card.
  u.spawnError = base::Error("no such file or directory");
  auto failed = app.updates().HandleNotificationAction("update:9.9.9", "update-now");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "start settings process: no such file or directory");
  EXPECT_EQ(u.cardID(app), "update:9.9.9");
  u.spawnError.reset();

  // update-now clears the snooze and starts settings with the whole intent.
  ASSERT_TRUE(updateAppSettings(u.rig.folder.ctx(), [&](AppSettings& s) {
                // The card is already up, so this snooze does not hide it; update-now has to
                // remove both.
                s.UpdateNotificationSnoozedVersion = "9.9.9";
                s.UpdateNotificationSnoozedUntil = u.rig.folder.clock().unixMillis() + 1000;
              }).ok());
  ASSERT_TRUE(app.updates().HandleNotificationAction("update:9.9.9", "update-now").ok());
  EXPECT_EQ(u.cardID(app), "");
  EXPECT_EQ(u.settings().UpdateNotificationSnoozedVersion, "");
  const auto started = u.started();
  // Just one, since the failed start above was not recorded.
  ASSERT_EQ(started.size(), 1u);
  // The clock has not moved since the action, so this equals the intent's IssuedAt.
  const std::string now = std::to_string(u.rig.folder.clock().unixMillis());
  // The values travel from the feed through the card's payload to the command line; the size goes
  // from 42 to text, to a number and back to text.
  EXPECT_EQ(started[0].argv,
            (std::vector<std::string>{"/opt/vellomar/vellomar", "settings", "--settings-section=updates",
                                      "--settings-action=start-update", "--settings-version=9.9.9",
                                      "--settings-download-url=" +
                                          u.server.url("/app/releases/download?key=app%2Freleases%2Fv.deb"),
                                      "--settings-sha256=" + std::string(64, 'a'), "--settings-size-bytes=42",
                                      "--settings-issued-at=" + now}));
  // A running settings process finds the same intent in the block.
  auto block = readSettingsLaunchIntent(u.rig.blocks);
  ASSERT_TRUE(block.ok()) << block.error().text();
  EXPECT_EQ(block->Action, "start-update");

  // dismiss puts the version off for 24 hours; through the bridge it answers the state.
  app.updates().checkUpdateNotification();
  // Loading the bindings into the shell lets the next call take the page's way in, through the
  // registered handler and its JSON arguments.
  windowshell::ShellOptions options;
  options.bindings = app.bindings();
  u.rig.shell.load(std::move(options));
  auto state = u.rig.shell.callBound("HandleNotificationAction", R"(["update:9.9.9","dismiss"])");
  ASSERT_TRUE(state.ok()) << state.error().text();
  EXPECT_NE(state->find("\"version\":\"0.1.0\""), std::string::npos);
  EXPECT_EQ(u.cardID(app), "");
  EXPECT_EQ(u.settings().UpdateNotificationSnoozedVersion, "9.9.9");
  // 86,400,000 ms are 24 hours, counted from the moment of the dismissal.
  EXPECT_EQ(u.settings().UpdateNotificationSnoozedUntil, u.rig.folder.clock().unixMillis() + 86'400'000);
  // Still the one launch from update-now: dismiss starts no process.
  EXPECT_EQ(u.started().size(), 1u);

  // Another producer's card is not ours to handle.
  app.setActiveNotification(AppNotification{"x:1", "other", "", "", {}, {}, 0, 0, 0, 0, ""});
  // The id matches the active card, so it is the source check that refuses the call.
  auto other = app.updates().HandleNotificationAction("x:1", "dismiss");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().text(), "unsupported notification source \"other\"");
}

TEST(UpdatesApp, InstallHandsOverOnlyTheVerifiedDownloadThenQuits) {
  UpdateRig u;
  // Opens like a Debian package, which is an ar archive with debian-binary as its first member,
  // but holds nothing installable.
  const std::string installer = "!<arch>\ndebian-binary 2.0 fixture";
  // The digest of the fixture, from the download itself.
  testing_support::TempDir scratch;
  ASSERT_TRUE(base::writeFileAtomic(scratch.path() + "/i.deb", installer, 0600).ok());
  const std::string sha = updates::digestFile(scratch.path() + "/i.deb")->sha256;
  u.server.route("/app/releases/latest",
                 Answer{200, R"({"latestVersion":"9.9.9","sha256":")" + sha + R"(","sizeBytes":)" +
                                 std::to_string(installer.size()) + R"(,"files":{"linux-x64":{"key":"app/releases/v.deb"}}})"});
  u.server.route("/app/releases/download", Answer{200, installer, "application/octet-stream"});
  std::vector<std::string> handed;
  u.rig.updates.installerRegistered = [](const std::string&) { return base::Status(); };
  // Two made-up pids, which appear as the count at the end of the recorded hand-over.
  u.rig.updates.processes = [](const std::string&) { return std::vector<pid_t>{11, 12}; };
  u.rig.updates.executable = [] { return base::Result<std::string>(std::string("/opt/vellomar/vellomar")); };
  u.rig.updates.handOver = [&](const std::string& pkg, const std::string& exe, const std::vector<pid_t>& pids) {
    handed.push_back(pkg + "|" + exe + "|" + std::to_string(pids.size()));
    return base::Result<pid_t>(pid_t(4242));
  };
  // Uses ready(), not build(): without a ready page no progress is emitted and install returns
  // before the quit.
  App& app = u.rig.ready();
  const std::string folder = u.rig.folder.vars().at("XDG_CACHE_HOME") + "/Vellomar/updates";

  // Nothing downloaded yet: refused, and the program keeps running.
  ASSERT_TRUE(updates::ensurePrivateDir(folder).ok());
  ASSERT_TRUE(base::writeFileAtomic(folder + "/planted.deb", installer, 0600).ok());
  // The planted file has the right bytes and lies in the right folder, so the refusal shows that
  // neither is enough without a download by this updater.
  auto refused = u.rig.shell.callBound("InstallAppUpdate", "[\"" + folder + "/planted.deb\"]");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "installer is not the verified download");
  EXPECT_TRUE(handed.empty());
  EXPECT_FALSE(app.allowClose().load());

  // DOWNLOADURL in capitals shows that the request's keys are matched without regard to case.
  auto result = u.rig.shell.callBound(
      "DownloadAppUpdate", R"([{"DOWNLOADURL":")" + u.server.url("/app/releases/download?key=x") +
                               R"(","version":"9.9.9","sha256":")" + sha + R"("}])");
  ASSERT_TRUE(result.ok()) << result.error().text();
  // The name comes from the requested version, not from the download address.
  const std::string path = folder + "/Vellomar-Setup-9.9.9.deb";
  EXPECT_EQ(*result, R"({"path":")" + path + R"(","fileName":"Vellomar-Setup-9.9.9.deb","sizeBytes":)" +
                         std::to_string(installer.size()) + R"(,"sha256":")" + sha + "\"}");
  bool sawDone = false;
  for (const auto& e : u.rig.shell.emitted()) {
    if (e.event == bridge_events::kUpdateDownloadProgress.name && e.payloadJson && e.payloadJson->find("\"done\":true") != std::string::npos) {
      sawDone = true;
    }
  }
  EXPECT_TRUE(sawDone);

  u.rig.wiring->clear();
  ASSERT_TRUE(u.rig.shell.callBound("InstallAppUpdate", "[\"" + path + "\"]").ok());
  // The hand-over gets the verified path, the executable and both processes, and it happens once.
  EXPECT_EQ(handed, (std::vector<std::string>{path + "|/opt/vellomar/vellomar|2"}));
  EXPECT_TRUE(app.allowClose().load());
  // The quit is still waiting on the fake clock, so it cannot have happened yet.
  EXPECT_EQ(u.rig.shell.callCount("quit"), 0u);
  // Moves the clock on every try, because the quit task may not be asleep at the first one and
  // would then miss that advance.
  EXPECT_TRUE(eventually([&] {
    u.rig.folder.clock().advance(kQuitAfterHandOver);
    return u.rig.shell.callCount("quit") == 1;
  }));
}

// Closing the settings window during a download: the call gives up when the
// window's loop ends, instead of holding the shutdown for up to 30 minutes,
// and leaves no partial file behind.
TEST(UpdatesApp, TheWindowsLoopEndStopsADownloadAndRemovesItsFile) {
  UpdateRig u;
  // The body arrives bit by bit, so the download is still under way when the loop ends.
  u.server.routeTrickle("/app/releases/download", 200, std::chrono::milliseconds(100));
  u.rig.ready();
  const std::string partial =
      u.rig.folder.vars().at("XDG_CACHE_HOME") + "/Vellomar/updates/Vellomar-Setup-9.9.9.deb.download";
  // The loop is ended only once the partial file exists, so the cut falls inside the transfer and
  // not before it.
  auto answer = app_testing::callCutByTheLoopsEnd(
      u.rig.shell, "DownloadAppUpdate",
      R"([{"downloadUrl":")" + u.server.url("/app/releases/download?key=x") + R"(","version":"9.9.9","sha256":")" +
          std::string(64, 'a') + R"("}])",
      [&] { return std::filesystem::exists(partial); }, std::chrono::seconds(2));
  ASSERT_TRUE(answer.has_value()) << "the download outlived the window's loop by 2 s";
  ASSERT_FALSE(answer->ok());
  // The file was there when the loop was ended, so its absence now means that the aborted download
  // removed it.
  EXPECT_FALSE(std::filesystem::exists(partial));
}

}  // namespace
}  // namespace vellomar
