// The one logger of the program. Messages go to standard error with the
// date and time in front; the level threshold and the sink can be replaced
// (tests capture what is logged). The program sets the threshold for the
// window shell's log: errors only, warnings and traces too with a debug log.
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
// Written whatever the threshold, with the date and time in front: the
// entry point's own messages (a second start, a failed hand-over).
void always(std::string_view message);

// A failed step that the caller carries on after: warns "<what>: <error>"
// when `st` failed; `what` begins with "failed to".
void warnIfFailed(const Status& st, std::string_view what);

}  // namespace vellomar::base::log
