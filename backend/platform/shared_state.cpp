#include "platform/shared_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/text.h"
#include "platform/kernel_names.h"
#include "platform/shared_state_codec.h"

namespace vellomar::platform {

namespace {

// One lock for every read and write of every block in the process. A read
// holds it through its retries (a few milliseconds at most).
std::mutex& processBlockLock() {
  static std::mutex mu;
  return mu;
}

base::Error systemError(const char* format, int errnum) {
  return base::Error::wrap(format, base::Error::fromErrno(errnum));
}

base::Error incompleteBlock(const char* format, std::int64_t size) {
  return base::Error::wrap(format, base::Error("incomplete block file (" + base::formatInt(size) + " bytes)"));
}

constexpr const char* kCreateFailed = "CreateFileMappingW failed: %w";
constexpr const char* kOpenFailed = "OpenFileMappingW failed: %w";
constexpr const char* kViewFailed = "MapViewOfFile failed: %w";

// Reserves the whole block on disk, so that no later write into it can
// find the file system full. posix_fallocate grows the file zero-filled
// and leaves the bytes another process already wrote as they are.
base::Status reserveBlock(int fd) {
  const int rc = ::posix_fallocate(fd, 0, static_cast<off_t>(kSharedStateBlockSize));
  if (rc != 0) return systemError(kCreateFailed, rc);
  return base::okStatus();
}

// Opens the block file of the name, creating and reserving it when create
// is set. Before any writer has created it, opening fails with ENOENT.
base::Result<int> openBlockFile(const base::EnvLookup& env, std::string_view name, bool create) {
  const char* failure = create ? kCreateFailed : kOpenFailed;
  auto stem = kernelObjectStem(name);
  if (!stem) return stem.error();
  auto path = kernelObjectPath(env, name, kBlockSuffix);
  if (!path) return base::Error::wrap(failure, path.error());

  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // Made here (not found): removed again when it cannot be reserved, so that
  // no empty block file is left behind for the readers.
  bool made = false;
  int fd = ::open(path->c_str(), flags | (create ? O_CREAT | O_EXCL : 0), 0600);
  if (fd >= 0) {
    made = create;
  } else if (create && errno == EEXIST) {
    fd = ::open(path->c_str(), flags, 0600);
  }
  if (fd < 0) return systemError(failure, errno);
  struct stat st{};
  int problem = 0;
  if (::fstat(fd, &st) != 0) {
    problem = errno;
  } else if (!S_ISREG(st.st_mode)) {
    problem = EINVAL;
  }
  if (problem != 0) {
    ::close(fd);
    return systemError(failure, problem);
  }
  if (create) {
    if (auto reserved = reserveBlock(fd); !reserved) {
      if (made) ::unlink(path->c_str());
      ::close(fd);
      return reserved.error();
    }
  }
  return fd;
}

// Holds flock(LOCK_EX) on the block file: writers of every process take
// turns, so two writes never interleave. Readers do not lock; the sequence
// protocol lets them retry a copy that overlapped a write.
class BlockWriteLock {
 public:
  explicit BlockWriteLock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = errno;
        break;
      }
    }
  }
  ~BlockWriteLock() {
    if (error_ == 0) ::flock(fd_, LOCK_UN);
  }
  BlockWriteLock(const BlockWriteLock&) = delete;
  BlockWriteLock& operator=(const BlockWriteLock&) = delete;
  int error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

base::Status readExactly(int fd, std::uint8_t* out, std::size_t size, off_t offset, const char* failure) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, out + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError(failure, errno);
    }
    // Someone cut the file short: a failed read, never a fault.
    if (n == 0) {
      struct stat st{};
      return incompleteBlock(failure, ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0);
    }
    done += static_cast<std::size_t>(n);
  }
  return base::okStatus();
}

base::Status writeExactly(int fd, const std::uint8_t* data, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError(kViewFailed, errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return base::okStatus();
}

base::Status writeU32(int fd, std::uint32_t v, off_t offset) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  return writeExactly(fd, bytes, sizeof bytes, offset);
}

// One write under the file's lock: a file cut short by anyone is reserved
// whole again, then the odd sequence, the block and the even sequence go
// out in that order, as the readers' protocol expects.
base::Status writeBlockFile(int fd, std::string_view payload) {
  BlockWriteLock lock(fd);
  if (lock.error() != 0) return systemError(kViewFailed, lock.error());
  struct stat st{};
  if (::fstat(fd, &st) != 0) return systemError(kViewFailed, errno);
  if (st.st_size < static_cast<off_t>(kSharedStateBlockSize)) {
    if (auto reserved = reserveBlock(fd); !reserved) return reserved;
  }
  std::vector<std::uint8_t> buffer(kSharedStateBlockSize);
  if (auto st2 = readExactly(fd, buffer.data(), buffer.size(), 0, kViewFailed); !st2) return st2;
  auto writing = layoutSharedStateWrite(buffer.data(), payload);
  if (!writing) return writing.error();
  if (auto st2 = writeU32(fd, *writing, kSharedStateSequenceOffset); !st2) return st2;
  if (auto st2 = writeExactly(fd, buffer.data(), buffer.size(), 0); !st2) return st2;
  return writeU32(fd, *writing + 1, kSharedStateSequenceOffset);
}

base::Result<std::string> readBlockFile(int fd) {
  SharedStateSource source;
  source.copy = [fd](std::uint8_t* out) { return readExactly(fd, out, kSharedStateBlockSize, 0, kOpenFailed); };
  source.sequence = [fd]() -> base::Result<std::uint32_t> {
    std::uint8_t b[4];
    if (auto st = readExactly(fd, b, sizeof b, kSharedStateSequenceOffset, kOpenFailed); !st) return st.error();
    return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
  };
  return readSharedStateSource(source);
}

}  // namespace

SharedStateStore::SharedStateStore(base::EnvLookup env) : env_(std::move(env)) {}

SharedStateStore::~SharedStateStore() {
  for (auto& [name, fd] : files_) ::close(fd);
}

base::Result<int> SharedStateStore::blockFileForName(std::string_view name, bool create) {
  std::lock_guard<std::mutex> lock(filesMu_);
  if (const auto it = files_.find(name); it != files_.end()) return it->second;
  auto fd = openBlockFile(env_, name, create);
  if (!fd) return fd.error();  // not kept: the next call tries again
  files_.emplace(std::string(name), *fd);
  return *fd;
}

base::Status SharedStateStore::WriteSharedState(std::string_view name, std::string_view payload) {
  if (auto st = checkSharedStatePayloadSize(payload.size()); !st) return st;
  std::lock_guard<std::mutex> lock(processBlockLock());
  auto fd = blockFileForName(name, true);
  return fd ? writeBlockFile(*fd, payload) : base::Status(fd.error());
}

base::Result<std::string> SharedStateStore::ReadSharedState(std::string_view name) {
  std::lock_guard<std::mutex> lock(processBlockLock());
  auto fd = blockFileForName(name, false);
  if (!fd) return fd.error();
  return readBlockFile(*fd);
}

SharedStateBlocks& processSharedStateBlocks() {
  static SharedStateStore* store = new SharedStateStore(base::processEnv());
  return *store;
}

base::Status WriteSharedState(std::string_view name, std::string_view payload) {
  return processSharedStateBlocks().WriteSharedState(name, payload);
}

base::Result<std::string> ReadSharedState(std::string_view name) {
  return processSharedStateBlocks().ReadSharedState(name);
}

}  // namespace vellomar::platform
