// Window classes: the classes of the desktop's own windows and the WM_CLASS
// property.
#pragma once

#include <string>
#include <string_view>

namespace vellomar::platform {

// The desktop shell's own window classes ("Progman", "WorkerW",
// "Shell_TrayWnd", "Shell_SecondaryTrayWnd", "SysListView32",
// "SHELLDLL_DefView"), compared exactly after trimming the name. On X11 no
// window carries them; windows typed as the desktop or as a dock stand in
// for them (see WindowFacts::kind).
bool isDesktopShellWindowClass(std::string_view className);

// The parts of a WM_CLASS value: two NUL-terminated strings, the instance
// name and the class name. A value without the second string has an empty
// class.
struct WmClass {
  std::string instance;
  std::string className;
};
WmClass parseWmClass(std::string_view value);
// The property value for an instance and class name.
std::string encodeWmClass(std::string_view instance, std::string_view className);

}  // namespace vellomar::platform
