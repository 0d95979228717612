/*
 * Checks the hot key parser against two tables: bindings that parse, with their display form,
 * flags and key code, and bindings that fail, with their exact message. The rows are independent
 * of each other and need no display. The flags are written as plain numbers, so a changed flag
 * constant fails here.
 */
#include "platform/hotkey_binding.h"

#include <gtest/gtest.h>

namespace vellomar::platform {
namespace {

// Flags add up bit by bit: 0x4003 is no-repeat 0x4000 with Ctrl 2 and Alt 1.
TEST(HotkeyBinding, ParsesToDisplayFormFlagsAndKey) {
  struct Case {
    const char* binding;
    const char* display;
    std::uint32_t modifiers;
    std::uint32_t virtualKey;
  };
  // Besides aliases and reordering, the rows pin two lenient forms, "F05" and "F1x", and the
  // highest function key, 111 + 24 = 135.
  const Case cases[] = {
      {" ctrl + alt + space ", "Ctrl+Alt+Space", 0x4003, 32},
      {"Shift+Control+k", "Ctrl+Shift+K", 0x4006, 'K'},
      {"shift+ctrl+a", "Ctrl+Shift+A", 0x4006, 'A'},
      {"alt+ArrowUp", "Alt+Up", 0x4001, 38},
      {"Ctrl+return", "Ctrl+Enter", 0x4002, 13},
      {"Alt+f12", "Alt+F12", 0x4001, 123},
      {"Ctrl+Alt+F05", "Ctrl+Alt+F5", 0x4003, 116},
      {"Ctrl+F1x", "Ctrl+F1", 0x4002, 112},
      {"Ctrl+F24", "Ctrl+F24", 0x4002, 135},
      {"Ctrl+f", "Ctrl+F", 0x4002, 'F'},
      {"Alt+Shift+7", "Alt+Shift+7", 0x4005, '7'},
      {"ctrl+pgdn", "Ctrl+PageDown", 0x4002, 34},
      {"Ctrl+Ins", "Ctrl+Insert", 0x4002, 45},
      {"ALT+BACKSPACE", "Alt+Backspace", 0x4001, 8},
      {"Shift+Tab", "Shift+Tab", 0x4004, 9},
  };
  for (const Case& c : cases) {
    auto spec = parseGlobalHotkeyBinding(c.binding);
    // Ends the test at the first binding that does not parse, because the checks below read
    // through spec.
    ASSERT_TRUE(spec) << c.binding << ": " << spec.error().text();
    EXPECT_EQ(spec->display, c.display) << c.binding;
    EXPECT_EQ(spec->modifiers, c.modifiers) << c.binding;
    EXPECT_EQ(spec->virtualKey, c.virtualKey) << c.binding;
    // The display-only function must agree with the full parse.
    auto display = NormalizeGlobalHotkeyBinding(c.binding);
    ASSERT_TRUE(display);
    EXPECT_EQ(*display, c.display);
  }
}

TEST(HotkeyBinding, ValidationMessages) {
  struct Case {
    const char* binding;
    const char* message;
  };
  // Rows with two mistakes fix which message wins: "A+Esc" fails on the second key, "Esc+A" on the
  // unknown one, and "A+Space+Ctrl" before its modifier is reached.
  const Case cases[] = {
      {"   ", "global hotkey cannot be empty"},
      {"Space", "global hotkey must include at least one modifier and one key"},
      {"Ctrl+Alt", "global hotkey must include a non-modifier key"},
      {"A+B", "global hotkey can only contain one main key"},
      {"Ctrl++A", "global hotkey contains an empty segment"},
      {"Ctrl+", "global hotkey contains an empty segment"},
      {"Ctrl+Ctrl+A", "global hotkey repeats Ctrl"},
      {"control+Alt+ctrl+A", "global hotkey repeats Ctrl"},
      {"Alt+A+alt", "global hotkey repeats Alt"},
      {"Shift+shift+A", "global hotkey repeats Shift"},
      {"Win+A", "unsupported global hotkey key \"Win\""},
      {"Ctrl+Esc", "unsupported global hotkey key \"Esc\""},
      {"Ctrl+F25", "unsupported global hotkey key \"F25\""},
      {"Ctrl+F0", "unsupported global hotkey key \"F0\""},
      {"Ctrl+Fx", "unsupported global hotkey key \"Fx\""},
      {"Ctrl+é", "unsupported global hotkey key \"é\""},
      {"Ctrl+\x01", "unsupported global hotkey key \"\\x01\""},
      {"A+1", "global hotkey can only contain one main key"},
      {"A+Esc", "global hotkey can only contain one main key"},
      {"Esc+A", "unsupported global hotkey key \"Esc\""},
      {"A+Space+Ctrl", "global hotkey can only contain one main key"},
  };
  for (const Case& c : cases) {
    auto spec = parseGlobalHotkeyBinding(c.binding);
    ASSERT_FALSE(spec) << c.binding;
    EXPECT_EQ(spec.error().text(), c.message) << c.binding;
  }
}

}  // namespace
}  // namespace vellomar::platform
