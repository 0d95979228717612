// Makes the thumbnail of every file named on the command line, one after
// another in this process, into the folder given first; prints the seconds.
#include <chrono>
#include <cstdio>
#include <string>

#include "base/files.h"
#include "thumbnails/thumbnail_files.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: thumbnail_bench OUTDIR IMAGE...\n", stderr);
    return 2;
  }
  const std::string out = argv[1];
  const auto start = std::chrono::steady_clock::now();
  int failed = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string dest = vellomar::base::joinPath(out, std::to_string(i) + ".jpg");
    auto made = vellomar::thumbnails::generateThumbnail(argv[i], dest);
    if (!made) {
      std::fprintf(stderr, "%s: %s\n", argv[i], made.error().text().c_str());
      ++failed;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.3f\n", seconds);
  return failed == 0 ? 0 : 1;
}
