#include "platform/shared_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// Closes the descriptor once the view is mapped (or has failed): the
// mapping keeps the file's pages on its own.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

base::Error systemError(const char* format) { return base::Error::wrap(format, base::Error::fromErrno(errno)); }

// Maps the block file of the name, creating and sizing it when create is
// set. Before any writer has created it, opening fails with ENOENT.
base::Result<std::uint8_t*> openSharedMemoryView(const base::EnvLookup& env, std::string_view name, bool create) {
  const char* failure = create ? "CreateFileMappingW failed: %w" : "OpenFileMappingW failed: %w";
  auto stem = kernelObjectStem(name);
  if (!stem) return stem.error();
  auto path = kernelObjectPath(env, name, kBlockSuffix);
  if (!path) return base::Error::wrap(failure, path.error());

  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  const int fd = ::open(path->c_str(), flags, 0600);
  if (fd < 0) return systemError(failure);
  FdCloser closer(fd);

  struct stat st{};
  if (::fstat(fd, &st) != 0) return systemError(failure);
  if (st.st_size < static_cast<off_t>(kSharedStateBlockSize)) {
    if (!create) {
      // Another process has created the file but not sized it yet; mapping
      // it now would fault on the pages past its end.
      return base::Error::wrap(failure, base::Error("incomplete block file (" +
                                                    base::formatInt(static_cast<std::int64_t>(st.st_size)) +
                                                    " bytes)"));
    }
    // Growing the file zero-fills it; a size another process already set
    // stays as it is.
    if (::ftruncate(fd, static_cast<off_t>(kSharedStateBlockSize)) != 0) return systemError(failure);
  }

  void* addr = ::mmap(nullptr, kSharedStateBlockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (addr == MAP_FAILED) return systemError("MapViewOfFile failed: %w");
  return static_cast<std::uint8_t*>(addr);
}

}  // namespace

SharedStateStore::SharedStateStore(base::EnvLookup env) : env_(std::move(env)) {}

SharedStateStore::~SharedStateStore() {
  for (auto& [name, view] : views_) ::munmap(view, kSharedStateBlockSize);
}

base::Result<std::uint8_t*> SharedStateStore::sharedMemoryViewForName(std::string_view name, bool create) {
  std::lock_guard<std::mutex> lock(viewsMu_);
  if (const auto it = views_.find(name); it != views_.end()) return it->second;
  auto view = openSharedMemoryView(env_, name, create);
  if (!view) return view.error();  // not kept: the next call tries again
  views_.emplace(std::string(name), *view);
  return *view;
}

base::Status SharedStateStore::WriteSharedState(std::string_view name, std::string_view payload) {
  if (auto st = checkSharedStatePayloadSize(payload.size()); !st) return st;
  std::lock_guard<std::mutex> lock(processBlockLock());
  auto view = sharedMemoryViewForName(name, true);
  if (!view) return view.error();
  return writeSharedStateBlock(*view, payload);
}

base::Result<std::string> SharedStateStore::ReadSharedState(std::string_view name) {
  std::lock_guard<std::mutex> lock(processBlockLock());
  auto view = sharedMemoryViewForName(name, false);
  if (!view) return view.error();
  return readSharedStateBlock(*view);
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
