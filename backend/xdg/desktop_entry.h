// Freedesktop Desktop Entry files: localised values, string escapes and the
// Exec key split into a program and its arguments. Parsing only: nothing is
// run or expanded.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/result.h"
#include "xdg/key_file.h"

namespace vellomar::xdg {

// The locale names a localised key is looked up under, best first: for
// each of $LANGUAGE's entries (unless the locale is C or POSIX) and the
// first set of $LC_ALL, $LC_MESSAGES and $LANG, the variants
// lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER and lang.
std::vector<std::string> messageLocales(const base::EnvLookup& env);

// Undoes the string escapes \s, \n, \t, \r and \\.
std::string unescapeDesktopString(std::string_view raw);

// The value of key[locale] for the first locale that has one, else of key,
// unescaped.
std::optional<std::string> localizedValue(const KeyFileGroup& group, std::string_view key,
                                          const std::vector<std::string>& locales);

// The entry's icon: Icon[locale] for the first locale that has one, else
// Icon, unescaped and trimmed; empty when there is none.
std::string localizedIcon(const KeyFileGroup& group, const std::vector<std::string>& locales);

// The Exec value (already unescaped) split into arguments by the quoting
// rules of the Desktop Entry format, with the field codes (%f, %u, %i, ...)
// dropped and "%%" turned into "%". An unterminated quote is an error.
base::Result<std::vector<std::string>> splitExec(std::string_view exec);

// The arguments joined by blanks; one holding a blank, a tab or a quote is
// written in double quotes with '"' and '\' escaped.
std::string joinCommandLine(const std::vector<std::string>& args);

}  // namespace vellomar::xdg
