// One installer download as the program makes it (streamed to the update
// folder, SHA-256, progress events, renamed into place), timed.
// Usage: updates_download_bench <url> <sha256> <size> <folder>
// Prints the milliseconds and the number of progress events.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/clock.h"
#include "base/text.h"
#include "httpclient/client.h"
#include "updates/download.h"

int main(int argc, char** argv) {
  using namespace vellomar;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <url> <sha256> <size> <folder>\n", argv[0]);
    return 2;
  }
  httpclient::ClientOptions options;
  options.timeout = updates::kDownloadTimeout;
  options.noProxy = "127.0.0.1";
  httpclient::CurlClient client(options);
  int events = 0;
  updates::DownloadContext ctx;
  ctx.client = &client;
  ctx.folder = argv[4];
  ctx.protocols = "http";
  ctx.userAgent = "Vellomar/bench";
  ctx.clock = &base::systemClock();
  ctx.emit = [&events](const updates::DownloadProgress&) { ++events; };
  const auto start = std::chrono::steady_clock::now();
  auto r = updates::downloadInstaller(ctx, {argv[1], argv[2], base::parseInt64(argv[3])}, "bench.deb", "bench");
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!r) {
    std::fprintf(stderr, "download failed: %s\n", r.error().text().c_str());
    return 1;
  }
  std::printf("%lld %d\n", static_cast<long long>(ms.count()), events);
  return 0;
}
