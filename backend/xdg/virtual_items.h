// What stands in on Linux for the shell items that have no file: the
// shell's built-in desktop icons ("::{class id}") and Start-menu
// applications ("shell:AppsFolder\<id>").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"

namespace vellomar::xdg {

// A built-in desktop icon: its name in English and Chinese and the
// freedesktop icon names that stand for it, best first.
struct ClassIdItem {
  const char* classId;  // in braces, as the registry writes it
  const char* nameEn;
  const char* nameZh;
  std::vector<const char*> iconNames;
};

// The row for a parsing name "::{class id}" (class id without regard to
// case), or nullptr.
const ClassIdItem* findClassIdItem(std::string_view parsingName);

// The application id of a parsing name "shell:AppsFolder\<id>" (the prefix
// without regard to case), or nullopt.
std::optional<std::string> appsFolderId(std::string_view parsingName);

// The applications folders: $XDG_DATA_HOME/applications (else
// ~/.local/share/applications), then applications under each
// $XDG_DATA_DIRS entry (else /usr/local/share and /usr/share).
std::vector<std::string> applicationDirs(const base::EnvLookup& env);

// The Desktop Entry file of an application id, with or without its
// ".desktop" suffix; a "-" of the id may stand for a subfolder, as in
// desktop file ids ("kde-org.foo" for kde/org.foo.desktop). Ids holding
// "/" or starting with "." name nothing.
std::optional<std::string> findApplicationEntry(const std::vector<std::string>& dirs, std::string_view id);

struct ApplicationEntry {
  std::string name;  // localised Name
  std::string icon;  // Icon: a theme icon name or an absolute file path
};

// The localised Name and the Icon of a Desktop Entry file.
std::optional<ApplicationEntry> readApplicationEntry(const std::string& path, const std::vector<std::string>& locales);

}  // namespace vellomar::xdg
