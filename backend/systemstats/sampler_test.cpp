/*
 * Checks the procfs and sysfs readers, the percentage arithmetic and the sampler against small
 * fixture trees in a temporary folder. The sampler tests drive a fake clock, so intervals are
 * exact and no test sleeps. A typical test writes counters, takes a sample, changes files and
 * clock, and compares the next sample with numbers worked out by hand. The last test reads the
 * real machine and therefore checks bounds rather than exact values.
 */
#include "systemstats/sampler.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/files.h"
#include "tests/support/tempdir.h"

namespace vellomar::systemstats {
namespace {

using namespace std::chrono_literals;

// A root folder with proc/stat, proc/meminfo and sys/class/net as the
// kernel lays them out.
class FixtureRoot {
 public:
  const std::string& root() const { return dir_.path(); }

  void write(const std::string& rel, const std::string& text) {
    // Plain writes: fixture files need no flush to disk.
    const std::string path = base::joinPath(root(), rel);
    // A failed ASSERT leaves just this helper, not the calling test, which runs on with the
    // failure recorded.
    ASSERT_TRUE(base::mkdirAll(base::dirName(path)).ok()) << rel;
    // The temporary stream is closed at the end of the statement, so the text is on hand for the
    // reader that runs next; truncation makes a second write replace the first.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  void remove(const std::string& rel) { std::remove(base::joinPath(root(), rel).c_str()); }

  // Idle and total as the sampler computes them: busy time goes to user.
  void setCpu(std::uint64_t idle, std::uint64_t total) {
    // The cpu0 and intr lines are there to be ignored: the reader takes the first line alone. With
    // idle 1000 and total 2000 that line has user 1000 and idle 1000.
    write("proc/stat", "cpu  " + std::to_string(total - idle) + " 0 0 " + std::to_string(idle) +
                           " 0 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 12345\n");
  }
  void setMemoryKb(std::uint64_t total, std::uint64_t available) {
    // MemFree and Buffers are decoys; used memory is derived from MemTotal and MemAvailable.
    write("proc/meminfo", "MemTotal:       " + std::to_string(total) + " kB\nMemFree:         1000 kB\nMemAvailable:   " +
                              std::to_string(available) + " kB\nBuffers:          100 kB\n");
  }
  // As sysfs: the entry under sys/class/net is a symlink to the device folder.
  void addInterface(const std::string& name, const std::string& flags, const std::string& oper, int type,
                    std::uint64_t rx, std::uint64_t tx) {
    const std::string dev = "sys/devices/virtual/net/" + name;
    write(dev + "/flags", flags + "\n");
    write(dev + "/operstate", oper + "\n");
    write(dev + "/type", std::to_string(type) + "\n");
    setCounters(name, rx, tx);
    ASSERT_TRUE(base::mkdirAll(base::joinPath(root(), "sys/class/net")).ok());
    // The target is relative to sys/class/net, so ../../devices leads to sys/devices inside the
    // fixture wherever the temporary folder lies.
    ASSERT_EQ(::symlink(("../../devices/virtual/net/" + name).c_str(),
                        base::joinPath(root(), "sys/class/net/" + name).c_str()),
              0);
  }
  // Writes into the device folder behind the link, so it also changes the counters of an interface
  // that was added before.
  void setCounters(const std::string& name, std::uint64_t rx, std::uint64_t tx) {
    const std::string dev = "sys/devices/virtual/net/" + name;
    write(dev + "/statistics/rx_bytes", std::to_string(rx) + "\n");
    write(dev + "/statistics/tx_bytes", std::to_string(tx) + "\n");
  }

  // lo, eth0 up, tun0 (ARPHRD_NONE), a GRE tunnel, a down interface and one
  // with both counters 0: only eth0 counts.
  void standardTree() {
    setCpu(1000, 2000);
    setMemoryKb(16'000'000, 4'000'000);
    // lo fails on both its state and its type, eth1 on both its flags and its state. The other
    // three excluded ones each fail a single test: tun0 and gre1 the type, wlan0 the traffic, so
    // dropping that test from the reader would change the sums.
    addInterface("lo", "0x9", "unknown", 772, 900'000, 900'000);
    addInterface("eth0", "0x1003", "up", 1, 5'000'000, 1'000'000);
    addInterface("tun0", "0x1091", "up", 65534, 70'000, 80'000);
    addInterface("gre1", "0x1091", "up", 778, 70'000, 80'000);
    addInterface("eth1", "0x1002", "down", 1, 30'000, 40'000);
    addInterface("wlan0", "0x1003", "up", 1, 0, 0);
  }

 private:
  testing_support::TempDir dir_;
};

TEST(SystemStatsReaders, CpuTimesFromTheFirstLineOfStat) {
  FixtureRoot f;
  // The first eight numbers add up to 10+20+30+400+50+6+7+8 = 531. Adding the guest values 100 and
  // 200 as well would count that time twice.
  f.write("proc/stat", "cpu  10 20 30 400 50 6 7 8 100 200\ncpu0 1 1 1 1 1 1 1 1 1 1\n");
  auto t = readCPUTimes(f.root());
  ASSERT_TRUE(t.ok()) << t.error().text();
  EXPECT_EQ(t->idle, 450u);   // idle + iowait
  EXPECT_EQ(t->total, 531u);  // guest and guest_nice are already in user and nice

  // A readable file without the cpu line and a missing file must give different messages under the
  // same prefix.
  f.write("proc/stat", "intr 1 2 3\n");
  EXPECT_EQ(readCPUTimes(f.root()).error().text(), "GetSystemTimes: unexpected format of " + f.root() + "/proc/stat");
  f.remove("proc/stat");
  EXPECT_EQ(readCPUTimes(f.root()).error().text(),
            "GetSystemTimes: open " + f.root() + "/proc/stat: no such file or directory");
}

TEST(SystemStatsReaders, MemoryFromMeminfo) {
  FixtureRoot f;
  f.setMemoryKb(8'000'000, 6'000'000);
  auto m = readMemoryStats(f.root());
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->totalBytes, 8'000'000ull * 1024);
  EXPECT_EQ(m->usedBytes, 2'000'000ull * 1024);
  EXPECT_EQ(m->percent, 25);
  // Without MemAvailable there is no used value to compute, so the reading fails instead of
  // reporting 0.
  f.write("proc/meminfo", "MemTotal: 100 kB\n");
  EXPECT_FALSE(readMemoryStats(f.root()).ok());
}

TEST(SystemStatsReaders, OnlyUpAdaptersWithTrafficCount) {
  FixtureRoot f;
  f.standardTree();
  auto n = readNetworkCounters(f.root());
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(n->inBytes, 5'000'000u);
  EXPECT_EQ(n->outBytes, 1'000'000u);

  // 64-bit counters beyond 4 GiB are summed whole.
  f.setCounters("eth0", 10'000'000'000ull, 1);
  EXPECT_EQ(readNetworkCounters(f.root())->inBytes, 10'000'000'000ull);

  // A missing sys/class/net is an error, whereas an existing folder without counted interfaces
  // would give sums of 0.
  FixtureRoot empty;
  EXPECT_FALSE(readNetworkCounters(empty.root()).ok());
}

TEST(SystemStatsReaders, Percentages) {
  // Changes of total and idle with the expected load. {8, 5} is 3 busy of 8, 37.5, rounded up to
  // 38; {8, 3} is 62.5 and gives 63. An idle change above the total ({8, 9}) and no change at all
  // give 0.
  const struct {
    std::uint64_t totalChange, idleChange;
    int percent;
  } cpu[] = {{8, 5, 38}, {8, 3, 63}, {8, 9, 0}, {0, 0, 0}, {8, 0, 100}, {8, 8, 0}};
  for (const auto& c : cpu) {
    EXPECT_EQ(cpuUsagePercent({100, 1000}, {100 + c.idleChange, 1000 + c.totalChange}), c.percent)
        << c.totalChange << "/" << c.idleChange;
  }
  // A counter that went down counts as no change.
  EXPECT_EQ(cpuUsagePercent({100, 1000}, {98, 1008}), 100);
  // The total went down and counts as unchanged, which leaves nothing to divide by, hence 0.
  EXPECT_EQ(cpuUsagePercent({100, 1000}, {104, 990}), 0);

  EXPECT_EQ(memoryPercent(1, 8), 13);  // 12.5
  EXPECT_EQ(memoryPercent(0, 0), 0);
  EXPECT_EQ(memoryPercent(9, 8), 0);
  EXPECT_EQ(memoryPercent(8, 8), 100);
}

TEST(SystemStatsSampler, RatesAcrossReadings) {
  FixtureRoot f;
  f.standardTree();
  // Milliseconds: the trailing 500 must vanish in updatedUnix, which holds whole seconds.
  base::FakeClock clock(1'700'000'000'500);
  Sampler sampler(f.root(), clock);

  const Snapshot first = sampler.Snapshot();
  EXPECT_TRUE(first.ready);
  // Load and rates need two readings, so the first sample reports 0 for them, while memory is
  // complete at once.
  EXPECT_EQ(first.cpuPercent, 0);
  EXPECT_EQ(first.networkDownBytesPerSecond, 0u);
  EXPECT_EQ(first.networkUpBytesPerSecond, 0u);
  EXPECT_EQ(first.memoryTotalBytes, 16'000'000ull * 1024);
  EXPECT_EQ(first.memoryUsedBytes, 12'000'000ull * 1024);
  EXPECT_EQ(first.memoryPercent, 75);
  EXPECT_EQ(first.updatedUnix, 1'700'000'000);

  // Within 1.2 s the same record comes back, whatever the counters do.
  f.setCpu(1005, 2008);
  // Together with the line before: idle grows by 5, total by 8 and received bytes by 2,000,001.
  // The cached answer must not consume these changes, as the second sample measures them.
  f.setCounters("eth0", 7'000'001, 1'000'000);
  clock.advance(500ms);
  EXPECT_EQ(sampler.Snapshot(), first);

  clock.advance(1500ms);  // 2 s after the first reading
  const Snapshot second = sampler.Snapshot();
  EXPECT_EQ(second.cpuPercent, 38);  // 3 busy of 8
  EXPECT_EQ(second.networkDownBytesPerSecond, 1'000'000u);  // 2,000,001 B in 2 s, fraction dropped
  EXPECT_EQ(second.networkUpBytesPerSecond, 0u);
  EXPECT_EQ(second.updatedUnix, 1'700'000'002);

  // eth0 goes away: the received sum went down.
  f.write("sys/devices/virtual/net/eth0/operstate", "down\n");
  // wlan0 now has traffic and replaces eth0 in the sums. Received falls from 7,000,001 to 10,
  // which gives rate 0; sent rises from 1,000,000 to 2,000,000 in 2 s, which gives 500,000.
  f.setCounters("wlan0", 10, 2'000'000);
  clock.advance(2s);
  const Snapshot third = sampler.Snapshot();
  EXPECT_EQ(third.networkDownBytesPerSecond, 0u);
  EXPECT_EQ(third.networkUpBytesPerSecond, 500'000u);
}

TEST(SystemStatsSampler, FailedReadingsCarryOverValues) {
  FixtureRoot f;
  f.standardTree();
  base::FakeClock clock;
  Sampler sampler(f.root(), clock);
  const Snapshot first = sampler.Snapshot();

  f.remove("proc/meminfo");
  clock.advance(2s);
  const Snapshot noMemory = sampler.Snapshot();
  // Processor and network still work, so the record stays ready and the memory failure does not
  // show in error.
  EXPECT_TRUE(noMemory.ready);
  EXPECT_EQ(noMemory.error, "");
  EXPECT_EQ(noMemory.memoryUsedBytes, first.memoryUsedBytes);
  EXPECT_EQ(noMemory.memoryTotalBytes, first.memoryTotalBytes);
  EXPECT_EQ(noMemory.memoryPercent, first.memoryPercent);

  f.remove("proc/stat");
  // The whole folder is moved away because an empty one would still read successfully, with sums
  // of 0.
  ASSERT_EQ(::rename(base::joinPath(f.root(), "sys/class/net").c_str(), base::joinPath(f.root(), "sys/gone").c_str()),
            0);
  clock.advance(2s);
  const Snapshot none = sampler.Snapshot();
  EXPECT_FALSE(none.ready);
  // With three failures the processor's message is the one reported.
  EXPECT_EQ(none.error, "GetSystemTimes: open " + f.root() + "/proc/stat: no such file or directory");
  EXPECT_EQ(none.memoryTotalBytes, first.memoryTotalBytes);
  // Pins key order and compact form. The memory values come from the first sample: 12,000,000 kB
  // times 1024 is 12,288,000,000 bytes.
  EXPECT_EQ(base::json::encode(toJson(none), -1),
            R"({"ready":false,"cpuPercent":0,"memoryUsedBytes":12288000000,"memoryTotalBytes":16384000000,)"
            R"("memoryPercent":75,"networkDownBytesPerSecond":0,"networkUpBytesPerSecond":0,)"
            R"("updatedUnix":1700000004,"error":"GetSystemTimes: open )" +
                f.root() + R"(/proc/stat: no such file or directory"})");

  // The failed sample still counts as a sample: within 1.2 s it is served again.
  clock.advance(100ms);
  EXPECT_EQ(sampler.Snapshot(), none);
  EXPECT_EQ(base::json::encode(toJson(first), -1).find("error"), std::string::npos);
}

TEST(SystemStatsSampler, LiveReading) {
  base::FakeClock clock;
  Sampler sampler("/", clock);
  const Snapshot first = sampler.Snapshot();
  ASSERT_TRUE(first.ready) << first.error;
  EXPECT_GT(first.memoryTotalBytes, 0u);
  EXPECT_LE(first.memoryUsedBytes, first.memoryTotalBytes);
  // Exactly the length of the reuse window, which is already old enough for a new measurement.
  clock.advance(1200ms);
  const Snapshot second = sampler.Snapshot();
  EXPECT_TRUE(second.ready);
  EXPECT_EQ(second.updatedUnix, first.updatedUnix + 1);  // measured anew
  EXPECT_LE(second.cpuPercent, 100);
}

}  // namespace
}  // namespace vellomar::systemstats
