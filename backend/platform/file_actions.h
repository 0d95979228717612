// Opening, revealing, recycling and pasting files for the panel's items.
//
// Every operation takes the path as the page's item carries it: a file or
// folder path, a web address (http, https), a built-in desktop icon
// ("::{class id}") or a Start-menu application ("shell:AppsFolder\<id>").
// Open failures read "ShellExecuteW failed with code %d" with the code of
// shellExecuteCode (2 not found, 5 access denied, 31 no association, 0
// anything else); the system's own message goes to the debug trace. As the
// desktop's own "open" does, a file that no application handles offers the
// "Open With" chooser, and a failure is shown to the user in a message
// window (FileActionPrompts), before the error is returned.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace vellomar::platform {

// What an open, a launch or a reveal could not do, for the message the
// user is shown.
struct FileActionFailure {
  enum class Action {
    Open,    // a file, folder or address in its application
    Launch,  // an application (launcher, application entry, as administrator)
    Reveal,  // the item in the file manager
  };
  enum class Reason {
    NotFound,       // the item (or the application entry) does not exist
    AccessDenied,   // not allowed (a launcher that is not trusted)
    NoApplication,  // nothing handles it
    NotStarted,     // the program could not be started (missing, broken)
    Other,
  };
  Action action = Action::Open;
  Reason reason = Reason::Other;
  std::string path;    // the item as it was asked for
  std::string detail;  // the system's own message; may be empty
};

// What the user sees when an item cannot be opened, as the desktop's own
// "open" shows it: the desktop's "Open With" chooser for a file that no
// application handles, a message window for a failure. The calls block the
// calling task until they are answered or shown (never call them on the
// toolkit's main thread).
class FileActionPrompts {
 public:
  virtual ~FileActionPrompts() = default;
  // The id of the application the user chose for this one open of the
  // file (path, content type); nothing when cancelled or when no chooser
  // can be shown.
  virtual std::optional<std::string> chooseApplication(const std::string& path, const std::string& contentType) = 0;
  virtual void showFailure(const FileActionFailure& failure) = 0;
};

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
