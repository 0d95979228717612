// Relays the page's broadcast-channel messages between the processes.
//
// Each process's page is alone in its web process, so a BroadcastChannel
// message would reach no other window. The page runtime hands the messages
// of the relayed channels to the native side, which appends them to a short
// log file in the per-user runtime folder; the other processes read the log
// when it changes and deliver each message that another process wrote, once.
// Messages are relayed, not kept: the log holds only the last few seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"

namespace vellomar::windowshell {

struct RelayMessage {
  std::string channel;
  std::string data;  // the message as JSON text
};

class ChannelRelay {
 public:
  // `token` names this process in the log (unique per process).
  ChannelRelay(std::string path, std::string token, base::Clock& clock);

  // Starts after what the log holds now: older messages are not delivered.
  base::Status start();
  base::Status publish(const RelayMessage& message);
  // The messages other processes published since the last call.
  base::Result<std::vector<RelayMessage>> receive();

  const std::string& path() const { return path_; }

  // Messages older than this, or beyond the newest kMaxMessages, are dropped
  // from the log when a process publishes.
  static constexpr std::int64_t kKeepMillis = 10'000;
  static constexpr std::size_t kMaxMessages = 64;

 private:
  std::string path_;
  std::string token_;
  base::Clock& clock_;
  std::uint64_t lastSeen_ = 0;
};

// 128 random bits as hex, for a process's relay token.
std::string randomToken();

}  // namespace vellomar::windowshell
