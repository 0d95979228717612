#include "platform/activation_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "base/text.h"
#include "platform/activation_pacer.h"
#include "platform/kernel_names.h"

namespace vellomar::platform {

namespace {

base::Error wrapErrno(const char* format, int err) { return base::Error::wrap(format, base::Error::fromErrno(err)); }

// The socket address of a path; sun_path holds 108 bytes with the NUL.
base::Result<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) {
    return base::Error::wrap("socket path " + path + " is longer than " +
                                 base::formatInt(static_cast<std::int64_t>(sizeof(addr.sun_path) - 1)) +
                                 " bytes: %w",
                             base::Error::fromErrno(ENAMETOOLONG));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

base::Result<sockaddr_un> eventAddress(const base::EnvLookup& env, std::string_view name, const char* failure) {
  auto path = kernelObjectPath(env, name, kSocketSuffix);
  if (!path) return base::Error::wrap(failure, path.error());
  auto addr = socketAddress(*path);
  if (!addr) return base::Error::wrap(failure, addr.error());
  return addr;
}

// Reads every waiting datagram into the set of processes that sent one.
// Only datagrams that carry the sender's credentials with our own uid count
// as an activation. False when the socket failed.
bool drainDatagrams(int fd, std::set<pid_t>& senders) {
  for (;;) {
    char byte[16];
    iovec iov{byte, sizeof(byte)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
          c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cred{};
        std::memcpy(&cred, CMSG_DATA(c), sizeof(cred));
        if (cred.uid == ::getuid()) senders.insert(cred.pid);
      }
    }
  }
  return true;
}

// Each sending process gets at most 20 reactions a second; the last
// datagram of a burst is still acted on (activation_pacer.h). The poll's
// wait: a slice, or less when a put-off activation is due sooner.
int waitMillis(const ActivationPacer& pacer) {
  const auto due = pacer.nextDue();
  if (!due) return static_cast<int>(kActivationWaitSlice.count());
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, kActivationWaitSlice.count()));
}

}  // namespace

ActivationSignal::ActivationSignal(int socketFd, int stopFd)
    : socketFd_(socketFd),
      stopFd_(stopFd),
      queue_(std::make_shared<base::BoundedQueue<ActivationNotice>>(kActivationQueueCapacity)) {
  watcher_ = base::Task([this](base::StopSignal& stop) { watch(stop); });
}

ActivationSignal::~ActivationSignal() { (void)Close(); }

void ActivationSignal::watch(base::StopSignal& stop) {
  struct QueueCloser {
    base::BoundedQueue<ActivationNotice>& queue;
    ~QueueCloser() { queue.close(); }
  } closer{*queue_};

  pollfd fds[2] = {{socketFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
  ActivationPacer pacer;
  while (!stop.closed()) {
    const int n = ::poll(fds, 2, waitMillis(pacer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the wait failed
    }
    if (n > 0 && fds[1].revents != 0) return;  // stop requested
    if (n > 0 && (fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    const auto now = std::chrono::steady_clock::now();
    bool react = false;
    if (n > 0 && (fds[0].revents & POLLIN) != 0) {
      std::set<pid_t> senders;
      if (!drainDatagrams(socketFd_, senders)) return;
      for (const pid_t sender : senders) react = pacer.arrive(sender, now) || react;
    }
    react = pacer.takeDue(now) || react;
    if (react) (void)queue_->tryPush(ActivationNotice{});  // dropped while 4 wait
  }
}

base::Status ActivationSignal::Close() {
  if (socketFd_ < 0) return base::okStatus();
  const std::uint64_t one = 1;
  (void)!::write(stopFd_, &one, sizeof(one));
  watcher_.stop();  // closes the stop signal and joins; the descriptors stay valid until then
  const int rc = ::close(socketFd_);
  const int err = errno;
  socketFd_ = -1;
  ::close(stopFd_);
  stopFd_ = -1;
  if (rc != 0) return wrapErrno("CloseHandle(event) failed: %w", err);
  return base::okStatus();
}

base::Result<std::unique_ptr<ActivationSignal>> StartActivationSignal(const base::EnvLookup& env,
                                                                      std::string_view name) {
  constexpr const char* kFailure = "CreateEventW failed: %w";
  if (auto stem = kernelObjectStem(name); !stem) return stem.error();
  auto addr = eventAddress(env, name, kFailure);
  if (!addr) return addr.error();

  const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stopFd < 0) return wrapErrno(kFailure, errno);
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int err = errno;
    ::close(stopFd);
    return wrapErrno(kFailure, err);
  }
  const int on = 1;
  // Credentials must be asked for before bind, or early datagrams lack them.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0) {
    const int err = errno;
    ::close(fd);
    ::close(stopFd);
    return wrapErrno(kFailure, err);
  }
  // A socket left by an earlier owner that ended without closing it. The
  // caller holds the mode's single-instance mutex, so no live owner has it.
  ::unlink(addr->sun_path);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    const int err = errno;
    ::close(fd);
    ::close(stopFd);
    return wrapErrno(kFailure, err);
  }
  return std::unique_ptr<ActivationSignal>(new ActivationSignal(fd, stopFd));
}

base::Result<std::unique_ptr<ActivationSignal>> StartActivationSignal(std::string_view name) {
  return StartActivationSignal(base::processEnv(), name);
}

base::Status SignalActivation(const base::EnvLookup& env, std::string_view name) {
  constexpr const char* kOpenFailure = "OpenEventW failed: %w";
  if (auto stem = kernelObjectStem(name); !stem) return stem.error();
  auto addr = eventAddress(env, name, kOpenFailure);
  if (!addr) return addr.error();

  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return wrapErrno(kOpenFailure, errno);
  const char byte = 1;
  ssize_t n;
  do {
    n = ::sendto(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*addr),
                 sizeof(sockaddr_un));
  } while (n < 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  if (n >= 0) return base::okStatus();
  switch (err) {
    case ENOENT:        // no process ever created the event here
    case ECONNREFUSED:  // its owner is gone
      return wrapErrno(kOpenFailure, err);
    case EAGAIN:  // the owner's queue is full: the event is set already
      return base::okStatus();
    default:
      return wrapErrno("SetEvent failed: %w", err);
  }
}

base::Status SignalActivation(std::string_view name) { return SignalActivation(base::processEnv(), name); }

}  // namespace vellomar::platform
