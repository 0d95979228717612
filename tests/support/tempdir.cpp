/*
 * Creates a uniquely named folder with mkdtemp, which replaces the X's in the template in place,
 * and deletes it on destruction.
 */
#include "tests/support/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace vellomar::testing_support {

TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& base) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = !base.empty() ? base : tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string tmpl = folder + "/vellomar-test-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace vellomar::testing_support
