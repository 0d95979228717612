// The window shell's dialogs: each is made and answered on the main thread
// and waited for (when it has an answer) on the caller's task. Every dialog
// still open when the loop ends is closed; its waiter gets "".
#pragma once

#include <gtk/gtk.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "windowshell/window_shell.h"

namespace vellomar::windowshell {

// The answer of a dialog from its response (main thread).
using DialogAnswer = std::function<std::string(GtkDialog* dialog, gint response)>;

struct DialogWait {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string answer;
  GtkWidget* dialog = nullptr;
  DialogAnswer answerOf;
  class GtkDialogs* owner = nullptr;  // set: dropped at its response (nobody waits)
};

class GtkDialogs {
 public:
  // Main thread: shows the dialog and keeps it until its response (or
  // closeAll); the caller waits for it and then forgets it.
  std::shared_ptr<DialogWait> open(GtkWidget* dialog, DialogAnswer answerOf);
  // Main thread: shows a dialog that nobody waits for; dropped at its
  // response.
  void show(GtkWidget* dialog);
  // Main thread: closes every dialog still open.
  void closeAll();
  // Main thread: drops a finished dialog.
  void forget(const std::shared_ptr<DialogWait>& wait);

  // The caller's task: the dialog's answer once it has one.
  static std::string waitFor(DialogWait& wait);

 private:
  static void onResponse(GtkDialog* dialog, gint response, gpointer data);
  static void finish(DialogWait& wait, std::string answer);

  std::vector<std::shared_ptr<DialogWait>> open_;
};

// The dialogs (main thread). `parent` may be null.
GtkWidget* newFolderChooser(GtkWindow* parent, const FolderDialogOptions& options);
GtkWidget* newApplicationChooser(const ApplicationChooserOptions& options);
GtkWidget* newMessageWindow(const MessageWindowOptions& options);

// The answers: the chosen folder, the chosen application's id.
std::string chosenFolder(GtkDialog* dialog, gint response);
std::string chosenApplication(GtkDialog* dialog, gint response);

}  // namespace vellomar::windowshell
