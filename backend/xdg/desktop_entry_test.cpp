/*
 * Checks which locale names a fixed environment gives, and in what order: the variants of one
 * locale run from most to least specific, with the codeset left out.
 */
#include "xdg/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellomar::xdg {
namespace {

TEST(DesktopEntry, MessageLocalesFromTheEnvironment) {
  EXPECT_EQ(messageLocales(base::fixedEnv({{"LANG", "sr_RS.UTF-8@latin"}})),
            (std::vector<std::string>{"sr_RS@latin", "sr_RS", "sr@latin", "sr"}));
  EXPECT_EQ(messageLocales(base::fixedEnv({{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}})),
            (std::vector<std::string>{"zh_CN", "zh"}));
  // LANGUAGE has already given "de", so de_AT.UTF-8 adds only "de_AT" after it.
  EXPECT_EQ(messageLocales(base::fixedEnv({{"LANGUAGE", "fr:de"}, {"LANG", "de_AT.UTF-8"}})),
            (std::vector<std::string>{"fr", "de", "de_AT"}));
  EXPECT_TRUE(messageLocales(base::fixedEnv({{"LANGUAGE", "fr"}, {"LC_ALL", "C.UTF-8"}})).empty());
}

}  // namespace
}  // namespace vellomar::xdg
