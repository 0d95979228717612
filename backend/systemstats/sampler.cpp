/*
 * Turns the results of the three readers into one record, deriving load and throughput from the
 * difference to the counters kept from an earlier call. Snapshot holds the mutex from the age
 * check to the storing of the new record, so callers that arrive together do not split one
 * interval into tiny ones. Processor, memory and network are measured independently, and a part
 * that fails repeats its value from the last record.
 */
#include "systemstats/sampler.h"

#include <chrono>

namespace vellomar::systemstats {

namespace {

constexpr auto kReuseWindow = std::chrono::milliseconds(1200);

}  // namespace

Sampler::Sampler(std::string root, base::Clock& clock) : root_(std::move(root)), clock_(clock) {}

std::unique_ptr<Sampler> NewSampler() { return std::make_unique<Sampler>(); }

systemstats::Snapshot Sampler::Snapshot() {
  std::lock_guard<std::mutex> lock(mu_);
  const base::TimePoint now = clock_.now();
  if (lastSample_ && now - *lastSample_ < kReuseWindow) return last_;

  systemstats::Snapshot s;
  s.ready = true;
  s.updatedUnix = clock_.unixMillis() / 1000;

  auto cpu = readCPUTimes(root_);
  if (!cpu.ok()) {
    // lastCPU_ stays untouched here, so the next good reading yields the load over the whole gap.
    s.cpuPercent = last_.cpuPercent;
  } else {
    if (hasCPU_) {
      s.cpuPercent = cpuUsagePercent(lastCPU_, *cpu);
    } else {
      s.cpuPercent = last_.ready ? last_.cpuPercent : 0;
    }
    lastCPU_ = *cpu;
    hasCPU_ = true;
  }

  auto memory = readMemoryStats(root_);
  if (!memory.ok()) {
    s.memoryUsedBytes = last_.memoryUsedBytes;
    s.memoryTotalBytes = last_.memoryTotalBytes;
    s.memoryPercent = last_.memoryPercent;
  } else {
    s.memoryUsedBytes = memory->usedBytes;
    s.memoryTotalBytes = memory->totalBytes;
    s.memoryPercent = memory->percent;
  }

  auto net = readNetworkCounters(root_);
  if (!net.ok()) {
    s.networkDownBytesPerSecond = last_.networkDownBytesPerSecond;
    s.networkUpBytesPerSecond = last_.networkUpBytesPerSecond;
  } else {
    if (hasNet_) {
      // The divisor is the real time since the last good network reading, not the reuse window:
      // 3,000 bytes in 1.5 s give 2,000 per second.
      const double seconds = std::chrono::duration<double>(now - lastNetAt_).count();
      if (seconds > 0) {
        const auto rate = [seconds](std::uint64_t before, std::uint64_t after) -> std::uint64_t {
          if (after < before) return 0;  // an interface went away
          return static_cast<std::uint64_t>(static_cast<double>(after - before) / seconds);
        };
        s.networkDownBytesPerSecond = rate(lastNet_.inBytes, net->inBytes);
        s.networkUpBytesPerSecond = rate(lastNet_.outBytes, net->outBytes);
      }
    } else if (last_.ready) {
      s.networkDownBytesPerSecond = last_.networkDownBytesPerSecond;
      s.networkUpBytesPerSecond = last_.networkUpBytesPerSecond;
    }
    lastNet_ = *net;
    lastNetAt_ = now;
    hasNet_ = true;
  }

  // One working reader keeps the record ready, and its error text then stays empty.
  if (!cpu.ok() && !memory.ok() && !net.ok()) {
    s.ready = false;
    s.error = cpu.error().text();
  }
  last_ = s;
  // Set after failures too, so a broken source is not read again within the window.
  lastSample_ = now;
  return s;
}

base::json::Ordered toJson(const Snapshot& s) {
  base::json::Ordered j = base::json::Ordered::object();
  j["ready"] = s.ready;
  j["cpuPercent"] = s.cpuPercent;
  j["memoryUsedBytes"] = s.memoryUsedBytes;
  j["memoryTotalBytes"] = s.memoryTotalBytes;
  j["memoryPercent"] = s.memoryPercent;
  j["networkDownBytesPerSecond"] = s.networkDownBytesPerSecond;
  j["networkUpBytesPerSecond"] = s.networkUpBytesPerSecond;
  j["updatedUnix"] = s.updatedUnix;
  if (!s.error.empty()) j["error"] = s.error;
  return j;
}

}  // namespace vellomar::systemstats
