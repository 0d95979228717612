// A temporary folder removed with everything in it when the object goes.
#pragma once

#include <string>

namespace vellomar::testing_support {

class TempDir {
 public:
  TempDir();
  // Under the folder base instead ($TMPDIR or /tmp when base is empty).
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace vellomar::testing_support
