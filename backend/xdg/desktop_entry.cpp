/*
 * Helpers for reading desktop entries: they pick the user's language variant of a key and turn an
 * Exec value into arguments. messageLocales builds a list of locale names, most specific first,
 * which localizedValue and localizedIcon try in order before the plain key. splitExec undoes the
 * quoting and drops the field codes, while joinCommandLine goes the other way and quotes arguments
 * into one line. Nothing is kept between calls.
 */
#include "xdg/desktop_entry.h"

#include "base/text.h"

namespace vellomar::xdg {

namespace {

// Appends the key suffixes to try for one locale, most specific first. "sr_RS.UTF-8@latin" gives
// "sr_RS@latin", "sr_RS", "sr@latin" and "sr"; the encoding is never part of a suffix. The
// modifier is cut off before the encoding because it stands after it and would otherwise be lost
// with it.
void addVariants(std::vector<std::string>& out, std::string_view locale) {
  locale = base::trimView(locale);
  if (locale.empty() || locale == "C" || locale == "POSIX" || base::startsWith(locale, "C.")) return;
  std::string_view modifier;
  if (const auto at = locale.find('@'); at != std::string_view::npos) {
    modifier = locale.substr(at + 1);
    locale = locale.substr(0, at);
  }
  if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
  std::string_view lang = locale;
  std::string_view country;
  if (const auto us = locale.find('_'); us != std::string_view::npos) {
    lang = locale.substr(0, us);
    country = locale.substr(us + 1);
  }
  // The list is shared by several calls, so a name already added by an earlier, preferred locale
  // keeps its place.
  auto push = [&](std::string v) {
    for (const auto& have : out) {
      if (have == v) return;
    }
    out.push_back(std::move(v));
  };
  const std::string base(lang);
  if (!country.empty() && !modifier.empty()) push(base + "_" + std::string(country) + "@" + std::string(modifier));
  if (!country.empty()) push(base + "_" + std::string(country));
  if (!modifier.empty()) push(base + "@" + std::string(modifier));
  push(base);
}

bool isFieldCode(char c) {
  switch (c) {
    case 'f': case 'F': case 'u': case 'U': case 'd': case 'D': case 'n': case 'N':
    case 'i': case 'c': case 'k': case 'v': case 'm':
      return true;
    default:
      return false;
  }
}

// Removes field codes from one argument; nullopt when the argument was
// nothing but a field code.
std::optional<std::string> dropFieldCodes(const std::string& arg) {
  // A lone "%U" makes the whole argument vanish instead of leaving an empty one. Inside a longer
  // argument only the code goes: "--file=%f" becomes "--file=", "100%%" becomes "100%", and an
  // unknown pair such as "%x" stays as written.
  if (arg.size() == 2 && arg[0] == '%' && isFieldCode(arg[1])) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] == '%' && i + 1 < arg.size()) {
      if (arg[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
      if (isFieldCode(arg[i + 1])) {
        ++i;
        continue;
      }
    }
    out.push_back(arg[i]);
  }
  return out;
}

}  // namespace

std::vector<std::string> messageLocales(const base::EnvLookup& env) {
  std::optional<std::string> locale;
  // The first variable that is set and not empty decides alone; the later ones are not consulted.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = base::nonEmptyEnv(env, name);
    if (locale) break;
  }
  std::vector<std::string> out;
  // A plain locale yields an empty list even when LANGUAGE is set, so lookups then use the
  // unlocalized key.
  const bool plain = !locale || *locale == "C" || *locale == "POSIX" || base::startsWith(*locale, "C.");
  if (!plain) {
    if (const auto language = base::nonEmptyEnv(env, "LANGUAGE")) {
      for (const auto& entry : base::split(*language, ':')) addVariants(out, entry);
    }
    addVariants(out, *locale);
  }
  return out;
}

std::string unescapeDesktopString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept; an unknown escape below keeps
    // both of its characters.
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    switch (raw[i + 1]) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:
        out.push_back('\\');
        out.push_back(raw[i + 1]);
    }
    ++i;
  }
  return out;
}

std::optional<std::string> localizedValue(const KeyFileGroup& group, std::string_view key,
                                          const std::vector<std::string>& locales) {
  // The order of the locales decides, not the order of the keys in the group.
  for (const auto& locale : locales) {
    if (auto v = group.get(std::string(key) + "[" + locale + "]")) return unescapeDesktopString(*v);
  }
  if (auto v = group.get(key)) return unescapeDesktopString(*v);
  return std::nullopt;
}

std::string localizedIcon(const KeyFileGroup& group, const std::vector<std::string>& locales) {
  return base::trim(localizedValue(group, "Icon", locales).value_or(""));
}

base::Result<std::vector<std::string>> splitExec(std::string_view exec) {
  std::vector<std::string> raw;
  std::string current;
  // Tells an empty quoted argument from no argument: a pair of quotes sets it without adding a
  // character, so "" still yields an empty string, while repeated spaces yield nothing.
  bool inArg = false;
  bool quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      // Within quotes a backslash escapes only these four characters and is literal before others;
      // outside quotes it is always literal.
      if (c == '\\' && i + 1 < exec.size() &&
          (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
        current.push_back(exec[++i]);
      } else if (c == '"') {
        quoted = false;
      } else {
        current.push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inArg) raw.push_back(std::move(current));
      current.clear();
      inArg = false;
      continue;
    }
    inArg = true;
    if (c == '"') {
      // A quote may open in the middle of an argument: a"b c"d is the single argument ab cd.
      quoted = true;
    } else {
      current.push_back(c);
    }
  }
  if (quoted) return base::Error("Exec has an unterminated quote");
  if (inArg) raw.push_back(std::move(current));
  // Field codes are dropped only after splitting, so removing one cannot join or split its
  // neighbours. The result may be empty, for example for an Exec of just "%f".
  std::vector<std::string> out;
  for (const auto& arg : raw) {
    if (auto kept = dropFieldCodes(arg)) out.push_back(std::move(*kept));
  }
  return out;
}

std::string joinCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out.push_back(' ');
    // An empty argument must be quoted or it would disappear from the line. The argument a b"c is
    // written as "a b\"c"; a backslash is doubled only when the argument is quoted, as splitExec
    // takes it literally elsewhere.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
      out += arg;
      continue;
    }
    out.push_back('"');
    for (const char c : arg) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

}  // namespace vellomar::xdg
