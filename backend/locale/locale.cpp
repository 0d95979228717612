#include "locale/locale.h"

#include "base/text.h"

namespace vellomar::locale {

namespace {

// The first non-empty entry of $LANGUAGE; the variable lists languages in
// order of preference, as the system's preferred UI languages do.
std::string preferredUILanguage(const base::EnvLookup& env) {
  const auto languages = base::nonEmptyEnv(env, "LANGUAGE");
  if (!languages) return "";
  for (const std::string& entry : base::split(*languages, ':')) {
    if (!base::trimView(entry).empty()) return entry;
  }
  return "";
}

// The locale of the session's messages, in the order the C library
// resolves LC_MESSAGES.
std::string defaultLocaleName(const base::EnvLookup& env) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = base::nonEmptyEnv(env, name)) return *value;
  }
  return "";
}

}  // namespace

std::string Detect(const base::EnvLookup& env) {
  std::string tag = preferredUILanguage(env);
  if (tag.empty()) tag = defaultLocaleName(env);
  return Normalize(tag);
}

std::string Normalize(std::string_view tag) {
  std::string t = base::toLower(base::trimView(tag));
  if (t.empty()) return kEnglish;
  for (char& c : t) {
    if (c == '_') c = '-';
  }
  if (const auto dot = t.find('.'); dot != std::string::npos) t.resize(dot);
  if (const auto at = t.find('@'); at != std::string::npos) t.resize(at);
  return base::startsWith(t, "zh") ? kChinese : kEnglish;
}

}  // namespace vellomar::locale
