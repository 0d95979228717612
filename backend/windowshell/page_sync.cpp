/*
 * Moves page messages to files and file changes back to the page, on one background task. Messages
 * from the page are checked and queued under queueMu_, then an eventfd wakes the task, which takes
 * the whole queue at once. A pass looks for outside changes to the store, writes the page's
 * changes, publishes its channel messages and reads the relay log if needed. File stamps tell news
 * from what was already seen, and sessionMu_ guards the session against a page load on another
 * thread.
 */
#include "windowshell/page_sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/files.h"
#include "base/log.h"
#include "windowshell/page_scripts.h"

namespace vellomar::windowshell {

namespace {

// The longest wait in poll; when it runs out, both files are checked, which covers changes that
// inotify did not report.
constexpr int kFallbackCheckMillis = 1000;

// Numbers may arrive in any of three forms: 3 and 3.0 both give 3. A missing, negative or
// non-numeric value gives 0.
std::uint64_t seqOf(const base::json::Node* n) {
  if (n == nullptr) return 0;
  if (n->kind == base::json::Node::Kind::Uint) return n->unsignedInteger;
  if (n->kind == base::json::Node::Kind::Int && n->integer > 0) return static_cast<std::uint64_t>(n->integer);
  if (n->kind == base::json::Node::Kind::Float && n->number > 0) return static_cast<std::uint64_t>(n->number);
  return 0;
}

}  // namespace

// Keeps the order of the list. A "set" needs a key and a value, a "remove" just a key, and a
// "clear" neither; empty strings are accepted. A list that is no array gives no changes.
std::vector<StorageChange> decodeStorageChanges(const base::json::Node& list) {
  std::vector<StorageChange> out;
  if (!list.isArray()) return out;
  for (const base::json::Node& item : list.items) {
    if (!item.isObject()) continue;
    const base::json::Node* kind = item.find("kind");
    if (kind == nullptr || !kind->isString()) continue;
    StorageChange c;
    c.seq = seqOf(item.find("seq"));
    const base::json::Node* key = item.find("key");
    const base::json::Node* value = item.find("value");
    if (kind->text == "set") {
      if (key == nullptr || !key->isString() || value == nullptr || !value->isString()) continue;
      c.kind = StorageChange::Kind::Set;
      c.key = key->text;
      c.value = value->text;
    } else if (kind->text == "remove") {
      if (key == nullptr || !key->isString()) continue;
      c.kind = StorageChange::Kind::Remove;
      c.key = key->text;
    } else if (kind->text == "clear") {
      c.kind = StorageChange::Kind::Clear;
    } else {
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

// The body must read options_ and not `options`, which has been moved from by then. A null
// session_ or relay_ means that half is switched off, and the other methods test for it.
PageStorageSync::PageStorageSync(PageSyncOptions options, std::function<void(std::string)> postToPage)
    : options_(std::move(options)), post_(std::move(postToPage)) {
  if (!options_.storeFile.empty()) session_ = std::make_unique<StorageSession>(options_.storeFile);
  if (!options_.relayFile.empty()) {
    relay_ = std::make_unique<ChannelRelay>(options_.relayFile, randomToken(), base::systemClock());
  }
}

// The task runs on this object, so it has to be stopped before the members go.
PageStorageSync::~PageStorageSync() { stop(); }

void PageStorageSync::start() {
  if (task_.running() || (!session_ && !relay_)) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Non-blocking, so that run() can read until nothing is left without getting stuck.
  inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  const uint32_t mask = IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM;
  std::vector<std::string> dirs;
  if (session_) dirs.push_back(base::dirName(options_.storeFile));
  if (relay_) dirs.push_back(base::dirName(options_.relayFile));
  // The folders are watched, not the files: a watch stays with the old file when a new one is
  // renamed over it. They must exist first, as a watch cannot be set on a missing folder. If both
  // files share a folder, adding it again just updates the same watch.
  for (const std::string& dir : dirs) {
    (void)base::mkdirAll(dir, 0700);
    if (inotifyFd_ >= 0) (void)::inotify_add_watch(inotifyFd_, dir.c_str(), mask);
  }
  if (relay_) (void)relay_->start();
  {
    std::lock_guard<std::mutex> lock(queueMu_);
    // Needed for a start after a stop, since run() would otherwise leave on its first pass.
    stopping_ = false;
  }
  // Taken before the task exists, so no lock is needed; after that the task alone uses
  // relayStamp_.
  relayStamp_ = relay_ ? fileStamp(relay_->path()) : std::nullopt;
  task_ = base::Task([this](base::StopSignal& stop) { run(stop); });
}

// The flag is set before the wake-up, so the woken task sees it. The descriptors are closed last
// because run() polls and reads them, and set to -1 so that a second call, such as the one from
// the destructor, closes nothing twice.
void PageStorageSync::stop() {
  {
    std::lock_guard<std::mutex> lock(queueMu_);
    stopping_ = true;
  }
  wake();
  task_.stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
  wakeFd_ = inotifyFd_ = -1;
}

void PageStorageSync::wake() {
  // Before start() there is no descriptor; the message stays queued, and the task takes it on one
  // of its passes.
  if (wakeFd_ < 0) return;
  // An eventfd takes exactly eight bytes and adds them to its counter, so several wake-ups merge
  // into one.
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
}

// The lock is held while `use` runs, which keeps the view unchanged; `use` must not call back into
// this method, as the mutex is not recursive.
void PageStorageSync::snapshotForNewPage(const std::function<void(const StoreView&)>& use) {
  std::lock_guard<std::mutex> lock(sessionMu_);
  if (!session_) {
    static const StoreState kEmpty;
    use(viewOf(kEmpty));
    return;
  }
  // A failed load is logged and the page still gets the session's starting view.
  if (auto st = session_->startPage(); !st) base::log::error("failed to load page storage: " + st.error().text());
  // Marks the file as seen, so the next check does not read again what the page just received.
  storeStamp_ = fileStamp(session_->path());
  use(session_->startView());
}

void PageStorageSync::handlePageMessage(const base::json::Node& message) {
  const base::json::Node* op = message.find("op");
  if (op == nullptr || !op->isString()) return;
  {
    // session_ and relay_ are set once in the constructor, so testing them here does not need
    // sessionMu_.
    std::lock_guard<std::mutex> lock(queueMu_);
    if (op->text == "storage") {
      if (!session_) return;
      const base::json::Node* changes = message.find("changes");
      if (changes == nullptr) return;
      for (StorageChange& c : decodeStorageChanges(*changes)) queued_.changes.push_back(std::move(c));
    } else if (op->text == "channel") {
      if (!relay_) return;
      const base::json::Node* channel = message.find("channel");
      const base::json::Node* data = message.find("data");
      if (channel == nullptr || !channel->isString() || data == nullptr || !data->isString()) return;
      bool relayed = false;
      // Channels outside the configured list are dropped here and never reach the relay log.
      for (const std::string& name : options_.channels) relayed = relayed || name == channel->text;
      if (!relayed) return;
      queued_.publish.push_back(RelayMessage{channel->text, data->text});
    } else {
      return;
    }
  }
  wake();
}

void PageStorageSync::postUpdate(const StorageUpdate& update) { post_(storageUpdateScript(update)); }

// Needs a session; changes are queued only when there is one. After a failed write nothing is
// posted, so the page gets no acknowledgement for these changes.
void PageStorageSync::writeChanges(std::vector<StorageChange> changes) {
  std::lock_guard<std::mutex> lock(sessionMu_);
  auto update = session_->writeThrough(changes);
  if (!update) {
    base::log::error("failed to write page storage: " + update.error().text());
    return;
  }
  // Our own write also raises an inotify event; with the new stamp kept, checkStore() finds
  // nothing changed and returns.
  storeStamp_ = fileStamp(session_->path());
  // Posted also when empty: the acknowledgement frees the page's own keys.
  postUpdate(*update);
}

void PageStorageSync::checkStore() {
  std::lock_guard<std::mutex> lock(sessionMu_);
  if (!session_) return;
  // Taken before the read: if the file changes meanwhile, the kept stamp is the older one and the
  // next check reads again. After a failed read it is not kept, so the read is retried.
  const auto stamp = fileStamp(session_->path());
  if (stamp == storeStamp_) return;
  auto update = session_->refresh();
  if (!update) {
    base::log::error("failed to read page storage: " + update.error().text());
    return;
  }
  storeStamp_ = stamp;
  if (!update->empty()) postUpdate(*update);
}

// `force` skips the stamp comparison after a publish of our own, when the log may also hold
// messages from others.
void PageStorageSync::checkRelay(bool force) {
  if (!relay_) return;
  const auto stamp = fileStamp(relay_->path());
  if (!force && stamp == relayStamp_) return;
  relayStamp_ = stamp;
  auto messages = relay_->receive();
  if (!messages) return;
  for (const RelayMessage& m : *messages) post_(channelScript(m));
}

void PageStorageSync::run(base::StopSignal& stop) {
  const std::string storeName = session_ ? base::baseName(options_.storeFile) : std::string();
  const std::string relayName = relay_ ? base::baseName(options_.relayFile) : std::string();
  while (!stop.closed()) {
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    // Without inotify just the eventfd is polled, and the timeout alone finds outside changes.
    const int ready = ::poll(fds, inotifyFd_ >= 0 ? 2 : 1, kFallbackCheckMillis);
    if (ready < 0 && errno != EINTR) break;
    Queued work;
    {
      std::lock_guard<std::mutex> lock(queueMu_);
      // Tested before the swap, so a stopping pass leaves queued work where it is.
      if (stopping_) break;
      std::swap(work, queued_);
    }
    if (fds[0].revents & POLLIN) {
      // One read sets the counter back to zero, however many wake-ups it holds; otherwise poll
      // would return at once again.
      std::uint64_t n = 0;
      (void)!::read(wakeFd_, &n, sizeof n);
    }
    // Zero means the wait ran out, the time for the fallback check of both files.
    bool storeTouched = ready == 0;
    bool relayTouched = ready == 0;
    if (inotifyFd_ >= 0 && (fds[1].revents & POLLIN)) {
      alignas(inotify_event) char buf[4096];
      for (;;) {
        const ssize_t len = ::read(inotifyFd_, buf, sizeof buf);
        if (len <= 0) break;
        for (ssize_t off = 0; off < len;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
          // The name is padded with zero bytes up to ev->len, so it is read as a C string that
          // ends at the first one.
          const std::string name = ev->len > 0 ? std::string(ev->name) : std::string();
          if (!storeName.empty() && name == storeName) storeTouched = true;
          if (!relayName.empty() && name == relayName) relayTouched = true;
          // The kernel dropped events and cannot say which, so both files count as touched.
          if (ev->mask & IN_Q_OVERFLOW) storeTouched = relayTouched = true;
          // Events vary in length: the 16-byte header plus "page-storage.json" padded to 32 bytes
          // puts the next one 48 bytes on.
          off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
    }
    // Remote changes first, so the write-through below diffs against them.
    if (storeTouched) checkStore();
    // Storage goes before the channel messages of the same pass, so a page that hears of a new
    // value over a channel can find it in the store.
    if (!work.changes.empty()) writeChanges(std::move(work.changes));
    for (const RelayMessage& m : work.publish) {
      if (auto st = relay_->publish(m); !st) {
        base::log::error("failed to relay page channel message: " + st.error().text());
      }
    }
    // After a publish the log changed anyway; read it for what others added.
    if (relayTouched || !work.publish.empty()) checkRelay(!work.publish.empty());
  }
}

}  // namespace vellomar::windowshell
