/*
 * Turns typed key combinations into one fixed form: a display string, a modifier mask and a key
 * code. The parser cuts the trimmed text at each '+', takes every segment as a modifier or as the
 * single main key, and returns at the first segment that breaks a rule, so segment order decides
 * which message appears. A key token is tried as one letter or digit, then as a name, then as a
 * function key. The result is rebuilt from the parsed parts, so different spellings of one
 * combination compare equal.
 */
#include "platform/hotkey_binding.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "base/text.h"

namespace vellomar::platform {

namespace {

// Changes the bytes a to z only, whatever the locale, so the bytes of a UTF-8 character such as
// "é" pass through untouched.
std::string asciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// "F" and a decimal number at the start of the token; what follows the
// number is ignored ("F05" is F5).
std::optional<HotkeyKey> functionKey(std::string_view upper) {
  if (upper.size() < 2 || upper[0] != 'F') return std::nullopt;
  std::string_view rest = upper.substr(1);
  std::size_t digitsStart = 0;
  // The sign stays in the text that is parsed, so "F-5" cannot pass the range check below.
  if (rest[0] == '+' || rest[0] == '-') digitsStart = 1;
  std::size_t digitsEnd = digitsStart;
  while (digitsEnd < rest.size() && rest[digitsEnd] >= '0' && rest[digitsEnd] <= '9') ++digitsEnd;
  if (digitsEnd == digitsStart) return std::nullopt;
  const auto n = base::parseInt64Strict(rest.substr(0, digitsEnd));
  if (!n || *n < 1 || *n > 24) return std::nullopt;
  // F1 to F24 have consecutive codes: F12 gives 111 + 12 = 123.
  return HotkeyKey{static_cast<std::uint32_t>(111 + *n), "F" + base::formatInt(*n)};
}

}  // namespace

std::optional<HotkeyKey> virtualKeyForHotkeyToken(std::string_view token) {
  const std::string upper = asciiUpper(base::trimView(token));
  // A lone "F" is the letter and ends here; "F5" is longer and goes on to the function keys.
  if (upper.size() == 1) {
    const char c = upper[0];
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return HotkeyKey{static_cast<std::uint32_t>(c), std::string(1, c)};
    }
  }
  static const std::array<std::pair<std::vector<std::string_view>, HotkeyKey>, 14> kNamed{{
      {{"UP", "ARROWUP"}, {38, "Up"}},
      {{"DOWN", "ARROWDOWN"}, {40, "Down"}},
      {{"LEFT", "ARROWLEFT"}, {37, "Left"}},
      {{"RIGHT", "ARROWRIGHT"}, {39, "Right"}},
      {{"INS", "INSERT"}, {45, "Insert"}},
      {{"DEL", "DELETE"}, {46, "Delete"}},
      {{"HOME"}, {36, "Home"}},
      {{"END"}, {35, "End"}},
      {{"PGUP", "PAGEUP"}, {33, "PageUp"}},
      {{"PGDN", "PAGEDOWN"}, {34, "PageDown"}},
      {{"ENTER", "RETURN"}, {13, "Enter"}},
      {{"SPACE"}, {32, "Space"}},
      {{"TAB"}, {9, "Tab"}},
      {{"BACKSPACE"}, {8, "Backspace"}},
  }};
  for (const auto& [tokens, key] : kNamed) {
    for (std::string_view t : tokens) {
      if (upper == t) return key;
    }
  }
  return functionKey(upper);
}

base::Result<HotkeySpec> parseGlobalHotkeyBinding(std::string_view binding) {
  const std::string_view text = base::trimView(binding);
  if (text.empty()) return base::Error("global hotkey cannot be empty");
  const std::vector<std::string> parts = base::split(text, '+');
  // Counts segments, not kinds: "Space" stops here, while "A+B" passes and fails at its second
  // key.
  if (parts.size() < 2) return base::Error("global hotkey must include at least one modifier and one key");
  bool ctrl = false, alt = false, shift = false;
  std::optional<HotkeyKey> key;
  for (const std::string& raw : parts) {
    const std::string part = base::trim(raw);
    if (part.empty()) return base::Error("global hotkey contains an empty segment");
    const std::string lower = base::toLower(part);
    bool* modifier = nullptr;
    const char* modifierName = nullptr;
    if (lower == "alt") {
      modifier = &alt;
      modifierName = "Alt";
    } else if (lower == "ctrl" || lower == "control") {
      modifier = &ctrl;
      modifierName = "Ctrl";
    } else if (lower == "shift") {
      modifier = &shift;
      modifierName = "Shift";
    }
    if (modifier != nullptr) {
      // Both spellings of Ctrl share one flag, so "control+ctrl+A" counts as a repeat.
      if (*modifier) return base::Error(std::string("global hotkey repeats ") + modifierName);
      *modifier = true;
      continue;
    }
    // Checked before the lookup, so "A+Esc" reports a second main key, not an unsupported one.
    if (key) return base::Error("global hotkey can only contain one main key");
    key = virtualKeyForHotkeyToken(part);
    if (!key) return base::Error("unsupported global hotkey key " + base::quote(part));
  }
  if (!ctrl && !alt && !shift) return base::Error("global hotkey must include Ctrl, Alt, or Shift");
  if (!key) return base::Error("global hotkey must include a non-modifier key");
  // The modifiers are appended in a fixed order: "shift+ctrl+a" becomes "Ctrl+Shift+A" with 0x4000
  // | 0x2 | 0x4 = 0x4006.
  HotkeySpec spec{"", kModNoRepeat, key->virtualKey};
  if (ctrl) {
    spec.display += "Ctrl+";
    spec.modifiers |= kModControl;
  }
  if (alt) {
    spec.display += "Alt+";
    spec.modifiers |= kModAlt;
  }
  if (shift) {
    spec.display += "Shift+";
    spec.modifiers |= kModShift;
  }
  spec.display += key->displayName;
  return spec;
}

base::Result<std::string> NormalizeGlobalHotkeyBinding(std::string_view binding) {
  auto spec = parseGlobalHotkeyBinding(binding);
  if (!spec) return spec.error();
  return std::move(spec->display);
}

}  // namespace vellomar::platform
