/*
 * Compares a class name with a fixed list, and splits and joins the NUL-terminated pair of names
 * in an X window's class property.
 */
#include "platform/window_class.h"

#include <array>

#include "base/text.h"

namespace vellomar::platform {

bool isDesktopShellWindowClass(std::string_view className) {
  static constexpr std::array<std::string_view, 6> kClasses{
      "Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "SysListView32", "SHELLDLL_DefView"};
  const std::string_view name = base::trimView(className);
  for (std::string_view c : kClasses) {
    if (name == c) return true;
  }
  return false;
}

WmClass parseWmClass(std::string_view value) {
  WmClass out;
  const std::size_t end = value.find('\0');
  // Without a NUL, end is npos and the whole value becomes the instance. The class likewise may
  // lack its final NUL, and anything after that NUL is ignored.
  out.instance = std::string(value.substr(0, end));
  if (end == std::string_view::npos) return out;
  std::string_view rest = value.substr(end + 1);
  out.className = std::string(rest.substr(0, rest.find('\0')));
  return out;
}

std::string encodeWmClass(std::string_view instance, std::string_view className) {
  std::string out(instance);
  out.push_back('\0');
  out.append(className);
  out.push_back('\0');
  return out;
}

}  // namespace vellomar::platform
