// The scan of a desktop folder of 5,000 files (median of 10 runs) beside a
// bare readdir with one stat per entry over the same folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "base/files.h"
#include "desktop/service.h"

namespace {

constexpr int kFiles = 5000;
// Empty until makeFixture has run, which must come before the benchmarks: both of them scan this
// folder.
std::string fixtureDir;

// Non-image names (no thumbnails), a few shortcuts and programs among them,
// every time well in the past so an icon cache would count them settled.
void makeFixture() {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vellomar-bench-XXXXXX";
  // mkdtemp replaces the X's in tmpl itself, so the folder's name can be used only after this
  // call.
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  fixtureDir = tmpl + "/Desktop";
  ::mkdir(fixtureDir.c_str(), 0755);
  const char* extensions[] = {".txt", ".docx", ".pdf", ".zip", ".lnk", ".exe", ".bin", ".md"};
  const struct timespec past[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  for (int i = 0; i < kFiles; ++i) {
    // The eight extensions take turns, so 625 of the 5,000 files are .lnk and 625 are .exe.
    // Nothing is written to them: they stay empty.
    const std::string path = fixtureDir + "/item " + std::to_string(i) + extensions[i % 8];
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    ::close(fd);
    ::utimensat(AT_FDCWD, path.c_str(), past, 0);
  }
}

// Counts the entries whose stat succeeds; readdir also returns "." and "..", so n comes to 5,002
// for the full fixture.
void BM_ReaddirStat(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = ::opendir(fixtureDir.c_str());
    int n = 0;
    while (const struct dirent* e = ::readdir(dir)) {
      struct stat st{};
      if (::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0) ++n;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(n);
  }
}

// The service is made before the timed loop and stopped after it, so the time covers RefreshNow
// alone. Each repetition calls this function anew and so scans with a fresh service.
void BM_Scan(benchmark::State& state) {
  vellomar::desktop::ServiceOptions options;
  vellomar::desktop::ServiceFolders folders;
  folders.userDesktop = fixtureDir;
  options.folders = folders;
  auto service = vellomar::desktop::NewService(std::move(options));
  std::size_t listed = 0;
  for (auto _ : state) {
    const auto result = service->RefreshNow();
    // A result without items counts as 0, which then shows in the "items" counter beside the time.
    listed = result.snapshot.Items ? result.snapshot.Items->size() : 0;
  }
  state.counters["items"] = static_cast<double>(listed);
  (void)service->Stop();
}

// With one iteration, each repetition times a single pass over the folder; only the aggregates of
// the ten, the median among them, are reported.
BENCHMARK(BM_ReaddirStat)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  makeFixture();
  benchmark::AddCustomContext("files", std::to_string(kFiles));
  benchmark::AddCustomContext("icon port", "stand-in (uncached; the shell stand-in extracts no icon)");
  benchmark::AddCustomContext("shortcut port", "stand-in (uncached; the shell stand-in reads no shortcut)");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  // The parent is the folder mkdtemp made, so Desktop goes with it. With ec passed, a failed
  // removal neither throws nor changes the exit status.
  std::filesystem::remove_all(std::filesystem::path(fixtureDir).parent_path(), ec);
  return 0;
}
