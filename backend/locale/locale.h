// The user's interface locale: "zh-CN" or "en-US".
#pragma once

#include <string>
#include <string_view>

#include "base/env.h"

namespace vellomar::locale {

inline constexpr const char* kChinese = "zh-CN";
inline constexpr const char* kEnglish = "en-US";

// The preferred UI language of the session: the first entry of $LANGUAGE
// (a colon-separated list), else $LC_ALL, $LC_MESSAGES, $LANG (empty values
// count as unset), passed through Normalize.
std::string Detect(const base::EnvLookup& env);

// Maps a system language tag ("zh_CN.UTF-8", "en-GB", "C") to "zh-CN" or
// "en-US": anything that begins with "zh" is Chinese, the rest English.
std::string Normalize(std::string_view tag);

}  // namespace vellomar::locale
