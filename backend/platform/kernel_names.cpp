/*
 * Maps an object's name to its file: kernelObjectStem strips and checks the name, and
 * kernelObjectPath joins stem and suffix to the runtime folder, passing an error from either step
 * on unchanged.
 */
#include "platform/kernel_names.h"

#include <cerrno>

#include "base/files.h"
#include "base/folders.h"

namespace vellomar::platform {

namespace {
constexpr std::string_view kLocalPrefix = "Local\\";
}  // namespace

base::Result<std::string> kernelObjectStem(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return base::Error::fromErrno(EINVAL);
  // Stripped before the checks, so the prefix's own backslash passes while a further one fails:
  // "Local\Local\X" leaves "Local\X", which is refused.
  if (name.substr(0, kLocalPrefix.size()) == kLocalPrefix) name.remove_prefix(kLocalPrefix.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos) {
    return base::Error::fromErrno(EINVAL);
  }
  return std::string(name);
}

base::Result<std::string> kernelObjectPath(const base::EnvLookup& env, std::string_view name,
                                           std::string_view suffix) {
  auto stem = kernelObjectStem(name);
  if (!stem) return stem.error();
  auto dir = base::runtimeDir(env);
  if (!dir) return dir.error();
  return base::joinPath(*dir, *stem + std::string(suffix));
}

}  // namespace vellomar::platform
