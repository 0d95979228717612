// procfs and sysfs readers of the sampler. Files there report a size of 0
// or 4096 whatever they hold, so each is read to its end (base::readFile).

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "systemstats/sampler.h"

namespace vellomar::systemstats {

namespace {

std::optional<std::uint64_t> parseUnsigned(std::string_view s, int base = 10) {
  s = base::trimView(s);
  if (base == 16 && (base::startsWith(s, "0x") || base::startsWith(s, "0X"))) s.remove_prefix(2);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

std::string_view firstLine(std::string_view text) { return text.substr(0, text.find('\n')); }

int roundedPercent(std::uint64_t part, std::uint64_t whole) {
  const long v = std::lround(static_cast<double>(part) / static_cast<double>(whole) * 100.0);  // halves away from zero
  return static_cast<int>(std::clamp(v, 0L, 100L));
}

// Interface types that the counted sum leaves out, as the Windows table's
// software-loopback (24) and tunnel (131) types.
bool isLoopbackOrTunnel(std::uint64_t arphrd) {
  switch (arphrd) {
    case 772:    // ARPHRD_LOOPBACK
    case 768:    // ARPHRD_TUNNEL
    case 769:    // ARPHRD_TUNNEL6
    case 776:    // ARPHRD_SIT
    case 778:    // ARPHRD_IPGRE
    case 823:    // ARPHRD_IP6GRE
    case 65534:  // ARPHRD_NONE: tun devices, WireGuard
      return true;
    default:
      return false;
  }
}

std::optional<std::string> readValue(const std::string& dir, const char* name) {
  auto data = base::readFile(base::joinPath(dir, name));
  if (!data.ok()) return std::nullopt;
  return base::trim(*data);
}

}  // namespace

base::Result<CpuTimes> readCPUTimes(const std::string& root) {
  const std::string path = base::joinPath(root, "proc/stat");
  auto data = base::readFile(path);
  if (!data.ok()) return base::Error::wrap("GetSystemTimes: %w", data.error());
  // "cpu  user nice system idle iowait irq softirq steal guest guest_nice";
  // guest time is already inside user and nice.
  const auto f = fields(firstLine(*data));
  if (f.size() < 5 || f[0] != "cpu") {
    return base::Error::wrap("GetSystemTimes: %w", base::Error("unexpected format of " + path));
  }
  std::uint64_t v[8] = {};
  for (std::size_t i = 1; i < f.size() && i <= 8; ++i) {
    auto n = parseUnsigned(f[i]);
    if (!n) return base::Error::wrap("GetSystemTimes: %w", base::Error("unexpected format of " + path));
    v[i - 1] = *n;
  }
  CpuTimes t;
  t.idle = v[3] + v[4];
  for (std::uint64_t x : v) t.total += x;
  return t;
}

base::Result<MemoryStats> readMemoryStats(const std::string& root) {
  const std::string path = base::joinPath(root, "proc/meminfo");
  auto data = base::readFile(path);
  if (!data.ok()) return base::Error::wrap("GlobalMemoryStatusEx: %w", data.error());
  std::optional<std::uint64_t> totalKb, availableKb;
  for (const std::string& line : base::split(*data, '\n')) {
    const auto f = fields(line);
    if (f.size() < 2) continue;
    if (f[0] == "MemTotal:") totalKb = parseUnsigned(f[1]);
    if (f[0] == "MemAvailable:") availableKb = parseUnsigned(f[1]);
  }
  if (!totalKb || !availableKb) {
    return base::Error::wrap("GlobalMemoryStatusEx: %w", base::Error("unexpected format of " + path));
  }
  MemoryStats m;
  m.totalBytes = *totalKb * 1024;
  const std::uint64_t available = *availableKb * 1024;
  m.usedBytes = m.totalBytes >= available ? m.totalBytes - available : 0;
  m.percent = memoryPercent(m.usedBytes, m.totalBytes);
  return m;
}

// The interface filter, in Linux terms. An interface counts when it is
// administratively up (IFF_UP, 0x1, in `flags`), its operational state is
// "up" (the table's connected/operational), it is neither a loopback nor a
// tunnel by its ARPHRD `type` (see isLoopbackOrTunnel), and one of its byte
// counters is not 0. Drivers that do not track a carrier report the state
// "unknown" (lo does: type 772, flags 0x9; a cabled eth0 reports type 1,
// flags 0x1003, "up"), so such devices are not counted. Bridges, veth pairs
// and other virtual Ethernet devices report type 1 and "up" and count like
// adapters: the mapping onto the Windows table is approximate. The counters
// are 64-bit here, so the sums do not wrap at 4 GiB.
base::Result<NetworkCounters> readNetworkCounters(const std::string& root) {
  const std::string dir = base::joinPath(root, "sys/class/net");
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) {
    return base::Error::wrap("GetIfTable: %w", base::Error::wrap("open " + dir + ": %w", base::Error::fromErrno(ec.value())));
  }
  NetworkCounters sum;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    // Entries are symlinks into /sys/devices; the reads below follow them.
    const std::string ifDir = it->path().string();
    const auto flags = readValue(ifDir, "flags");
    const auto oper = readValue(ifDir, "operstate");
    const auto type = readValue(ifDir, "type");
    if (!flags || !oper || !type) continue;
    const auto flagBits = parseUnsigned(*flags, 16);
    const auto arphrd = parseUnsigned(*type);
    if (!flagBits || !arphrd || (*flagBits & 0x1) == 0 || *oper != "up" || isLoopbackOrTunnel(*arphrd)) continue;
    const auto rx = readValue(ifDir, "statistics/rx_bytes");
    const auto tx = readValue(ifDir, "statistics/tx_bytes");
    const std::uint64_t in = rx ? parseUnsigned(*rx).value_or(0) : 0;
    const std::uint64_t out = tx ? parseUnsigned(*tx).value_or(0) : 0;
    if (in == 0 && out == 0) continue;
    sum.inBytes += in;
    sum.outBytes += out;
  }
  if (ec) {
    return base::Error::wrap("GetIfTable: %w", base::Error::wrap("read " + dir + ": %w", base::Error::fromErrno(ec.value())));
  }
  return sum;
}

int cpuUsagePercent(const CpuTimes& previous, const CpuTimes& current) {
  // A counter that went down counts as no change (iowait, part of idle,
  // can decrease on Linux).
  const std::uint64_t total = current.total >= previous.total ? current.total - previous.total : 0;
  const std::uint64_t idle = current.idle >= previous.idle ? current.idle - previous.idle : 0;
  if (total == 0 || idle > total) return 0;
  return roundedPercent(total - idle, total);
}

int memoryPercent(std::uint64_t used, std::uint64_t total) {
  if (total == 0 || used > total) return 0;
  return roundedPercent(used, total);
}

}  // namespace vellomar::systemstats
