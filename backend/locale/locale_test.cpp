/*
 * Checks, table by table, how system language settings become one of the two interface locales.
 * One table feeds tags straight to Normalize; the other hands Detect its variables through a
 * lookup built from the row, so both the choice of variable and the mapping of its value are
 * covered.
 */
#include "locale/locale.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace vellomar::locale {
namespace {

TEST(LocaleNormalize, Tags) {
  struct Case {
    const char* tag;
    const char* locale;
  };
  // ".zh" is cut at its dot to an empty string, which lacks the "zh" prefix and so gives "en-US".
  const Case cases[] = {
      {"zh_TW.UTF-8", "zh-CN"}, {"zh_CN.UTF-8@pinyin", "zh-CN"}, {" ZH-hans ", "zh-CN"},
      {"zh", "zh-CN"},          {"pt-BR", "en-US"},              {"", "en-US"},
      {"C", "en-US"},           {"C.UTF-8", "en-US"},            {"POSIX", "en-US"},
      {"en_GB.UTF-8", "en-US"}, {".zh", "en-US"},                {"de_DE@euro", "en-US"},
  };
  // The quotes keep an empty or space-padded tag visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(Normalize(c.tag), c.locale) << '"' << c.tag << '"';
}

TEST(LocaleDetect, VariablesInOrderOfPrecedence) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* what;
    // A map sorts its keys, so the order in which a row writes its variables has no effect.
    Env env;
    const char* locale;
  };
  // Where set variables compete, they disagree on the language, so a wrong precedence flips the
  // result: "en_GB:zh_CN" must give "en-US" although LANG is Chinese.
  const Case cases[] = {
      {"nothing set", {}, "en-US"},
      {"LANG only", {{"LANG", "zh_CN.UTF-8"}}, "zh-CN"},
      {"LC_MESSAGES before LANG", {{"LANG", "zh_CN.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, "en-US"},
      {"LC_ALL before LC_MESSAGES", {{"LC_MESSAGES", "en_US.UTF-8"}, {"LC_ALL", "zh_CN.UTF-8"}}, "zh-CN"},
      {"LANGUAGE first entry wins", {{"LANGUAGE", "zh_CN:en_US"}, {"LC_ALL", "en_US.UTF-8"}}, "zh-CN"},
      {"LANGUAGE later entries ignored", {{"LANGUAGE", "en_GB:zh_CN"}, {"LANG", "zh_CN.UTF-8"}}, "en-US"},
      {"empty LANGUAGE counts as unset", {{"LANGUAGE", ""}, {"LANG", "zh_CN.UTF-8"}}, "zh-CN"},
      {"empty LC_ALL counts as unset", {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", "zh_TW.UTF-8"}}, "zh-CN"},
      {"LANGUAGE with an empty first entry", {{"LANGUAGE", ":zh_CN"}, {"LANG", "en_US.UTF-8"}}, "zh-CN"},
  };
  for (const Case& c : cases) EXPECT_EQ(Detect(base::fixedEnv(c.env)), c.locale) << c.what;
}

}  // namespace
}  // namespace vellomar::locale
