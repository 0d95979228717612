/*
 * Passes messages between processes through one shared JSON file. publish takes the file lock,
 * reads the log, drops old entries, appends its own under the next sequence number and writes the
 * file back. receive takes no lock: it reads the log and picks the entries above lastSeen_ that
 * carry another token. start must run before the first receive if earlier messages are to be
 * skipped.
 */
#include "windowshell/channel_relay.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/json.h"

namespace vellomar::windowshell {

using base::Error;

namespace {

struct LogEntry {
  std::uint64_t seq = 0;
  std::string from;
  std::int64_t at = 0;
  RelayMessage message;
};

struct RelayLog {
  std::uint64_t seq = 0;
  std::vector<LogEntry> entries;
};

// A missing node, a negative number or another kind of value gives 0. An entry with seq 0 is never
// delivered, since receive() wants more than lastSeen_.
std::uint64_t counterOf(const base::json::Node* n) {
  if (n == nullptr) return 0;
  if (n->kind == base::json::Node::Kind::Uint) return n->unsignedInteger;
  if (n->kind == base::json::Node::Kind::Int && n->integer > 0) return static_cast<std::uint64_t>(n->integer);
  return 0;
}

std::string textOf(const base::json::Node* n) { return n != nullptr && n->isString() ? n->text : std::string(); }

// A log that cannot be read counts as empty: it only relays, it keeps nothing.
RelayLog readLog(const std::string& path) {
  RelayLog log;
  auto text = base::readFile(path, base::kLargeFileLimit);
  if (!text) return log;
  auto parsed = base::json::parse(*text);
  if (!parsed || !parsed->isObject()) return log;
  log.seq = counterOf(parsed->find("seq"));
  if (const base::json::Node* list = parsed->find("messages"); list != nullptr && list->isArray()) {
    for (const base::json::Node& item : list->items) {
      if (!item.isObject()) continue;
      LogEntry e;
      e.seq = counterOf(item.find("seq"));
      e.from = textOf(item.find("from"));
      const base::json::Node* at = item.find("at");
      // A time that is missing or not an integer reads as 0, so by a present-day clock the entry
      // has long expired at the next publish.
      e.at = at != nullptr && at->kind == base::json::Node::Kind::Int ? at->integer : 0;
      e.message.channel = textOf(item.find("channel"));
      e.message.data = textOf(item.find("data"));
      log.entries.push_back(std::move(e));
    }
  }
  return log;
}

// The keys must match those that readLog looks up. `data` is written as a string that holds JSON
// text; textOf would read a nested object back as empty.
std::string encodeLog(const RelayLog& log) {
  base::json::Ordered list = base::json::Ordered::array();
  for (const LogEntry& e : log.entries) {
    base::json::Ordered item = base::json::Ordered::object();
    item["seq"] = e.seq;
    item["from"] = e.from;
    item["at"] = e.at;
    item["channel"] = e.message.channel;
    item["data"] = e.message.data;
    list.push_back(std::move(item));
  }
  base::json::Ordered root = base::json::Ordered::object();
  root["seq"] = log.seq;
  root["messages"] = std::move(list);
  return base::json::encode(root, -1);
}

}  // namespace

ChannelRelay::ChannelRelay(std::string path, std::string token, base::Clock& clock)
    : path_(std::move(path)), token_(std::move(token)), clock_(clock) {}

base::Status ChannelRelay::start() {
  lastSeen_ = readLog(path_).seq;
  return base::okStatus();
}

base::Status ChannelRelay::publish(const RelayMessage& message) {
  // Held over both the read and the write. Otherwise two processes could both read seq 5 and both
  // write 6, and one message would be lost.
  auto lock = base::FileLock::acquire(path_);
  if (!lock) return Error::wrap("lock channel relay: %w", lock.error());
  RelayLog log = readLog(path_);
  const std::int64_t now = clock_.unixMillis();
  std::vector<LogEntry> kept;
  for (LogEntry& e : log.entries) {
    // An entry exactly 10,000 ms old stays; at 10,001 ms it goes.
    if (now - e.at <= kKeepMillis) kept.push_back(std::move(e));
  }
  // The counter goes on even when entries are dropped, because readers compare it with lastSeen_.
  log.seq += 1;
  kept.push_back(LogEntry{log.seq, token_, now, message});
  // With 65 entries the oldest one goes; the new message is last and stays.
  if (kept.size() > kMaxMessages) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kMaxMessages));
  log.entries = std::move(kept);
  if (auto st = base::writeFileAtomic(path_, encodeLog(log), 0600); !st) {
    return Error::wrap("write channel relay: %w", st.error());
  }
  return base::okStatus();
}

base::Result<std::vector<RelayMessage>> ChannelRelay::receive() {
  RelayLog log = readLog(path_);
  // A log that starts over (removed with the runtime folder) is read from
  // its beginning.
  if (log.seq < lastSeen_) lastSeen_ = 0;
  std::vector<RelayMessage> out;
  for (LogEntry& e : log.entries) {
    // With lastSeen_ at 7 and entries 7, 8 and 9, where 8 is this process's own, only 9 is
    // delivered.
    if (e.seq > lastSeen_ && e.from != token_) out.push_back(std::move(e.message));
  }
  // Taken from the log's counter, so its own messages count as seen too.
  lastSeen_ = log.seq;
  return out;
}

std::string randomToken() {
  unsigned char bytes[16] = {};
  std::size_t got = 0;
  // getrandom may be interrupted by a signal or return fewer bytes than asked for, so the loop
  // goes on from where it stopped.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xAF becomes "af", and 16 bytes become 32 digits.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  // The process id keeps tokens apart even if the random source failed.
  return out + "-" + std::to_string(::getpid());
}

}  // namespace vellomar::windowshell
