// The desktop's light or dark preference for the pages. The web view
// answers "prefers-color-scheme" from GTK's
// gtk-application-prefer-dark-theme, so the shell sets that property from
// the settings portal (org.freedesktop.appearance color-scheme) and follows
// the portal's changes. Without a session bus or a portal GTK's own setting
// stays.
#pragma once

#include <cstdint>
#include <memory>

namespace vellomar::windowshell {

enum class ColorSchemePreference { None, Dark, Light };

// The portal's value: 1 dark, 2 light, anything else (0: no preference) none.
ColorSchemePreference colorSchemeFromPortal(std::uint32_t value);

// Main thread: sets GTK's dark preference; None leaves it as it is.
void applyColorSchemePreference(ColorSchemePreference preference);

// Reads the portal once and follows its SettingChanged signal; main thread
// only (the answers arrive on the main loop).
class DesktopColorScheme {
 public:
  DesktopColorScheme();
  ~DesktopColorScheme();
  DesktopColorScheme(const DesktopColorScheme&) = delete;
  DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

  void start();
  void stop();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace vellomar::windowshell
