/*
 * Runs the test binary again as a child process that plays a named role. Role functions sit in a
 * map filled by registerChildRole; spawnSelf passes the name as the first argument, and testMain
 * in the new process looks it up there. A Child owns its pid until wait() reaps it, and -1 marks
 * one that owns nothing.
 */
#include "tests/support/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace vellomar::testing_support {

namespace {

// Built on first use, so roles can register from static initializers in any source file, whatever
// order those run in.
std::map<std::string, ChildRole>& roles() {
  static std::map<std::string, ChildRole> r;
  return r;
}

}  // namespace

bool registerChildRole(const std::string& name, ChildRole role) {
  roles()[name] = std::move(role);
  return true;
}

Child::Child(Child&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

Child::~Child() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

int Child::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Once reaped, the pid may be reused by the system, so it is forgotten here before a later
  // kill() could hit a stranger.
  pid_ = -1;
  if (r < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void Child::kill(int sig) {
  if (pid_ > 0) ::kill(pid_, sig);
}

Child spawnSelf(const std::string& role, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env) {
  std::vector<std::string> argvStore{"/proc/self/exe", "--child-role=" + role};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  // These pointers refer into argvStore, which must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Splits at the first '=', so "A=b=c" gives key "A" and value "b=c".
    if (eq != nullptr) merged[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envStore;
  for (const auto& [k, v] : merged) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data());
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));
  return Child(pid);
}

int testMain(int argc, char** argv) {
  if (argc >= 2 && std::strncmp(argv[1], "--child-role=", 13) == 0) {
    const std::string name = argv[1] + 13;
    const auto it = roles().find(name);
    if (it == roles().end()) return 97;
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second(args);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace vellomar::testing_support
