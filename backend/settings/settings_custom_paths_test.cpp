#include "settings/settings_custom_paths.h"

#include <gtest/gtest.h>

namespace vellomar {
namespace {

using Paths = std::vector<std::string>;

TEST(SettingsCustomPaths, PosixRules) {
  struct Case {
    Paths in;
    Paths out;
  };
  const Case cases[] = {
      {{"/home/u//Work/./x/.."}, {"/home/u/Work"}},
      {{"/home/u/Work/"}, {"/home/u/Work"}},
      {{"/"}, {"/"}},
      {{"/.."}, {"/"}},
      {{"", ".", "  ", "a/.."}, {}},
      {{"C:\\Users\\me"}, {"C:\\Users\\me"}},  // a backslash is an ordinary character
      // Keys are exact: case counts, and a trailing blank is trimmed first.
      {{"/home/u/Work/ ", "/home/u/Work", "/home/u/work"}, {"/home/u/Work", "/home/u/work"}},
      {{"../x/./y", "x//y/"}, {"../x/y", "x/y"}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeCustomPaths(c.in, PathRules::Posix), c.out) << ::testing::PrintToString(c.in);
}

TEST(SettingsCustomPaths, WindowsRules) {
  struct Case {
    Paths in;
    Paths out;
  };
  const Case cases[] = {
      {{"  D:\\Work\\  ", "d:\\work", ".", ""}, {"D:\\Work"}},
      {{"C:/Users//me/./Docs/.."}, {"C:\\Users\\me"}},
      {{"C:\\"}, {"C:\\"}},
      {{"C:/"}, {"C:\\"}},
      {{"\\\\host\\share\\dir\\..\\"}, {"\\\\host\\share\\"}},
      {{"D:\\Daten", "D:/DATEN/"}, {"D:\\Daten"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalizeCustomPaths(c.in, PathRules::Windows), c.out) << ::testing::PrintToString(c.in);
  }
  EXPECT_EQ(normalizePathSettingKey(" D:\\Work\\ ", PathRules::Windows), "d:\\work");
  EXPECT_EQ(normalizePathSettingKey(" /home/U/Work/ ", PathRules::Posix), "/home/U/Work");
  EXPECT_EQ(normalizePathSettingKey("  ", PathRules::Windows), "");
}

TEST(SettingsCustomPaths, MojibakeRepair) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"cafÃ©", "café"},
      {"cafÃƒÂ©", "café"},                   // mis-decoded twice, repaired in two rounds
      {"café", "café"},                       // E9 alone is no UTF-8
      {"/home/u/æ–‡æ¡£", "/home/u/文档"},
      {"D:\\æ¡Œé\xC2\x9D¢", "D:\\桌面"},      // needs the byte 0x9D of the full table
      {"/plain/ascii", "/plain/ascii"},
      {"Ã—", "×"},                            // C3 97 is "×"
      {"Ã(", "Ã("},                           // C3 28 is no UTF-8
      {"a×b÷c", "a×b÷c"},                     // "×" and "÷" start no repair
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(repairPathMojibake(c.in), c.out) << c.in;
  // Text whose characters have no Windows-1252 byte stays as it is.
  EXPECT_EQ(repairPathMojibake("Ã© 桌"), "Ã© 桌");
  EXPECT_EQ(normalizeCustomPaths({" /home/u/cafÃ©/ "}), Paths{"/home/u/café"});
}

TEST(SettingsCustomPaths, Windows1252Encoding) {
  auto euro = encodeWindows1252("€‚ƒ\xC2\x81");
  ASSERT_TRUE(euro);
  EXPECT_EQ(*euro, "\x80\x82\x83\x81");
  EXPECT_FALSE(encodeWindows1252("\xC2\x80"));  // U+0080 has no byte
  EXPECT_FALSE(encodeWindows1252("文"));
}

}  // namespace
}  // namespace vellomar
