/*
 * Reads a regular file into a string through one descriptor, checking type and size on the opened
 * file rather than on the path. The size from fstat is only a first guess: the loop reads to end
 * of file and checks the cap again on what actually arrived.
 */
#include "base/capped_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/text.h"

namespace vellomar::base {

base::Result<std::string> readCappedRegularFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return base::Error::fromErrno(errno);
  // Closes the descriptor on each return below, errors included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return base::Error::fromErrno(errno);
  if (!S_ISREG(st.st_mode)) return base::Error("not a regular file");
  if (st.st_size < 0 || static_cast<std::size_t>(st.st_size) > maxBytes) {
    return base::Error("file is larger than " + base::formatInt(static_cast<std::int64_t>(maxBytes)) + " bytes");
  }
  std::string out;
  // One byte more than expected, so a file that grew since fstat is noticed.
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  while (true) {
    // With a cap of 15 and a file first seen as 10 bytes, the buffer goes from 11 to min(22, 16) =
    // 16. Filling all 16 ends the loop, and 16 > 15 is then refused.
    if (got == out.size()) {
      if (out.size() > maxBytes) break;
      out.resize(std::min(out.size() * 2, maxBytes + 1));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::fromErrno(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) {
    return base::Error("file is larger than " + base::formatInt(static_cast<std::int64_t>(maxBytes)) + " bytes");
  }
  out.resize(got);
  return out;
}

}  // namespace vellomar::base
