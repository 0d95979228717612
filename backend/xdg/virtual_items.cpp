/*
 * Finds Linux counterparts for parsing names of shell items that have no file. A class id is
 * matched against a fixed table. An application id goes through a chain: appsFolderId cuts it out
 * of the name, findApplicationEntry looks for its .desktop file in the folders from
 * applicationDirs, and readApplicationEntry takes the name and icon from the file found. The
 * application steps keep no state between calls, so each lookup goes to the file system again.
 */
#include "xdg/virtual_items.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/text.h"
#include "base/capped_file.h"
#include "xdg/desktop_entry.h"
#include "xdg/key_file.h"

namespace vellomar::xdg {

namespace {

// Built on the first call and kept until the process ends, so the pointers findClassIdItem hands
// out stay valid.
const std::vector<ClassIdItem>& classIdItems() {
  static const std::vector<ClassIdItem> items = {
      {"{645FF040-5081-101B-9F08-00AA002F954E}", "Trash", "回收站", {"user-trash"}},
      {"{20D04FE0-3AEA-1069-A2D8-08002B30309D}", "Computer", "计算机", {"computer", "drive-harddisk"}},
      {"{5399E694-6CE5-4D6C-8FCE-1D8870FDCBA0}", "Settings", "设置", {"preferences-system", "preferences-desktop"}},
      {"{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}", "Network", "网络", {"network-workgroup", "network-wired"}},
      {"{59031a47-3f72-44a7-89c5-5595fe6b30ee}", "Home", "主文件夹", {"user-home", "folder"}},
  };
  return items;
}

// stat follows symbolic links, so a link to a regular file counts and a dangling one does not.
bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const ClassIdItem* findClassIdItem(std::string_view parsingName) {
  const std::string_view name = base::trimView(parsingName);
  if (!base::startsWith(name, "::")) return nullptr;
  const std::string_view id = name.substr(2);
  for (const auto& item : classIdItems()) {
    if (base::equalFold(id, item.classId)) return &item;
  }
  return nullptr;
}

std::optional<std::string> appsFolderId(std::string_view parsingName) {
  constexpr std::string_view kPrefix = "shell:appsfolder\\";
  const std::string_view name = base::trimView(parsingName);
  // The "<=" also turns away the bare prefix, so a returned id is never empty.
  if (name.size() <= kPrefix.size() || base::asciiLower(name.substr(0, kPrefix.size())) != kPrefix) {
    return std::nullopt;
  }
  return std::string(name.substr(kPrefix.size()));
}

std::vector<std::string> applicationDirs(const base::EnvLookup& env) {
  std::vector<std::string> out;
  if (const auto dataHome = base::nonEmptyEnv(env, "XDG_DATA_HOME")) {
    out.push_back(base::joinPath(*dataHome, "applications"));
  } else if (const auto home = base::nonEmptyEnv(env, "HOME")) {
    out.push_back(base::joinPath(*home, ".local/share/applications"));
  }
  const std::string dataDirs = base::nonEmptyEnv(env, "XDG_DATA_DIRS").value_or("/usr/local/share:/usr/share");
  for (const auto& dir : base::split(dataDirs, ':')) {
    if (!dir.empty()) out.push_back(base::joinPath(dir, "applications"));
  }
  return out;
}

std::optional<std::string> findApplicationEntry(const std::vector<std::string>& dirs, std::string_view rawId) {
  std::string id(base::trimView(rawId));
  if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos || id.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  if (!base::endsWith(id, ".desktop")) id += ".desktop";
  // All spellings of the id are tried in one folder before the next, so an earlier folder wins
  // even with a nested match.
  for (const auto& dir : dirs) {
    const std::string direct = base::joinPath(dir, id);
    if (isRegularFile(direct)) return direct;
    // "kde-org.foo.desktop" may be kde/org.foo.desktop, and so on.
    for (std::size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
      // Dashes become slashes from the left, one more each round: "a-b-c.desktop" is tried as
      // "a/b-c.desktop", then as "a/b/c.desktop".
      std::string nested = id;
      for (std::size_t i = 0; i <= dash; ++i) {
        if (nested[i] == '-') nested[i] = '/';
      }
      const std::string candidate = base::joinPath(dir, nested);
      if (isRegularFile(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::optional<ApplicationEntry> readApplicationEntry(const std::string& path, const std::vector<std::string>& locales) {
  auto text = base::readCappedRegularFile(path, kMaxEntryFileBytes);
  if (!text) return std::nullopt;
  const KeyFile file = parseKeyFile(*text);
  const KeyFileGroup* entry = file.group("Desktop Entry");
  if (entry == nullptr) return std::nullopt;
  ApplicationEntry out;
  // An entry without a Name still gives a result, with an empty name; nullopt is kept for a file
  // that could not be read or has no "Desktop Entry" group.
  out.name = base::trim(localizedValue(*entry, "Name", locales).value_or(""));
  out.icon = localizedIcon(*entry, locales);
  return out;
}

}  // namespace vellomar::xdg
