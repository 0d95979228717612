// Opening, revealing, recycling and pasting files for the panel's items.
//
// Every operation takes the path as the page's item carries it: a file or
// folder path, a web address (http, https), a built-in desktop icon
// ("::{class id}") or a Start-menu application ("shell:AppsFolder\<id>").
// Open failures read "ShellExecuteW failed with code %d" with the code of
// shellExecuteCode (2 not found, 5 access denied, 31 no association, 0
// anything else); the system's own message goes to the debug trace.
#pragma once

#include <string>

#include "base/result.h"

namespace vellomar::platform {

class FileActions {
 public:
  virtual ~FileActions() = default;

  // The item's default action: the default application of a file or folder
  // (through its file:// address), the browser for a web address, the
  // application of a trusted (executable) launcher, the place of a built-in
  // desktop icon. Executables are opened, never run.
  virtual base::Status OpenPath(const std::string& path) = 0;
  // Runs an application as administrator through pkexec: a launcher of
  // type Application or an executable file; anything else gives code 31.
  virtual base::Status OpenPathAsAdmin(const std::string& path) = 0;
  // Shows the item selected in the file manager, else opens its folder;
  // failures "open explorer: %w". Does not wait for the file manager.
  virtual base::Status RevealPath(const std::string& path) = 0;
  // Moves the file or folder to the trash; it never deletes for good.
  virtual base::Status MoveToRecycleBin(const std::string& path) = 0;
  // Drops the file into the window under the pointer by putting it on the
  // clipboard and pasting there; a window of this process is left alone.
  virtual base::Status PasteFileAtCursor(const std::string& path) = 0;
};

// The verb dispatch: "open" and "runas" (ASCII case ignored); another verb
// gives code 31.
base::Status openPathWithVerb(FileActions& actions, const std::string& verb, const std::string& path);

}  // namespace vellomar::platform
