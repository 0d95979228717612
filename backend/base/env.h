// Environment lookup, injectable so tests never touch the process environment.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vellomar::base {

// Returns the variable's value; an unset variable gives nullopt.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment.
EnvLookup processEnv();
// A fixed table (for tests).
EnvLookup fixedEnv(std::map<std::string, std::string> vars);

// The value, with an empty value counting as unset.
std::optional<std::string> nonEmptyEnv(const EnvLookup& env, const std::string& name);

// True only for the trimmed values "1", "ON", "on", "YES", "yes", "TRUE", "true".
bool envFlag(const EnvLookup& env, const std::string& name);

}  // namespace vellomar::base
