/*
 * Turns a shortcut file on disk into one record, whichever of three formats it has. The extension
 * picks the parser before the file is opened, a size-capped read fetches the bytes, and the chosen
 * parser fills the record. The two text formats share a key-file parser, while binary links go to
 * parseShellLink. Parsers report plain causes; the path is added around them in one place.
 */
#include "shellitems/shortcut_files.h"

#include "base/text.h"
#include "base/capped_file.h"
#include "xdg/desktop_entry.h"
#include "xdg/key_file.h"
#include "shellitems/shell_link.h"
#include "shellitems/wrap_error.h"

namespace vellomar::shellitems {

// No Result is needed: a missing section or key just leaves the target empty.
desktop::ShortcutMetadata parseUrlShortcut(std::string_view text) {
  desktop::ShortcutMetadata out;
  const xdg::KeyFile file = xdg::parseKeyFile(text, /*iniComments=*/true);
  if (const xdg::KeyFileGroup* group = file.groupFold("InternetShortcut")) {
    out.TargetPath = base::trim(group->getFold("URL").value_or(""));
  }
  return out;
}

base::Result<desktop::ShortcutMetadata> parseDesktopEntryShortcut(std::string_view text,
                                                                 const std::vector<std::string>& locales) {
  const xdg::KeyFile file = xdg::parseKeyFile(text);
  const xdg::KeyFileGroup* entry = file.group("Desktop Entry");
  if (entry == nullptr) return base::Error("no [Desktop Entry] group");
  desktop::ShortcutMetadata out;
  out.Description = base::trim(xdg::localizedValue(*entry, "Comment", locales).value_or(""));
  out.IconLocation = xdg::localizedIcon(*entry, locales);
  // A missing Type counts as Application. In effect so does any value but Link: it goes on to Path
  // and Exec, which a link does not reach.
  const std::string type = entry->get("Type").value_or("Application");
  if (type == "Link") {
    out.TargetPath = base::trim(xdg::unescapeDesktopString(entry->get("URL").value_or("")));
    return out;
  }
  out.WorkingDirectory = base::trim(xdg::unescapeDesktopString(entry->get("Path").value_or("")));
  if (const auto exec = entry->get("Exec")) {
    // String escapes go first, then quoting: "env\sVAR=1 tool" becomes "env VAR=1 tool" and splits
    // into three words. Splitting first would find no space after env.
    auto args = xdg::splitExec(xdg::unescapeDesktopString(*exec));
    if (!args) return args.error();
    // An Exec with no words left is no error, but front() needs at least one.
    if (!args->empty()) {
      out.TargetPath = base::trim(args->front());
      args->erase(args->begin());
      out.Arguments = base::trim(xdg::joinCommandLine(*args));
    }
  }
  return out;
}

base::Result<desktop::ShortcutMetadata> resolveShortcutFile(const std::string& rawPath,
                                                           const std::vector<std::string>& locales) {
  const std::string path = base::trim(rawPath);
  // Not passed through fail, as there is no path to name.
  if (path.empty()) return base::Error("resolve shortcut metadata: empty path");
  auto fail = [&](const base::Error& cause) { return wrapWithContext("CreateShortcut(" + path + ")", cause); };
  // Lowered for the comparison alone; the file is opened with its letter case as given.
  const std::string lower = base::asciiLower(path);
  enum class Kind { Link, Url, DesktopEntry } kind;
  if (base::endsWith(lower, ".lnk")) {
    kind = Kind::Link;
  } else if (base::endsWith(lower, ".url")) {
    kind = Kind::Url;
  } else if (base::endsWith(lower, ".desktop")) {
    kind = Kind::DesktopEntry;
  } else {
    return fail(base::Error("not a shortcut file name"));
  }
  auto bytes = base::readCappedRegularFile(path, kMaxShortcutBytes);
  if (!bytes) return fail(bytes.error());
  base::Result<desktop::ShortcutMetadata> out = desktop::ShortcutMetadata{};
  switch (kind) {
    case Kind::Link: out = parseShellLink(*bytes); break;
    case Kind::Url: out = parseUrlShortcut(*bytes); break;
    case Kind::DesktopEntry: out = parseDesktopEntryShortcut(*bytes, locales); break;
  }
  if (!out) return fail(out.error());
  return out;
}

}  // namespace vellomar::shellitems
