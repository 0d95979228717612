/*
 * Runs activation signals end to end over real Unix sockets, each test in a temporary runtime
 * folder of its own. Most tests start a signal, send to it by name and count the notices its
 * watcher thread queues, while others put their own file, socket or forged datagram in place of
 * one side. The watcher works in real time and spaces its reactions 50 ms apart per sending
 * process, so expectations on counts are mostly ranges, and waits are much longer than one
 * interval.
 */
#include "platform/activation_signal.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/ipc_test_support.h"
#include "platform/kernel_names.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using ipc_test::exists;
using ipc_test::runtimeEnv;
using ipc_test::waitUntil;
using namespace std::chrono_literals;

// The socket's file name drops the "Local\" prefix and adds ".sock", as the first test checks.
constexpr const char* kSettings = "Local\\Vellomar.Settings.Activate";

// Counts the notices that arrive within the window.
int drainFor(ActivationNotices& notices, std::chrono::milliseconds window) {
  int n = 0;
  // Runs to a deadline instead of stopping at the first empty pop, because a put-off activation
  // can bring its notice up to 50 ms after the previous one.
  const auto deadline = std::chrono::steady_clock::now() + window;
  while (std::chrono::steady_clock::now() < deadline) {
    if (notices.popFor(10ms)) ++n;
  }
  return n;
}

TEST(IpcActivationSignal, SignalReachesTheWatcherAndCloseEndsIt) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto signal = StartActivationSignal(env, kSettings);
  ASSERT_TRUE(signal.ok()) << signal.error().text();
  EXPECT_TRUE(exists(tmp.path() + "/vellomar/Vellomar.Settings.Activate.sock"));
  auto notices = (*signal)->Events();

  ASSERT_TRUE(SignalActivation(env, kSettings).ok());
  EXPECT_TRUE(notices.popFor(2s).has_value());
  // This send can fall within 50 ms of the first reaction and be put off; the 2 s pop leaves ample
  // time for it.
  ASSERT_TRUE(SignalActivation(env, kSettings).ok());
  EXPECT_TRUE(notices.popFor(2s).has_value());

  ASSERT_TRUE((*signal)->Close().ok());
  // Close joins the watcher, which closes the queue on its way out, so the end is visible here
  // without waiting.
  EXPECT_TRUE(notices.ended()) << "the watcher closed the queue";
  EXPECT_FALSE(notices.pop().has_value());
  EXPECT_TRUE((*signal)->Close().ok()) << "a second close does nothing";

  // Nobody watches any more.
  const auto st = SignalActivation(env, kSettings);
  // Close leaves the socket file on disk, so the send finds a name without a listener and is
  // refused; a missing file would give ENOENT, as in the next test.
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "OpenEventW failed: connection refused");
}

TEST(IpcActivationSignal, NameNobodyCreatedFailsToOpen) {
  testing_support::TempDir tmp;
  const auto st = SignalActivation(runtimeEnv(tmp.path()), kSettings);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "OpenEventW failed: no such file or directory");
  EXPECT_TRUE(st.error().hasErrno(ENOENT));
}

TEST(IpcActivationSignal, QuickSignalsCoalesce) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto signal = StartActivationSignal(env, kSettings);
  ASSERT_TRUE(signal.ok());
  auto notices = (*signal)->Events();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(SignalActivation(env, kSettings).ok());
  // If the first datagram is read alone, it reacts at once and the other two fold into one put-off
  // reaction, giving 2. All three read together give 1, and sends more than 50 ms apart can give
  // 3.
  const int n = drainFor(notices, 600ms);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 3);
}

// A flood of datagrams from one process gets at most 20 reactions a
// second, and the flood's last activation still gets one after it.
TEST(IpcActivationSignal, AFloodIsPacedAndItsLastActivationActedOn) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto signal = StartActivationSignal(env, kSettings);
  ASSERT_TRUE(signal.ok()) << signal.error().text();
  auto notices = (*signal)->Events();
  std::atomic<std::int64_t> sent{0};
  std::chrono::steady_clock::time_point lastSend;
  std::thread sender([&] {
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
      lastSend = std::chrono::steady_clock::now();  // before the send: the watcher may read it at once
      (void)SignalActivation(env, kSettings);
      ++sent;
    }
  });
  int reactions = 0;
  std::chrono::steady_clock::time_point lastNotice;
  // The flood lasts 1.5 s, so about as long again remains to receive the reaction to its last
  // datagram.
  const auto stopAt = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < stopAt) {
    if (notices.popFor(5ms)) {
      ++reactions;
      lastNotice = std::chrono::steady_clock::now();
    }
  }
  // lastSend is a plain variable written by the sender thread, so it may be read only after this
  // join.
  sender.join();
  EXPECT_GT(sent.load(), 1000) << "the flood was a flood";
  EXPECT_GE(reactions, 5);
  // 20 reactions a second over 1.5 s make 30; the 3 extra leave room for the edges of the flood.
  EXPECT_LE(reactions, 1.5 * 20 + 3) << sent.load() << " datagrams";
  EXPECT_GE(lastNotice, lastSend) << "the flood's last activation was acted on";
}

TEST(IpcActivationSignal, AtMostFourNoticesWaitForAnIdleReceiver) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto signal = StartActivationSignal(env, kSettings);
  ASSERT_TRUE(signal.ok());
  auto notices = (*signal)->Events();
  // One signal at a time until four notices wait, then more that find the
  // queue full.
  for (std::size_t i = 1; i <= kActivationQueueCapacity; ++i) {
    ASSERT_TRUE(SignalActivation(env, kSettings).ok());
    // Waiting for each notice before the next send keeps two signals from folding into one, which
    // would leave the count short of four.
    ASSERT_TRUE(waitUntil([&] { return notices.pending() == i; })) << "notice " << i;
  }
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(SignalActivation(env, kSettings).ok());
    std::this_thread::sleep_for(20ms);
  }
  // The six further sends succeeded for the sender, but the watcher drops a notice that finds the
  // queue full.
  EXPECT_EQ(notices.pending(), kActivationQueueCapacity);
  ASSERT_TRUE((*signal)->Close().ok());
  EXPECT_EQ(drainFor(notices, 50ms), 4) << "queued notices survive the close";
  EXPECT_TRUE(notices.ended());
}

TEST(IpcActivationSignal, FullSocketQueueCountsAsSet) {
  // The watcher is gone but its socket is still open: datagrams pile up
  // until the kernel refuses more, and the event counts as set already.
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  const std::string path = *kernelObjectPath(env, kSettings, kSocketSuffix);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  for (int i = 0; i < 2000; ++i) {
    // The send does not block: on a full queue it fails with EAGAIN, which SignalActivation
    // reports as success. Nothing here reads the socket, so its queue only grows.
    const auto st = SignalActivation(env, kSettings);
    ASSERT_TRUE(st.ok()) << "signal " << i << ": " << st.error().text();
  }
  ::close(fd);
}

TEST(IpcActivationSignal, StaleSocketIsReplacedByANewOwner) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  // An ordinary file at the path is enough to make bind fail with EADDRINUSE, so the start
  // succeeds only because it unlinks the path first.
  ASSERT_TRUE(base::writeFileAtomic(*kernelObjectPath(env, kSettings, kSocketSuffix), "stale", 0600).ok());
  auto signal = StartActivationSignal(env, kSettings);
  ASSERT_TRUE(signal.ok()) << signal.error().text();
  ASSERT_TRUE(SignalActivation(env, kSettings).ok());
  EXPECT_TRUE((*signal)->Events().popFor(2s).has_value());
}

TEST(IpcActivationSignal, DatagramsFromOtherUsersAreDropped) {
  // Only a privileged sender can claim another uid in its credentials.
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_SETUID to forge a sender uid";
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto signal = StartActivationSignal(env, kSettings);
  ASSERT_TRUE(signal.ok());
  auto notices = (*signal)->Events();

  const std::string path = *kernelObjectPath(env, kSettings, kSocketSuffix);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  char byte = 1;
  iovec iov{&byte, 1};
  // The buffer is aligned for the header written into it. CMSG_SPACE counts the trailing padding
  // and sizes the buffer, while CMSG_LEN below leaves it out and goes into the header.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))] = {};
  msghdr msg{};
  msg.msg_name = &addr;
  msg.msg_namelen = sizeof(addr);
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof(control);
  // CMSG_FIRSTHDR reads msg_control and msg_controllen, so both must be set before this call.
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_CREDENTIALS;
  c->cmsg_len = CMSG_LEN(sizeof(ucred));
  // The pid and gid are the process's real ones, so the uid alone decides that the watcher ignores
  // the datagram.
  const ucred forged{::getpid(), ::getuid() + 4242, ::getgid()};
  std::memcpy(CMSG_DATA(c), &forged, sizeof(forged));
  ASSERT_EQ(::sendmsg(fd, &msg, 0), 1) << std::strerror(errno);
  ::close(fd);

  // 500 ms is ten pacing intervals, so a notice that was merely put off would also be counted.
  EXPECT_EQ(drainFor(notices, 500ms), 0);
  // A genuine signal still gets through, which shows that the silence came from the uid check and
  // not from a watcher that had stopped.
  ASSERT_TRUE(SignalActivation(env, kSettings).ok());
  EXPECT_TRUE(notices.popFor(2s).has_value());
}

TEST(IpcActivationSignal, BadNamesAndLongPathsFailClearly) {
  testing_support::TempDir tmp;
  // The explicit length of 9 keeps the NUL and the B after it; built from the pointer alone, the
  // view would end after 7 characters.
  const std::string_view nul("Local\\A\0B", 9);
  // The name is checked before any path is built, and that error is returned without the
  // "CreateEventW failed" prefix.
  EXPECT_EQ(StartActivationSignal(runtimeEnv(tmp.path()), nul).error().text(), "invalid argument");
  EXPECT_EQ(SignalActivation(runtimeEnv(tmp.path()), nul).error().text(), "invalid argument");

  // The two folder names and their slashes take 122 bytes, already over the limit of 107 whatever
  // the temporary folder's length, while each name alone is short enough to create.
  const std::string deep = tmp.path() + "/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  ASSERT_TRUE(base::mkdirAll(deep, 0700).ok());
  const std::string sock = deep + "/vellomar/Vellomar.Settings.Activate.sock";
  const std::string cause = "socket path " + sock + " is longer than 107 bytes: file name too long";
  auto started = StartActivationSignal(runtimeEnv(deep), kSettings);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text(), "CreateEventW failed: " + cause);
  EXPECT_TRUE(started.error().hasErrno(ENAMETOOLONG));
  // Both directions build the address through the same helper, so the cause is identical and only
  // the prefix differs.
  EXPECT_EQ(SignalActivation(runtimeEnv(deep), kSettings).error().text(), "OpenEventW failed: " + cause);
}

}  // namespace
}  // namespace vellomar::platform
