// What the pages ask the App to do besides preferences: sticky notes, web
// addresses, the settings window, opening, revealing, creating, renaming
// and deleting desktop items, and the extra folders the panel lists.
#pragma once

#include <string>
#include <vector>

#include "app/app_bound.h"
#include "base/result.h"
#include "desktop/item.h"
#include "notes/notes.h"

namespace vellomar {

class App;

class UserActions {
 public:
  explicit UserActions(App& app) : app_(app) {}

  base::Result<notes::NoteList> GetSidebarNotes();
  base::Result<notes::NoteList> AddSidebarNote(const std::string& text);
  base::Result<notes::NoteList> UpdateSidebarNote(const std::string& id, const std::string& text);
  base::Result<notes::NoteList> DeleteSidebarNote(const std::string& id);

  // Only http and https addresses, opened as given.
  base::Status OpenExternalURL(const std::string& address);
  base::Status OpenSettingsWindow();

  // Each acts only on a listed desktop item (reveal also on a listed folder).
  base::Status OpenDesktopItem(const std::string& path);
  base::Status OpenDesktopItemAsAdmin(const std::string& path);
  base::Status RevealInExplorer(const std::string& path);
  base::Result<desktop::Item> CreateDesktopItem(const std::string& kind, const std::string& name);
  base::Status DeleteDesktopItem(const std::string& path);
  base::Status RenameDesktopItem(const std::string& path, const std::string& newName);

  // The folder picker blocks until the user answers: never on the main thread.
  base::Status AddCustomDesktopPath();
  base::Status RemoveCustomDesktopPath(const std::string& path);
  // The saved folders in another order or fewer of them; a folder that is
  // not saved already is refused and nothing changes.
  base::Status SetCustomDesktopPaths(const std::vector<std::string>& paths);

  static void addBoundHandlers(App& app, BoundHandlers& handlers);

 private:
  // Gives the list to the desktop-items service (when there is one) and
  // saves what it accepted; emits on success.
  base::Status setCustomDesktopPaths(const std::vector<std::string>& paths);
  // The windows after something was opened outside.
  void settleAfterExternalLaunch();
  // Gets the panel out of the way before the settings window starts.
  void dismissTriggerPanelBeforeSettings();
  // The service and the listed check for a path operation: the service
  // then acts on the item's listed path, whatever the page's spelling. A
  // blank path goes to the service as it is, which refuses it in its own
  // words.
  struct ListedItem {
    std::shared_ptr<class DesktopItemsPort> service;
    std::string path;
  };
  base::Result<ListedItem> listedItem(const std::string& path);

  App& app_;
};

}  // namespace vellomar
