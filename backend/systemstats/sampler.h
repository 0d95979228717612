// The system monitor: processor load, physical memory use and network
// throughput of the whole machine, read from procfs and sysfs.
//
// Load and throughput are rates, so the sampler keeps the previous counter
// readings; a reading younger than 1.2 seconds is served again instead of
// being measured anew.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "base/result.h"

namespace vellomar::systemstats {

struct Snapshot {
  bool ready = false;  // false only when all three measurements failed
  int cpuPercent = 0;
  std::uint64_t memoryUsedBytes = 0;
  std::uint64_t memoryTotalBytes = 0;
  int memoryPercent = 0;
  std::uint64_t networkDownBytesPerSecond = 0;
  std::uint64_t networkUpBytesPerSecond = 0;
  std::int64_t updatedUnix = 0;  // Unix seconds
  std::string error;             // only together with ready false

  bool operator==(const Snapshot&) const = default;
};

// Every key in this order; "error" only when not empty.
base::json::Ordered toJson(const Snapshot& s);

// Processor time counters: idle and total, in the kernel's clock ticks.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
};

struct MemoryStats {
  std::uint64_t usedBytes = 0;
  std::uint64_t totalBytes = 0;
  int percent = 0;
};

// Received and sent bytes summed over the counted interfaces.
struct NetworkCounters {
  std::uint64_t inBytes = 0;
  std::uint64_t outBytes = 0;
};

class Sampler {
 public:
  // root: the folder under which proc/ and sys/ are read ("/" for the
  // machine itself; tests give fixture trees).
  explicit Sampler(std::string root = "/", base::Clock& clock = base::systemClock());

  systemstats::Snapshot Snapshot();

 private:
  std::mutex mu_;
  const std::string root_;
  base::Clock& clock_;
  CpuTimes lastCPU_;
  bool hasCPU_ = false;
  NetworkCounters lastNet_;
  base::TimePoint lastNetAt_{};
  bool hasNet_ = false;
  systemstats::Snapshot last_;
  std::optional<base::TimePoint> lastSample_;
};

std::unique_ptr<Sampler> NewSampler();

// The readers behind a sample, each under the given root.
base::Result<CpuTimes> readCPUTimes(const std::string& root);
base::Result<MemoryStats> readMemoryStats(const std::string& root);
base::Result<NetworkCounters> readNetworkCounters(const std::string& root);

// Busy share of the change between two readings, 0 to 100.
int cpuUsagePercent(const CpuTimes& previous, const CpuTimes& current);
// used / total in percent, 0 to 100; 0 when total is 0 or used exceeds it.
int memoryPercent(std::uint64_t used, std::uint64_t total);

}  // namespace vellomar::systemstats
