/*
 * Turns calls from a page into work on the notes database, the system's file actions, the
 * desktop-items service and the settings. Bound handlers unpack the arguments, build a short-lived
 * UserActions around the shared App, and encode its answer as text or an error. Opening, deleting
 * or renaming an item first checks the path against the service's current snapshot, then hands the
 * service the listed spelling. Successful opens and reveals rearrange the windows; successful
 * creates, deletes, renames and saved folder changes emit the state. Folder changes go to the
 * service first and then to the settings, so the file follows what the service took.
 */
#include "app/user_actions.h"

#include <chrono>
#include <set>

#include "app/app.h"
#include "app/listed_paths.h"
#include "settings/settings.h"
#include "settings/settings_paths.h"
#include "base/log.h"
#include "base/text.h"
#include "desktop/service.h"

namespace vellomar {

namespace {

// How long a hidden panel window is given before the settings window is launched. The test for the
// launch checks this lower bound of 80 ms against the fake clock.
constexpr base::Duration kDismissBeforeSettings = std::chrono::milliseconds(80);
constexpr const char* kFolderPickerTitle = "Choose a folder to organize with Vellomar";

base::Error desktopServiceUnavailable() { return base::Error("desktop service is unavailable"); }

// The database path is worked out again for each call from the settings environment. When that
// fails, f is not run and the path error becomes the answer, so the four note operations share one
// failure route.
template <typename F>
base::Result<notes::NoteList> withNotesDB(const App& app, F f) {
  auto path = notesDBFilePath(app.settingsContext().env);
  if (!path) return path.error();
  return f(path.value());
}

bool startsWithNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::asciiLower(text.substr(0, prefix.size())) == prefix;
}

// A failed open, launch or reveal, which the user was shown, is logged and
// returned to the page.
base::Status loggedFailure(base::Status st, const std::string& what, const std::string& path) {
  // The words in what must read on from "failed to ", since they are joined into one sentence:
  // "open" with a path gives: failed to open "/x": reason. The status is passed through unchanged,
  // so callers can return the result directly.
  if (!st.ok()) base::log::warn("failed to " + what + " " + base::quote(path) + ": " + st.error().text());
  return st;
}

}  // namespace

// ---- notes -------------------------------------------------------------------------

base::Result<notes::NoteList> UserActions::GetSidebarNotes() {
  return withNotesDB(app_, [](const std::string& db) { return notes::List(db); });
}
base::Result<notes::NoteList> UserActions::AddSidebarNote(const std::string& text) {
  return withNotesDB(app_, [&](const std::string& db) { return notes::Add(db, text); });
}
base::Result<notes::NoteList> UserActions::UpdateSidebarNote(const std::string& id, const std::string& text) {
  return withNotesDB(app_, [&](const std::string& db) { return notes::Update(db, id, text); });
}
base::Result<notes::NoteList> UserActions::DeleteSidebarNote(const std::string& id) {
  return withNotesDB(app_, [&](const std::string& db) { return notes::Delete(db, id); });
}

// ---- outside ---------------------------------------------------------------------------

base::Status UserActions::OpenExternalURL(const std::string& address) {
  const std::string trimmed = base::trim(address);
  if (trimmed.empty()) return base::Error("open external url: empty url");
  if (!startsWithNoCase(trimmed, "http://") && !startsWithNoCase(trimmed, "https://")) {
    return base::Error("open external url: unsupported url " + base::quote(trimmed));
  }
  return loggedFailure(app_.fileActions().OpenPath(trimmed), "open", trimmed);
}

base::Status UserActions::OpenSettingsWindow() {
  // In the settings process the request counts as a success and launches nothing.
  if (app_.isSettings()) return {};
  dismissTriggerPanelBeforeSettings();
  return app_.wiring().launchSettingsWindowWithIntent(app_, SettingsLaunchIntent{});
}

// Unlike settleAfterExternalLaunch, this runs before the launch, may block the caller for the
// delay, and leaves a shell alone unless it is showing its panel view. Before the page is ready it
// does nothing, and the launch goes ahead at once.
void UserActions::dismissTriggerPanelBeforeSettings() {
  if (!app_.pageReady()) return;
  PresentationPort& parts = app_.presentationPort();
  if (app_.isPanel()) {
    // A panel presented on the desktop is only set idle, not hidden, so there is no window change
    // to wait for and the delay is skipped.
    if (parts.desktopPanelPresentationActive()) {
      parts.setDesktopPanelIdle(true);
      return;
    }
    // The hide has to come before the sleep, because the delay counts from it. The stop signal is
    // local and nothing raises it, so the wait runs its full length on the App's clock.
    parts.hidePanelWindow();
    base::StopSignal never;
    (void)app_.clock().sleepFor(kDismissBeforeSettings, never);
  } else if (app_.isShell()) {
    // The view mode is read through readState, and the orb is shown only when it is "panel". A
    // shell in another mode keeps its window as it is.
    if (app_.readState([](const AppStateFields& f) { return f.viewMode; }) == "panel") app_.showOrbWindow();
  }
}

// Called only after an open or reveal has succeeded, so a failure leaves the windows where the
// user had them. A shell goes to the orb whatever its view mode, and there is no delay, since
// nothing is started afterwards. In a process that is neither panel nor shell nothing happens.
void UserActions::settleAfterExternalLaunch() {
  if (!app_.pageReady()) return;
  PresentationPort& parts = app_.presentationPort();
  if (app_.isPanel()) {
    if (parts.desktopPanelPresentationActive()) {
      parts.setDesktopPanelIdle(true);
    } else {
      parts.hidePanelWindow();
    }
  } else if (app_.isShell()) {
    app_.showOrbWindow();
  }
}

// ---- desktop items --------------------------------------------------------------------

base::Result<UserActions::ListedItem> UserActions::listedItem(const std::string& path) {
  // The shared pointer is moved into the result, so the service stays alive until the caller has
  // finished with it. It is tested before the path: with no service, even a blank path is answered
  // with the unavailable error.
  std::shared_ptr<DesktopItemsPort> service = app_.desktopService().get();
  if (!service) return desktopServiceUnavailable();
  if (base::trim(path).empty()) return ListedItem{std::move(service), path};
  // The snapshot is taken anew for each call, so an item that has left the list is refused from
  // then on.
  std::optional<std::string> listed = listedDesktopItemPath(service->Snapshot(), path);
  if (!listed) return notListedDesktopItem(path);
  return ListedItem{std::move(service), std::move(*listed)};
}

base::Status UserActions::OpenDesktopItem(const std::string& path) {
  auto item = listedItem(path);
  if (!item) return item.error();
  // The service gets the listed path, while the log line quotes the path as the page wrote it.
  if (auto opened = item->service->Open(item->path); !opened) return loggedFailure(opened, "open", path);
  settleAfterExternalLaunch();
  return {};
}

base::Status UserActions::OpenDesktopItemAsAdmin(const std::string& path) {
  auto item = listedItem(path);
  if (!item) return item.error();
  if (auto opened = item->service->OpenAsAdmin(item->path); !opened) {
    return loggedFailure(opened, "open as administrator", path);
  }
  settleAfterExternalLaunch();
  return {};
}

base::Status UserActions::RevealInExplorer(const std::string& path) {
  // This check is made here because reveal does not go through listedItem, where a blank path
  // would be passed on to the service.
  if (base::trim(path).empty()) return base::Error("path is required");
  // Without a service only the folders the state lists are known.
  std::shared_ptr<DesktopItemsPort> service = app_.desktopService().get();
  // With no service the snapshot is built from the saved custom folders and the environment. That
  // lets the settings process reveal those folders although it has no items to list.
  const desktop::Snapshot listed =
      service ? service->Snapshot()
              : desktop::DefaultSnapshot(loadAppSettings(app_.settingsContext()).CustomPaths, app_.settingsContext().env);
  if (!listedDesktopItemOrFolder(listed, path)) return notListedDesktopItem(path);
  // Unlike the item operations, the path goes out in the page's own spelling once it has been
  // matched, and it goes to the file actions rather than the service.
  if (auto shown = app_.fileActions().RevealPath(path); !shown) return loggedFailure(shown, "show in the file manager", path);
  settleAfterExternalLaunch();
  return {};
}

base::Result<desktop::Item> UserActions::CreateDesktopItem(const std::string& kind, const std::string& name) {
  std::shared_ptr<DesktopItemsPort> service = app_.desktopService().get();
  if (!service) return desktopServiceUnavailable();
  // There is no listed path to check yet, so kind and name go straight to the service. The state
  // is emitted only when the item was made.
  auto item = service->Create(kind, name);
  if (!item) return item.error();
  app_.emitState();
  return item;
}

base::Status UserActions::DeleteDesktopItem(const std::string& path) {
  auto item = listedItem(path);
  if (!item) return item.error();
  if (auto deleted = item->service->Delete(item->path); !deleted) return deleted;
  app_.emitState();
  return {};
}

base::Status UserActions::RenameDesktopItem(const std::string& path, const std::string& newName) {
  auto item = listedItem(path);
  if (!item) return item.error();
  if (auto renamed = item->service->Rename(item->path, newName); !renamed) return renamed;
  app_.emitState();
  return {};
}

// ---- custom folders ---------------------------------------------------------------------

base::Status UserActions::AddCustomDesktopPath() {
  windowshell::WindowShell* ctx = app_.context();
  if (ctx == nullptr) return base::Error("application context is unavailable");
  windowshell::FolderDialogOptions options;
  options.title = kFolderPickerTitle;
  auto chosen = ctx->chooseFolder(options);
  if (!chosen) return chosen.error();
  // A blank answer stands for a cancelled picker and must end here, before anything is saved or
  // emitted.
  const std::string folder = base::trim(chosen.value());
  if (folder.empty()) return {};  // cancelled
  std::vector<std::string> paths = loadAppSettings(app_.settingsContext()).CustomPaths;
  // The saved list is read after the picker closes, so changes made while it was open are kept.
  // Normalizing drops repeats: with "/srv/a" saved, picking "/srv//a/" leaves just "/srv/a".
  paths.push_back(folder);
  return setCustomDesktopPaths(normalizeCustomPaths(paths, app_.settingsContext().pathRules));
}

base::Status UserActions::RemoveCustomDesktopPath(const std::string& path) {
  if (base::trim(path).empty()) return {};
  const PathRules& rules = app_.settingsContext().pathRules;
  // Entries are compared by key, not by text, so " /srv//b/ " removes a saved "/srv/b". When no
  // entry matches, the same list is still saved and emitted.
  const std::string key = normalizePathSettingKey(path, rules);
  std::vector<std::string> kept;
  for (const std::string& entry : loadAppSettings(app_.settingsContext()).CustomPaths) {
    if (normalizePathSettingKey(entry, rules) != key) kept.push_back(entry);
  }
  return setCustomDesktopPaths(kept);
}

base::Status UserActions::SetCustomDesktopPaths(const std::vector<std::string>& paths) {
  // A page may drop or reorder the saved folders, never add one: a new
  // folder comes only from the user's pick (AddCustomDesktopPath), so that a
  // page cannot widen the paths that open, rename and delete accept.
  const PathRules& rules = app_.settingsContext().pathRules;
  // Holds comparison keys rather than paths, so a page may write a saved folder differently, for
  // instance with a trailing slash, and still have it recognized.
  std::set<std::string> saved;
  for (const std::string& entry : loadAppSettings(app_.settingsContext()).CustomPaths) {
    saved.insert(normalizePathSettingKey(entry, rules));
  }
  std::vector<std::string> wanted = normalizeCustomPaths(paths, rules);
  // One unknown folder refuses the whole request. The loop finishes before anything is passed on,
  // so no part of the list is applied.
  for (const std::string& path : wanted) {
    if (saved.count(normalizePathSettingKey(path, rules)) == 0) {
      return base::Error("set custom desktop paths: " + base::quote(path) +
                         " is not a saved folder; new folders are added through the folder picker");
    }
  }
  return setCustomDesktopPaths(wanted);
}

base::Status UserActions::setCustomDesktopPaths(const std::vector<std::string>& paths) {
  const PathRules& rules = app_.settingsContext().pathRules;
  std::vector<std::string> toSave = normalizeCustomPaths(paths, rules);
  // The service comes before the file: if it fails, the return here leaves the saved settings
  // untouched. With no service the normalized list goes straight to the file.
  if (std::shared_ptr<DesktopItemsPort> service = app_.desktopService().get()) {
    if (auto taken = service->SetCustomRoots(toSave); !taken) return taken;
    // The file holds what the service accepted.
    toSave = normalizeCustomPaths(service->Snapshot().CustomPaths, rules);
  }
  auto saved =
      updatePreference(app_.settingsContext(), "customPaths", [&](AppSettings& s) { s.CustomPaths = toSave; });
  if (!saved) return saved.error();
  app_.emitState();
  return {};
}

// ---- bound operations ---------------------------------------------------------------------

void UserActions::addBoundHandlers(App& app, BoundHandlers& handlers) {
  // The handlers keep this raw pointer, so the App must outlive them. Each call builds its own
  // UserActions, which holds nothing but the reference, so no state passes from one call to the
  // next.
  App* a = &app;
  const auto noteList = [](const base::Result<notes::NoteList>& r) -> base::Result<std::string> {
    if (!r) return r.error();
    return base::json::encode(notes::toJson(r.value()), -1);
  };
  // Success is reported as an empty string, for operations that have no value to give back.
  const auto done = [](const base::Status& st) -> base::Result<std::string> {
    if (!st) return st.error();
    return std::string();
  };
  // The state is built after the step, also when the step failed.
  const auto stateOr = [a](const base::Status& st) -> base::Result<std::string> {
    std::string state = encodeUIState(a->currentState());
    if (!st) return st.error();
    return state;
  };
  using PathStep = base::Status (UserActions::*)(const std::string&);
  // Fits only the operations that take one path or address and return a Status. The member pointer
  // is copied into the handler, so the local pathStep may go out of scope.
  const auto pathStep = [a, done](PathStep step) {
    return [a, done, step](const BridgeArgs& args) { return done((UserActions(*a).*step)(args.text(0).value())); };
  };

  handlers["GetSidebarNotes"] = [a, noteList](const BridgeArgs&) { return noteList(UserActions(*a).GetSidebarNotes()); };
  handlers["AddSidebarNote"] = [a, noteList](const BridgeArgs& args) {
    return noteList(UserActions(*a).AddSidebarNote(args.text(0).value()));
  };
  handlers["UpdateSidebarNote"] = [a, noteList](const BridgeArgs& args) {
    return noteList(UserActions(*a).UpdateSidebarNote(args.text(0).value(), args.text(1).value()));
  };
  handlers["DeleteSidebarNote"] = [a, noteList](const BridgeArgs& args) {
    return noteList(UserActions(*a).DeleteSidebarNote(args.text(0).value()));
  };
  handlers["OpenExternalURL"] = pathStep(&UserActions::OpenExternalURL);
  handlers["OpenSettingsWindow"] = [a, done](const BridgeArgs&) { return done(UserActions(*a).OpenSettingsWindow()); };
  handlers["OpenDesktopItem"] = pathStep(&UserActions::OpenDesktopItem);
  handlers["OpenDesktopItemAsAdmin"] = pathStep(&UserActions::OpenDesktopItemAsAdmin);
  handlers["RevealInExplorer"] = pathStep(&UserActions::RevealInExplorer);
  handlers["DeleteDesktopItem"] = pathStep(&UserActions::DeleteDesktopItem);
  handlers["RenameDesktopItem"] = [a, done](const BridgeArgs& args) {
    return done(UserActions(*a).RenameDesktopItem(args.text(0).value(), args.text(1).value()));
  };
  handlers["CreateDesktopItem"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    auto item = UserActions(*a).CreateDesktopItem(args.text(0).value(), args.text(1).value());
    if (!item) return item.error();
    return base::json::encode(desktop::itemJson(item.value()), -1);
  };
  // The three folder handlers answer with the whole encoded state, so the page gets the resulting
  // list in the reply itself.
  handlers["AddCustomDesktopPath"] = [a, stateOr](const BridgeArgs&) {
    return stateOr(UserActions(*a).AddCustomDesktopPath());
  };
  handlers["RemoveCustomDesktopPath"] = [a, stateOr](const BridgeArgs& args) {
    return stateOr(UserActions(*a).RemoveCustomDesktopPath(args.text(0).value()));
  };
  handlers["SetCustomDesktopPaths"] = [a, stateOr](const BridgeArgs& args) {
    return stateOr(UserActions(*a).SetCustomDesktopPaths(args.texts(0).value()));
  };
}

}  // namespace vellomar
