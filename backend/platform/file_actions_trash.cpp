// Moving items to the freedesktop trash. Nothing here ever deletes: a file
// that cannot be trashed stays where it is and the error says why.
#include <gio/gio.h>

#include "platform/file_actions_linux.h"

namespace vellomar::platform {
namespace {

std::string upperHex(unsigned v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v % 16]);
    v /= 16;
  } while (v != 0);
  return out;
}

}  // namespace

base::Status LinuxFileActions::MoveToRecycleBin(const std::string& path) {
  if (path.empty()) return base::Error("MoveToRecycleBin: empty path");
  if (path.find('\0') != std::string::npos) {
    return base::Error::wrap("MoveToRecycleBin: encode path: %w", base::Error("invalid argument"));
  }
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  const gboolean trashed = g_file_trash(file, nullptr, &err);
  g_object_unref(file);
  if (trashed) return base::okStatus();
  if (g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(err);
    return base::Error("delete operation aborted by the shell");
  }
  base::Error cause(err->message);
  const unsigned code = static_cast<unsigned>(err->code);
  g_error_free(err);
  return base::Error::wrap("SHFileOperationW failed with code 0x" + upperHex(code) + ": %w", cause);
}

}  // namespace vellomar::platform
