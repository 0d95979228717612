// Keeps a page's storage and relayed broadcast channels in step with the
// other processes' pages: writes the page's changes through to the shared
// store, publishes its channel messages, and, when another process changed
// the store or the relay log (inotify on their folders, with a stat check
// every second as a fallback), posts the update to the page. All file work
// happens on one task of its own, in the order the page sent its messages.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/task.h"
#include "windowshell/channel_relay.h"
#include "windowshell/page_storage.h"

namespace vellomar::windowshell {

struct PageSyncOptions {
  // The shared store ("<config>/page-storage.json"); empty: the page's
  // storage stays its own.
  std::string storeFile;
  // The relay log ("<runtime>/page-channels.json"); empty: no relay.
  std::string relayFile;
  std::vector<std::string> channels;
};

class PageStorageSync {
 public:
  // `postToPage` queues a script for the page (any thread, never inline).
  PageStorageSync(PageSyncOptions options, std::function<void(std::string)> postToPage);
  PageStorageSync(const PageStorageSync&) = delete;
  PageStorageSync& operator=(const PageStorageSync&) = delete;
  ~PageStorageSync();

  // Starts the task. Failures are logged; the page then keeps its storage.
  void start();
  void stop();

  // Hands `use` the starting storage of a page that loads now (the
  // session's own copy, valid only during the call); from here on the page
  // is assumed to hold exactly this.
  void snapshotForNewPage(const std::function<void(const StoreView&)>& use);
  // A "storage" or "channel" message of the page runtime (any thread).
  void handlePageMessage(const base::json::Node& message);

  const std::vector<std::string>& channels() const { return options_.channels; }

 private:
  struct Queued {
    std::vector<StorageChange> changes;
    std::vector<RelayMessage> publish;
  };
  void run(base::StopSignal& stop);
  void wake();
  void writeChanges(std::vector<StorageChange> changes);
  void checkStore();
  void checkRelay(bool force);
  void postUpdate(const StorageUpdate& update);

  PageSyncOptions options_;
  std::function<void(std::string)> post_;
  std::unique_ptr<ChannelRelay> relay_;

  std::mutex sessionMu_;  // the session: page loads (main thread) and the task
  std::unique_ptr<StorageSession> session_;
  std::optional<FileStamp> storeStamp_;
  std::optional<FileStamp> relayStamp_;

  std::mutex queueMu_;
  Queued queued_;
  bool stopping_ = false;
  int wakeFd_ = -1;
  int inotifyFd_ = -1;
  base::Task task_;
};

// Reads the page runtime's storage changes ([{"kind", "key", "value",
// "seq"}]); malformed entries are skipped.
std::vector<StorageChange> decodeStorageChanges(const base::json::Node& list);

}  // namespace vellomar::windowshell
