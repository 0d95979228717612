// The global hot key's binding syntax: parsing "ctrl + alt + space" into its
// display form ("Ctrl+Alt+Space"), modifier flags and key code, with the
// validation messages shown to the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::platform {

// Modifier flags of a binding (the values of the Windows design, kept so
// the flags mean the same everywhere).
inline constexpr std::uint32_t kModAlt = 0x0001;
inline constexpr std::uint32_t kModControl = 0x0002;
inline constexpr std::uint32_t kModShift = 0x0004;
inline constexpr std::uint32_t kModNoRepeat = 0x4000;

inline constexpr const char* kDefaultGlobalHotkey = "Ctrl+Alt+Space";

struct HotkeySpec {
  std::string display;      // "Ctrl+Alt+Space"
  std::uint32_t modifiers;  // the modifiers' flags plus kModNoRepeat
  std::uint32_t virtualKey; // the key's virtual-key code (Space 32, A 65, F1 112)
};

struct HotkeyKey {
  std::uint32_t virtualKey;
  std::string displayName;
};

// One key token (trimmed, compared in upper case): letters, digits, arrows,
// Insert/Delete/Home/End/PageUp/PageDown, Enter, Space, Tab, Backspace, F1-F24.
std::optional<HotkeyKey> virtualKeyForHotkeyToken(std::string_view token);

// The binding's spec, or the first validation message that applies
// ("global hotkey cannot be empty", "unsupported global hotkey key \"Esc\"", ...).
base::Result<HotkeySpec> parseGlobalHotkeyBinding(std::string_view binding);

// The display form only.
base::Result<std::string> NormalizeGlobalHotkeyBinding(std::string_view binding);

}  // namespace vellomar::platform
