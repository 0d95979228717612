// Page hooks: one-line scripts that call a function the page installed on
// its global object, only when it is there. Every argument is written by
// the JSON encoder (texts quoted and escaped, <, >, & and the line
// separators included), so no text can change what the script does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"

namespace vellomar {

// JSON text the encoder wrote (base::json::encode, or pieces of its output
// joined as a whole value, as encodeUIState does); written as it is.
struct EncodedJson {
  std::string text;
};

// A text, a decimal integer, a flag, a whole JSON value, or one already encoded.
using HookArg = std::variant<std::string, std::int64_t, bool, base::json::Ordered, EncodedJson>;

inline HookArg hookText(std::string_view s) { return HookArg(std::string(s)); }
inline HookArg hookInt(std::int64_t v) { return HookArg(v); }
inline HookArg hookFlag(bool v) { return HookArg(v); }
inline HookArg hookEncoded(std::string encoderText) { return HookArg(EncodedJson{std::move(encoderText)}); }

// "window.<name> && window.<name>(<arg>, <arg>);"
std::string hookScript(std::string_view name, const std::vector<HookArg>& args = {});

// The hook that hands the page the whole state.
inline constexpr const char* kApplyStateHook = "VellomarApplyState";

}  // namespace vellomar
