// The kernel-object stand-ins across real processes: children are this test
// binary started in a role.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/text.h"
#include "platform/activation_signal.h"
#include "platform/ipc_test_support.h"
#include "platform/kernel_names.h"
#include "platform/shared_state.h"
#include "platform/shared_state_codec.h"
#include "platform/single_instance.h"
#include "tests/support/child_process.h"
#include "tests/support/tempdir.h"

namespace vellomar::platform {
namespace {

using ipc_test::exists;
using ipc_test::runtimeEnv;
using ipc_test::waitUntil;
using testing_support::spawnSelf;
using namespace std::chrono_literals;

// The stem after "Local\" names the file: under a test's root, kBlock becomes
// "vellomar/Vellomar.Panel.Request.block". Each test has its own temporary root, so the same names
// do not collide between tests.
constexpr const char* kMutex = "Local\\Vellomar.Shell.Singleton";
constexpr const char* kEvent = "Local\\Vellomar.Shell.Activate";
constexpr const char* kBlock = "Local\\Vellomar.Panel.Request";

[[noreturn]] void sleepForever() {
  // pause returns after a handled signal, hence the loop.
  for (;;) ::pause();
}

// The environment of a child whose runtime folder is "<root>/vellomar".
std::map<std::string, std::string> childEnv(const std::string& root) {
  // Matches runtimeEnv over the same root in the parent, so both processes meet on the same files.
  return {{"XDG_RUNTIME_DIR", root}, {"HOME", root}};
}

// Creates the file by which a child tells the parent, polling with waitUntil, that it is ready. It
// has to come after the resource is taken.
bool mark(const std::string& path) { return base::writeFileAtomic(path, "1", 0600).ok(); }

// Stress payloads check themselves: the counter fixes the length and the
// character of the pad, so mixed bytes, a stale tail or a wrong length show.
std::size_t padLength(std::int64_t n) { return 1 + static_cast<std::size_t>(n * 7919 % 4000); }
char padChar(std::int64_t n) { return static_cast<char>('a' + n % 26); }

std::string stressPayload(std::int64_t n) {
  // Neighbouring counters differ in length and letter: 1 gives 3920 times 'b', 2 gives 3839 times
  // 'c'.
  return "{\"n\":" + base::formatInt(n) + ",\"pad\":\"" + std::string(padLength(n), padChar(n)) + "\"}";
}

// The counter of a well-formed payload, or -1.
std::int64_t checkStressPayload(const std::string& p) {
  const std::string head = "{\"n\":";
  if (p.rfind(head, 0) != 0) return -1;
  const auto comma = p.find(',', head.size());
  if (comma == std::string::npos) return -1;
  const auto n = base::parseInt64Strict(std::string_view(p).substr(head.size(), comma - head.size()));
  // Negative counters are refused, which keeps -1 free to mean a bad payload.
  if (!n || *n < 0) return -1;
  // Rebuilding the payload from its counter and comparing the whole text covers the pad, its
  // length and the closing characters in one step.
  return p == stressPayload(*n) ? *n : -1;
}

// Takes the root and the marker path. The guard lives in r, and since sleepForever does not
// return, r is not destroyed: the mutex is held until the process is killed.
VELLOMAR_CHILD_ROLE(hold_mutex, args) {
  auto r = AcquireSingleInstance(runtimeEnv(args.at(0)), kMutex);
  if (!r.ok() || !r->acquired || !mark(args.at(1))) return 2;
  sleepForever();
}

// Roles started with childEnv use the process's own runtime folder.
VELLOMAR_CHILD_ROLE(probe_mutex, args) {
  (void)args;
  auto r = AcquireSingleInstance(kMutex);
  if (!r.ok()) return 2;
  // 0 means the mutex was free, 1 that another process holds it and 2 that the attempt itself
  // failed.
  return r->acquired ? 0 : 1;
}

// Like hold_mutex, ends by being killed, so the signal's own clean-up does not run and its socket
// file stays.
VELLOMAR_CHILD_ROLE(watch_forever, args) {
  auto s = StartActivationSignal(runtimeEnv(args.at(0)), kEvent);
  if (!s.ok() || !mark(args.at(1))) return 2;
  sleepForever();
}

VELLOMAR_CHILD_ROLE(watch_once, args) {
  auto s = StartActivationSignal(runtimeEnv(args.at(0)), kEvent);
  if (!s.ok() || !mark(args.at(1))) return 2;
  // The limit turns a lost notice into exit code 1 instead of a hanging test.
  const bool got = (*s)->Events().popFor(5s).has_value();
  return got && (*s)->Close().ok() ? 0 : 1;
}

// Signals without an explicit environment, so the parent has to start this role with childEnv.
VELLOMAR_CHILD_ROLE(signal_times, args) {
  const std::int64_t n = base::parseInt64(args.at(0));
  for (std::int64_t i = 0; i < n; ++i) {
    if (!SignalActivation(kEvent).ok()) return 1;
  }
  return 0;
}

VELLOMAR_CHILD_ROLE(write_block, args) {
  return WriteSharedState(kBlock, args.at(0)).ok() ? 0 : 1;
}

// Takes the root and a duration in milliseconds. The counter rises by one with each write, which
// is what lets stress_reader notice a payload older than the last one.
VELLOMAR_CHILD_ROLE(stress_writer, args) {
  SharedStateStore store(runtimeEnv(args.at(0)));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(base::parseInt64(args.at(1)));
  for (std::int64_t n = 0; std::chrono::steady_clock::now() < until; ++n) {
    if (!store.WriteSharedState(kBlock, stressPayload(n)).ok()) return 1;
    // Paced, so that readers find stable windows between writes.
    std::this_thread::sleep_for(50us);
  }
  return 0;
}

// Writes count payloads, the writer's own counters first + 2 i.
VELLOMAR_CHILD_ROLE(count_writer, args) {
  SharedStateStore store(runtimeEnv(args.at(0)));
  const std::int64_t first = base::parseInt64(args.at(1));
  const std::int64_t count = base::parseInt64(args.at(2));
  for (std::int64_t i = 0; i < count; ++i) {
    // The step of 2 keeps two writers apart: starting at 0 and 1 they write even and odd counters,
    // so the final payload tells whose write came last.
    if (!store.WriteSharedState(kBlock, stressPayload(first + 2 * i)).ok()) return 1;
  }
  return 0;
}

// Exit codes: 0 clean, 3 a payload that fails its own check or goes back
// in time, 4 any other read error. Counts go to the result file.
VELLOMAR_CHILD_ROLE(stress_reader, args) {
  SharedStateStore store(runtimeEnv(args.at(0)));
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(base::parseInt64(args.at(1)));
  // last starts below any valid counter, so payload 0 counts as distinct too.
  std::int64_t good = 0, inProgress = 0, distinct = 0, last = -1;
  int code = 0;
  std::string detail;
  while (code == 0 && std::chrono::steady_clock::now() < until) {
    auto r = store.ReadSharedState(kBlock);
    if (!r.ok()) {
      // A reader may meet a write half done; that is counted and retried, while any other error
      // sets code 4 and ends the loop.
      if (r.error().text() == "shared state write in progress") {
        ++inProgress;
      } else {
        code = 4;
        detail = r.error().text();
      }
      continue;
    }
    const std::int64_t n = checkStressPayload(*r);
    // Equal counters are fine, since the reader can be faster than the writer.
    if (n < 0 || n < last) {
      code = 3;
      detail = "bad payload of " + base::formatInt(static_cast<std::int64_t>(r->size())) + " bytes after " +
               base::formatInt(last);
      break;
    }
    if (n != last) ++distinct;
    last = n;
    ++good;
  }
  // detail comes last because it may hold spaces; the test reads the counts in front of it by
  // position.
  const std::string result = base::formatInt(good) + " " + base::formatInt(inProgress) + " " +
                             base::formatInt(distinct) + " " + detail;
  if (!base::writeFileAtomic(args.at(2), result, 0600).ok()) return 5;
  return code;
}

TEST(IpcMultiproc, MutexOfAKilledHolderIsFreed) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  const std::string marker = tmp.path() + "/held";
  auto holder = spawnSelf("hold_mutex", {tmp.path(), marker});
  ASSERT_TRUE(waitUntil([&] { return exists(marker); })) << "the child took the mutex";

  auto refused = AcquireSingleInstance(env, kMutex);
  ASSERT_TRUE(refused.ok()) << refused.error().text();
  EXPECT_FALSE(refused->acquired);
  EXPECT_EQ(refused->guard, nullptr);

  // SIGKILL leaves the child no chance to release anything, so the mutex has to come free through
  // the process's death alone.
  holder.kill(SIGKILL);
  // A child ended by a signal reports 128 plus its number, here 137. Waiting first makes sure it
  // is gone before the next attempt.
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  auto taken = AcquireSingleInstance(env, kMutex);
  ASSERT_TRUE(taken.ok()) << taken.error().text();
  EXPECT_TRUE(taken->acquired);

  // Now the parent holds it: another process is refused until it lets go.
  EXPECT_EQ(spawnSelf("probe_mutex", {}, childEnv(tmp.path())).wait(), 1);
  ASSERT_TRUE(taken->guard->Release().ok());
  EXPECT_EQ(spawnSelf("probe_mutex", {}, childEnv(tmp.path())).wait(), 0);
}

TEST(IpcMultiproc, SignalReachesAWatcherInAnotherProcess) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  const std::string marker = tmp.path() + "/watching";
  auto watcher = spawnSelf("watch_once", {tmp.path(), marker});
  // Without this wait the signal could arrive before the watcher listens and fail, as the next
  // test shows.
  ASSERT_TRUE(waitUntil([&] { return exists(marker); }));
  ASSERT_TRUE(SignalActivation(env, kEvent).ok());
  EXPECT_EQ(watcher.wait(), 0) << "the child saw the notice";
}

TEST(IpcMultiproc, SignallingAnAbsentWatcherFailsToOpen) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  // No watcher has run under this root yet, so there is no socket file: the error differs from the
  // refused connection of a dead watcher below.
  auto never = SignalActivation(env, kEvent);
  ASSERT_FALSE(never.ok());
  EXPECT_EQ(never.error().text(), "OpenEventW failed: no such file or directory");

  const std::string marker = tmp.path() + "/watching";
  auto watcher = spawnSelf("watch_forever", {tmp.path(), marker});
  ASSERT_TRUE(waitUntil([&] { return exists(marker); }));
  ASSERT_TRUE(SignalActivation(env, kEvent).ok());
  watcher.kill(SIGKILL);
  EXPECT_EQ(watcher.wait(), 128 + SIGKILL);

  // Its socket file is left behind with nobody bound to it.
  EXPECT_TRUE(exists(*kernelObjectPath(env, kEvent, kSocketSuffix)));
  auto gone = SignalActivation(env, kEvent);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().text(), "OpenEventW failed: connection refused");
  EXPECT_TRUE(gone.error().hasErrno(ECONNREFUSED));

  // The next owner replaces the stale socket.
  auto next = StartActivationSignal(env, kEvent);
  ASSERT_TRUE(next.ok()) << next.error().text();
  ASSERT_TRUE(SignalActivation(env, kEvent).ok());
  EXPECT_TRUE((*next)->Events().popFor(2s).has_value());
}

TEST(IpcMultiproc, QuickSignalsFromAnotherProcessCoalesce) {
  testing_support::TempDir tmp;
  const auto env = runtimeEnv(tmp.path());
  auto signal = StartActivationSignal(env, kEvent);
  ASSERT_TRUE(signal.ok());
  auto notices = (*signal)->Events();

  ASSERT_EQ(spawnSelf("signal_times", {"3"}, childEnv(tmp.path())).wait(), 0);
  int n = 0;
  const auto deadline = std::chrono::steady_clock::now() + 600ms;
  // Runs the full 600 ms instead of stopping at the first notice, so that surplus ones would be
  // counted. Three signals may merge, hence 1 to 3.
  while (std::chrono::steady_clock::now() < deadline) {
    if (notices.popFor(10ms)) ++n;
  }
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 3);

  // Nobody receives: however many arrive, at most 4 wait.
  ASSERT_EQ(spawnSelf("signal_times", {"10"}, childEnv(tmp.path())).wait(), 0);
  // Leaves the signals time to arrive in the queue, which nothing empties now.
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(notices.pending(), 1u);
  EXPECT_LE(notices.pending(), kActivationQueueCapacity);
}

TEST(IpcMultiproc, BlockWithABadChecksumIsRejected) {
  testing_support::TempDir tmp;
  SharedStateStore store(runtimeEnv(tmp.path()));
  ASSERT_EQ(spawnSelf("write_block", {R"({"action":"toggle"})"}, childEnv(tmp.path())).wait(), 0);
  EXPECT_EQ(*store.ReadSharedState(kBlock), R"({"action":"toggle"})");

  const std::string file = *kernelObjectPath(runtimeEnv(tmp.path()), kBlock, kBlockSuffix);
  const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const char flipped = 'T';  // 't' of "toggle" in another case
  // Byte 11 of {"action":"toggle"} is the 't' after the opening quote. Writing to the file
  // directly, past the store, leaves the header as it was, and the length still fits, so the
  // checksum is what has to catch the change.
  ASSERT_EQ(::pwrite(fd, &flipped, 1, static_cast<off_t>(kSharedStateHeaderSize + 11)), 1);
  ::close(fd);
  auto bad = store.ReadSharedState(kBlock);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "shared state checksum mismatch");

  // The next whole write mends it.
  ASSERT_EQ(spawnSelf("write_block", {R"({"action":"hide"})"}, childEnv(tmp.path())).wait(), 0);
  EXPECT_EQ(*store.ReadSharedState(kBlock), R"({"action":"hide"})");
}

TEST(IpcMultiproc, ReaderNeverSeesATornBlock) {
  testing_support::TempDir tmp;
  const std::string result = tmp.path() + "/reader-result";
  // The writer gets 2600 ms against the reader's 2000, so that writes go on for as long as the
  // reader reads.
  auto writer = spawnSelf("stress_writer", {tmp.path(), "2600"});
  const std::string file = *kernelObjectPath(runtimeEnv(tmp.path()), kBlock, kBlockSuffix);
  // The reader starts once the block exists, so it does not begin on a missing one.
  ASSERT_TRUE(waitUntil([&] { return exists(file); }));
  auto reader = spawnSelf("stress_reader", {tmp.path(), "2000", result});
  const int readerCode = reader.wait();
  const int writerCode = writer.wait();
  auto text = base::readFile(result);
  // Checked before the exit codes, because the text holds the reader's detail for their failure
  // messages.
  ASSERT_TRUE(text.ok()) << "reader exit " << readerCode;
  EXPECT_EQ(readerCode, 0) << *text;
  EXPECT_EQ(writerCode, 0);
  const auto fields = base::split(*text, ' ');
  ASSERT_GE(fields.size(), 3u);
  const std::int64_t good = base::parseInt64(fields[0]);
  const std::int64_t distinct = base::parseInt64(fields[2]);
  // Too few good reads would mean the check passed on "write in progress" alone.
  EXPECT_GE(good, 1000) << *text;
  // Many good reads of one unchanged payload would prove little, so different counters are
  // required as well.
  EXPECT_GE(distinct, 100) << *text;
}

TEST(IpcMultiproc, TwoWritersNeverLeaveABlockUnreadable) {
  // Without a lock between the writers' processes, two writes at once mix
  // their bytes and the block fails its checksum until the next write.
  testing_support::TempDir tmp;
  SharedStateStore reader(runtimeEnv(tmp.path()));
  // Gives the reads below a valid block before either writer has started.
  ASSERT_TRUE(reader.WriteSharedState(kBlock, stressPayload(0)).ok());
  auto even = spawnSelf("count_writer", {tmp.path(), "0", "10000"});
  auto odd = spawnSelf("count_writer", {tmp.path(), "1", "10000"});
  std::atomic<bool> done{false};
  int codes[2] = {-1, -1};
  // wait blocks, so it runs on its own thread while this one keeps reading. done is set after both
  // exit codes are stored, and they are read after the join.
  std::thread waiter([&] {
    codes[0] = even.wait();
    codes[1] = odd.wait();
    done = true;
  });
  std::int64_t good = 0;
  std::string firstBad;
  do {
    auto r = reader.ReadSharedState(kBlock);
    if (r.ok()) {
      // Unlike in stress_reader, a falling counter is no error here, as the two writers progress
      // independently.
      if (checkStressPayload(*r) < 0 && firstBad.empty()) {
        firstBad = "payload of " + base::formatInt(static_cast<std::int64_t>(r->size())) + " bytes";
      }
      ++good;
    } else if (r.error().text() != "shared state write in progress" && firstBad.empty()) {
      firstBad = r.error().text();
    }
  } while (!done.load());
  waiter.join();
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(firstBad, "");
  EXPECT_GT(good, 0);
  // With both writers gone, "write in progress" is no longer an acceptable answer.
  auto last = reader.ReadSharedState(kBlock);
  ASSERT_TRUE(last.ok()) << last.error().text();
  const std::int64_t n = checkStressPayload(*last);
  // The last counters are 0 + 2 * 9999 and 1 + 2 * 9999; either writer may finish last.
  EXPECT_TRUE(n == 19998 || n == 19999) << n;
}

}  // namespace
}  // namespace vellomar::platform
