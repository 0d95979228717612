// Child processes of the test binary itself, for multi-process tests.
//
// A test binary linked with vellomar_test_main runs a registered role instead
// of the tests when started with "--child-role=<name>"; spawnSelf starts such
// a child with an argument vector and an environment of the test's choosing.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vellomar::testing_support {

using ChildRole = std::function<int(const std::vector<std::string>& args)>;

// Registers a role; use VELLOMAR_CHILD_ROLE at namespace scope.
bool registerChildRole(const std::string& name, ChildRole role);

#define VELLOMAR_CHILD_ROLE_CAT2(a, b) a##b
#define VELLOMAR_CHILD_ROLE_CAT(a, b) VELLOMAR_CHILD_ROLE_CAT2(a, b)
// VELLOMAR_CHILD_ROLE(writer, args) { ...; return 0; }
#define VELLOMAR_CHILD_ROLE(name, argsName)                                                                \
  static int VELLOMAR_CHILD_ROLE_CAT(childRole_, name)(const std::vector<std::string>& argsName);          \
  static const bool VELLOMAR_CHILD_ROLE_CAT(childRoleRegistered_, name) =                                   \
      ::vellomar::testing_support::registerChildRole(#name, VELLOMAR_CHILD_ROLE_CAT(childRole_, name));     \
  static int VELLOMAR_CHILD_ROLE_CAT(childRole_, name)(const std::vector<std::string>& argsName)

class Child {
 public:
  Child() = default;
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Kills (SIGKILL) and reaps a child that is still running.
  ~Child();

  pid_t pid() const { return pid_; }
  // Waits for the child and returns its exit code (128 + signal when killed).
  int wait();
  void kill(int sig);

 private:
  pid_t pid_ = -1;
};

// Starts /proc/self/exe --child-role=<role> args... with the current
// environment plus the given overrides.
Child spawnSelf(const std::string& role, const std::vector<std::string>& args = {},
                const std::map<std::string, std::string>& env = {});

// main() of test binaries with child roles.
int testMain(int argc, char** argv);

}  // namespace vellomar::testing_support
