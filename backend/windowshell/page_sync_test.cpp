/*
 * Runs two page syncs over the same store and relay log, as two processes would, and checks which
 * scripts their pages are sent. Messages go in as the JSON a page would send, and a recorder
 * stands in for the page and collects the scripts from the sync's task. The tests wait for an
 * expected script first and then look for ones that must not be there. A last test runs a sync
 * with no files at all.
 */
#include "windowshell/page_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/tempdir.h"

namespace vellomar::windowshell {
namespace {

// Copies the items out because the view is valid only during the call. It also counts as a page
// load, so later updates are worked out against this state.
StorageItems startingItems(PageStorageSync& sync) {
  StorageItems items;
  sync.snapshotForNewPage([&](const StoreView& start) {
    start.forEachItem([&](std::string_view key, std::string_view value) { items.emplace(key, value); });
  });
  return items;
}

// The scripts one page would have been sent.
class PageRecorder {
 public:
  // The function keeps a pointer to the recorder, so the tests declare the recorder before the
  // sync and it is destroyed after it. Calls come from the sync's task, hence the lock.
  std::function<void(std::string)> sink() {
    return [this](std::string s) {
      std::lock_guard<std::mutex> lock(mu_);
      scripts_.push_back(std::move(s));
      cv_.notify_all();
    };
  }
  // Waits for a script containing `needle`; returns it (empty on time-out).
  std::string waitFor(const std::string& needle, std::chrono::milliseconds limit = std::chrono::milliseconds(1000)) {
    std::unique_lock<std::mutex> lock(mu_);
    std::string found;
    // The test is also run before waiting, so a script that came earlier is found at once.
    cv_.wait_for(lock, limit, [&] {
      for (const auto& s : scripts_) {
        if (s.find(needle) != std::string::npos) {
          found = s;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<std::string> scripts() {
    std::lock_guard<std::mutex> lock(mu_);
    return scripts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> scripts_;
};

// For valid JSON only, as the result is used without a check.
base::json::Node message(const std::string& json) { return *base::json::parse(json); }

TEST(PageStorageSync, ChangesAndChannelMessagesReachTheOtherPageWithinASecond) {
  testing_support::TempDir dir;
  // Neither folder exists yet; start() creates them before it watches them.
  PageSyncOptions options{dir.path() + "/config/page-storage.json", dir.path() + "/run/page-channels.json",
                          {"vellomar.orbStyle.v1.sync"}};
  PageRecorder shellPage;
  PageRecorder panelPage;
  PageStorageSync shell(options, shellPage.sink());
  PageStorageSync panel(options, panelPage.sink());
  shell.start();
  panel.start();
  EXPECT_TRUE(startingItems(shell).empty());
  EXPECT_TRUE(startingItems(panel).empty());

  const auto start = std::chrono::steady_clock::now();
  shell.handlePageMessage(message(R"({"op":"storage","changes":[
      {"kind":"set","key":"vellomar.orbStyle.v1","value":"vellomar.orb.aurora","seq":1}]})"));
  const std::string update = panelPage.waitFor("vellomar.orb.aurora");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_NE(update.find(R"("changes":[["vellomar.orbStyle.v1","vellomar.orb.aurora"]])"), std::string::npos)
      << update;
  // The writer only gets its acknowledgement.
  EXPECT_NE(shellPage.waitFor(R"("ack":1)"), "");
  for (const auto& s : shellPage.scripts()) EXPECT_EQ(s.find("vellomar.orb.aurora"), std::string::npos) << s;

  shell.handlePageMessage(message(R"({"op":"channel","channel":"vellomar.orbStyle.v1.sync",
      "data":"{\"type\":\"vellomar:orb-style\",\"styleId\":\"vellomar.orb.aurora\"}"})"));
  shell.handlePageMessage(message(R"({"op":"channel","channel":"not.relayed","data":"1"})"));
  const std::string delivered = panelPage.waitFor("deliverChannel");
  EXPECT_NE(delivered.find("vellomar:orb-style"), std::string::npos) << delivered;
  // Absence cannot be waited for, so this leaves time for a wrong delivery to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const auto& s : panelPage.scripts()) EXPECT_EQ(s.find("not.relayed"), std::string::npos);
  for (const auto& s : shellPage.scripts()) EXPECT_EQ(s.find("deliverChannel"), std::string::npos);

  shell.stop();
  panel.stop();
  // A page that starts later finds the value in its starting storage.
  PageRecorder laterPage;
  // Never started: a snapshot loads the store by itself and needs no task.
  PageStorageSync later(options, laterPage.sink());
  EXPECT_EQ(startingItems(later).at("vellomar.orbStyle.v1"), "vellomar.orb.aurora");
}

TEST(PageStorageSync, WithoutStoreThePageKeepsItsOwnStorage) {
  PageRecorder page;
  PageStorageSync sync(PageSyncOptions{}, page.sink());
  // With neither a store nor a relay file there is nothing to run, and start() returns without a
  // task.
  sync.start();
  EXPECT_TRUE(startingItems(sync).empty());
  // Dropped rather than queued, so not even an acknowledgement is posted.
  sync.handlePageMessage(message(R"({"op":"storage","changes":[{"kind":"set","key":"k","value":"v","seq":1}]})"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(page.scripts().empty());
  sync.stop();
}

}  // namespace
}  // namespace vellomar::windowshell
