/*
 * Shows GTK dialogs and passes their answers to waiting threads. open() returns a wait, onResponse
 * turns the response into text, finish() stores it and wakes waitFor(). The signal handler holds
 * only a raw pointer, so open_ keeps the wait alive until forget(), closeAll() or, for dialogs
 * from show(), onResponse drops it. The widgets and open_ have no lock and belong to the GTK
 * thread; waitFor() must run on another one, or it would block the loop that delivers the
 * response.
 */
#include "windowshell/gtk_dialogs.h"

#include <algorithm>

namespace vellomar::windowshell {

std::shared_ptr<DialogWait> GtkDialogs::open(GtkWidget* dialog, DialogAnswer answerOf) {
  auto wait = std::make_shared<DialogWait>();
  wait->dialog = dialog;
  wait->answerOf = std::move(answerOf);
  // Has to be listed before the handler is connected, as the list is what keeps the handler's
  // pointer valid.
  open_.push_back(wait);
  g_signal_connect(dialog, "response", G_CALLBACK(&GtkDialogs::onResponse), wait.get());
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return wait;
}

// Nobody waits for this dialog or calls forget() for it, so the owner is set to let onResponse
// remove the entry.
void GtkDialogs::show(GtkWidget* dialog) { open(dialog, {})->owner = this; }

void GtkDialogs::onResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* wait = static_cast<DialogWait*>(data);
  // Read while the dialog still exists, since the answer comes from its widgets.
  std::string answer = wait->answerOf ? wait->answerOf(dialog, response) : std::string();
  g_signal_handlers_disconnect_by_data(dialog, data);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  wait->dialog = nullptr;
  finish(*wait, std::move(answer));
  // Last: this may release the wait.
  if (GtkDialogs* owner = wait->owner) {
    std::erase_if(owner->open_, [wait](const std::shared_ptr<DialogWait>& d) { return d.get() == wait; });
  }
}

void GtkDialogs::finish(DialogWait& wait, std::string answer) {
  {
    std::lock_guard<std::mutex> lock(wait.mu);
    wait.answer = std::move(answer);
    wait.done = true;
  }
  wait.cv.notify_all();
}

void GtkDialogs::closeAll() {
  std::vector<std::shared_ptr<DialogWait>> open;
  // The list is taken over first, so open_ is already empty while dialogs are destroyed, and the
  // local copy keeps the waits alive until the end.
  open.swap(open_);
  for (auto& d : open) {
    if (d->dialog != nullptr) {
      g_signal_handlers_disconnect_by_data(d->dialog, d.get());
      gtk_widget_destroy(d->dialog);
      d->dialog = nullptr;
    }
    // Releases a thread blocked in waitFor() with the same empty answer that a cancel gives.
    finish(*d, "");
  }
}

void GtkDialogs::forget(const std::shared_ptr<DialogWait>& wait) { std::erase(open_, wait); }

std::string GtkDialogs::waitFor(DialogWait& wait) {
  std::unique_lock<std::mutex> lock(wait.mu);
  // The predicate also covers an answer that arrived before the wait began.
  wait.cv.wait(lock, [&] { return wait.done; });
  return wait.answer;
}

namespace {

// Above the program's windows (the panel and the orb stay on top), in the
// middle of the screen: the program's own window may be hidden or tiny.
void raiseAboveTheProgram(GtkWidget* dialog) {
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
}

}  // namespace

GtkWidget* newFolderChooser(GtkWindow* parent, const FolderDialogOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  if (!options.defaultDirectory.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), options.defaultDirectory.c_str());
  }
  return dialog;
}

GtkWidget* newApplicationChooser(const ApplicationChooserOptions& options) {
  GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(nullptr, GTK_DIALOG_MODAL, options.contentType.c_str());
  if (!options.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  if (!options.heading.empty()) gtk_app_chooser_dialog_set_heading(GTK_APP_CHOOSER_DIALOG(dialog), options.heading.c_str());
  raiseAboveTheProgram(dialog);
  return dialog;
}

GtkWidget* newMessageWindow(const MessageWindowOptions& options) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", options.text.c_str());
  if (!options.detail.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.detail.c_str());
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.closeLabel.empty() ? "_Close" : options.closeLabel.c_str(),
                        GTK_RESPONSE_CLOSE);
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  raiseAboveTheProgram(dialog);
  return dialog;
}

std::string chosenFolder(GtkDialog* dialog, gint response) {
  std::string folder;
  if (response != GTK_RESPONSE_ACCEPT) return folder;
  // GTK hands over a new string to be freed, or null when there is no local path; the result is
  // then empty, as for a cancel.
  if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
    folder = name;
    g_free(name);
  }
  return folder;
}

std::string chosenApplication(GtkDialog* dialog, gint response) {
  std::string id;
  // The application chooser reports OK where the folder dialog above was given ACCEPT.
  if (response != GTK_RESPONSE_OK) return id;
  if (GAppInfo* info = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
    // The id may be null and belongs to info, so it is copied before the reference is dropped.
    if (const char* appId = g_app_info_get_id(info)) id = appId;
    g_object_unref(info);
  }
  return id;
}

}  // namespace vellomar::windowshell
