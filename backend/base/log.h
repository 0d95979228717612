// The one logger of the program. Messages go to standard error with the
// date and time in front; the level threshold and the sink can be replaced
// (tests capture what is logged).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::base::log {

enum class Level { Debug = 0, Info = 1, Warning = 2, Error = 3 };

using Sink = std::function<void(Level, std::string_view)>;

void setLevel(Level level);
Level level();
// Replaces the sink; an empty function restores standard error.
void setSink(Sink sink);

void debug(std::string_view message);
void info(std::string_view message);
// Background failures: the message begins with "failed to".
void warn(std::string_view message);
// Written as "ERR | <message>".
void error(std::string_view message);

// A failed step that the caller carries on after: warns "<what>: <error>"
// when `st` failed; `what` begins with "failed to".
void warnIfFailed(const Status& st, std::string_view what);

}  // namespace vellomar::base::log
