/*
 * Provides variable lookups as function objects, backed by the process or by a fixed map, and
 * helpers that work on either kind. The lookup keeps unset and empty apart; nonEmptyEnv merges the
 * two.
 */
#include "base/env.h"

#include <cstdlib>

#include "base/text.h"

namespace vellomar::base {

EnvLookup processEnv() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    // Copied because a later change to the environment may invalidate getenv's pointer.
    return std::string(v);
  };
}

EnvLookup fixedEnv(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

std::optional<std::string> nonEmptyEnv(const EnvLookup& env, const std::string& name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

bool envFlag(const EnvLookup& env, const std::string& name) {
  const auto v = env(name);
  if (!v) return false;
  const std::string t = trim(*v);
  // Mixed case such as "Yes" gives false.
  return t == "1" || t == "ON" || t == "on" || t == "YES" || t == "yes" || t == "TRUE" || t == "true";
}

}  // namespace vellomar::base
