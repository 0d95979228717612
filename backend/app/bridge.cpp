/*
 * Connects the operations a page calls by name to the App's methods. One table holds the
 * operations' names and argument kinds; bindings() walks it, pairs each row with a handler from
 * boundHandlers(), and registers a wrapper that checks the arguments before the handler runs.
 * Results go back as text, mostly encoded JSON, or as an error. A row without a handler is still
 * bound and answers with the not-available error, so a working operation needs both a row and a
 * handler under the same spelling.
 */
#include "app/bridge.h"

#include <functional>
#include <map>

#include "app/app.h"
#include "app/preference_setters.h"
#include "app/user_actions.h"
#include "base/text.h"
#include "systemstats/sampler.h"

namespace vellomar {

namespace {

template <typename T>
base::Result<T> decodeArg(const base::json::Node& n) {
  T value{};
  // The decoder keeps its failure to itself, so ok() has to be asked after decode; on an error,
  // whatever value holds by then is dropped.
  base::json::Decoder d;
  base::json::decode(d, n, value);
  if (!d.ok()) return *d.error();
  return value;
}

std::string jsonText(const base::json::Ordered& v) { return base::json::encode(v, -1); }
// Wraps the text in a JSON value first, so that the page gets a quoted and escaped string rather
// than bare characters.
std::string jsonText(const std::string& s) { return jsonText(base::json::Ordered(s)); }

}  // namespace

base::Status BridgeArgs::expect(std::size_t count) const {
  // Anything but a JSON array counts as zero arguments: an operation that takes none accepts it,
  // while one that takes two reports "expected 2 arguments, got 0".
  const std::size_t got = args_.isArray() ? args_.items.size() : 0;
  if (got == count) return {};
  return base::Error(operation_ + ": expected " + base::formatInt(static_cast<std::int64_t>(count)) +
                     " arguments, got " + base::formatInt(static_cast<std::int64_t>(got)));
}

// The typed readers do not check the index themselves, so expect() has to have passed first; for
// bound calls checkArgs sees to that.
base::Result<std::string> BridgeArgs::text(std::size_t i) const { return decodeArg<std::string>(raw(i)); }
base::Result<bool> BridgeArgs::flag(std::size_t i) const { return decodeArg<bool>(raw(i)); }
base::Result<int> BridgeArgs::integer(std::size_t i) const { return decodeArg<int>(raw(i)); }
base::Result<std::vector<std::string>> BridgeArgs::texts(std::size_t i) const {
  return decodeArg<std::vector<std::string>>(raw(i));
}

base::Error notAvailable(std::string_view operation) {
  return base::Error(std::string(operation) + " is not available in this build");
}

namespace {

// How each argument is decoded: s text, b flag, i integer, l list of texts,
// o any JSON value.
struct OperationSpec {
  const char* name;
  // One letter per position, so the length is also the required count: "soo" is a text followed by
  // two JSON values, and an empty string means no arguments.
  const char* args;
};

// Every bound operation with its argument kinds.
const std::vector<OperationSpec>& operationSpecs() {
  // Built on the first call and shared afterwards. The order of the rows is the order in which the
  // names are listed and bound.
  static const std::vector<OperationSpec> kSpecs{
      {"AddCustomDesktopPath", ""},      {"AddSidebarNote", "s"},
      {"BeginDesktopPanelDrag", ""},     {"CloseDesktopHotkeySearch", ""},
      {"CloseDesktopPanelSearch", ""},   {"CollapsePanel", ""},
      {"ConsumeSettingsIntent", ""},     {"CreateDesktopItem", "ss"},
      {"DeleteDesktopItem", "s"},        {"DeleteGalleryTheme", "s"},
      {"DeleteSidebarNote", "s"},        {"DeleteStorePackage", "ss"},
      {"DownloadAppUpdate", "o"},        {"ExpandOrb", ""},
      {"GetAppFoldersModifiedUnixMilli", ""}, {"GetAppVersion", ""},
      {"GetLaunchMode", ""},             {"GetSidebarNotes", ""},
      {"GetState", ""},                  {"GetSystemLocale", ""},
      {"GetSystemMonitorSnapshot", ""},  {"HandleNotificationAction", "ss"},
      {"HideWindow", ""},                {"InstallAppUpdate", "s"},
      {"InstallGalleryTheme", "ss"},     {"InstallStorePackage", "sss"},
      {"ListStorePackages", "s"},        {"LoadAppFolders", ""},
      {"LoadWorkspaceAppFolders", ""},   {"OpenDesktopItem", "s"},
      {"OpenDesktopItemAsAdmin", "s"},   {"OpenExternalURL", "s"},
      {"OpenSettingsWindow", ""},        {"PasteFileAtCursor", "s"},
      {"QuitApp", ""},                   {"ReadStorePackageFile", "sss"},
      {"RefreshSidebar", ""},            {"RemoveCustomDesktopPath", "s"},
      {"RenameDesktopItem", "ss"},       {"ReturnToOrb", ""},
      {"RevealInExplorer", "s"},         {"SaveAppFolders", "o"},
      {"SaveWorkspaceAppFolders", "o"},  {"SetCustomDesktopPaths", "l"},
      {"SetDesktopPanelEnabled", "b"},   {"SetDesktopPanelIdleOpacity", "i"},
      {"SetDesktopPanelMonitor", "s"},   {"SetDraggingOut", "b"},
      {"SetGlobalHotkey", "s"},          {"SetLanguageMode", "s"},
      {"SetLayoutMode", "s"},            {"SetOrbStyle", "s"},
      {"SetPanelOpacityMode", "s"},      {"SetPanelPinned", "b"},
      {"SetPanelTint", "s"},             {"SetSidebarNewsCategories", "l"},
      {"SetSidebarNewsSource", "s"},     {"SetSidebarWeatherLocation", "s"},
      {"SetThemeMode", "s"},             {"SetUISizePercent", "i"},
      {"String", ""},                    {"ToggleAutoHideOrbFullscreen", ""},
      {"ToggleAutoStart", ""},           {"ToggleDesktopIcons", ""},
      {"ToggleFloatingOrbVisible", ""},  {"ToggleHotkeyOpensSearch", ""},
      {"TogglePanelPinned", ""},         {"UpdateSidebarNote", "ss"},
      {"LoadPluginModule", "s"},         {"RenderPluginCard", "soo"},
      {"UpdatePluginCard", "so"},
  };
  return kSpecs;
}

// Checks the count and decodes each argument by its kind; the decoded
// values themselves are read again by the handler.
base::Status checkArgs(const OperationSpec& spec, const base::json::Node& args) {
  BridgeArgs a(spec.name, args);
  const std::string kinds = spec.args;
  if (auto ok = a.expect(kinds.size()); !ok) return ok;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // A default Status means success, so an argument that decodes leaves it as it is.
    base::Status st;
    switch (kinds[i]) {
      case 's':
        if (auto v = a.text(i); !v) st = v.error();
        break;
      case 'b':
        if (auto v = a.flag(i); !v) st = v.error();
        break;
      case 'i':
        if (auto v = a.integer(i); !v) st = v.error();
        break;
      case 'l':
        if (auto v = a.texts(i); !v) st = v.error();
        break;
      // The kind 'o' ends up here. Its shape is not checked at this point, so the handler has to
      // report a value it cannot decode.
      default:
        break;
    }
    // The first argument that fails decides the error; later ones are not decoded.
    if (!st) return st;
  }
  return {};
}

}  // namespace

const std::vector<std::string>& boundOperationNames() {
  // Copied once from the table by the initializing lambda, so the names cannot drift away from the
  // rows that are bound.
  static const std::vector<std::string> kNames = [] {
    std::vector<std::string> names;
    for (const auto& spec : operationSpecs()) names.emplace_back(spec.name);
    return names;
  }();
  return kNames;
}

// Builds a new map on every call. The handlers hold a plain this pointer, so the App has to
// outlive them. The helper lambdas below turn the App's own result types into the text or error a
// handler returns, and are captured by copy because they are locals, gone by the time a handler
// runs.
BoundHandlers App::boundHandlers() {
  const auto state = [this]() -> base::Result<std::string> { return encodeUIState(currentState()); };
  const auto folders = [](base::Result<std::vector<AppFolder>> r) -> base::Result<std::string> {
    if (!r) return r.error();
    return jsonText(toJson(r.value()));
  };
  const auto status = [](base::Status st) -> base::Result<std::string> {
    if (!st) return st.error();
    // A success that carries no value becomes an empty text, not a JSON value.
    return std::string();
  };
  const auto decodeFolders = [](const BridgeArgs& a) -> base::Result<std::vector<AppFolder>> {
    return decodeArg<std::vector<AppFolder>>(a.raw(0));
  };

  BoundHandlers handlers{
      {"GetState", [state](const BridgeArgs&) { return state(); }},
      {"GetLaunchMode", [this](const BridgeArgs&) -> base::Result<std::string> { return jsonText(GetLaunchMode()); }},
      {"GetAppVersion", [this](const BridgeArgs&) -> base::Result<std::string> { return jsonText(GetAppVersion()); }},
      {"GetSystemLocale",
       [this](const BridgeArgs&) -> base::Result<std::string> { return jsonText(GetSystemLocale()); }},
      {"GetSystemMonitorSnapshot",
       [this](const BridgeArgs&) -> base::Result<std::string> {
         return jsonText(systemstats::toJson(GetSystemMonitorSnapshot()));
       }},
      {"String", [this](const BridgeArgs&) -> base::Result<std::string> { return jsonText(String()); }},
      {"ConsumeSettingsIntent",
       [this](const BridgeArgs&) -> base::Result<std::string> {
         return encodeSettingsLaunchIntent(ConsumeSettingsIntent());
       }},
      {"LoadAppFolders", [this, folders](const BridgeArgs&) { return folders(appFolders_.LoadAppFolders()); }},
      {"LoadWorkspaceAppFolders",
       [this, folders](const BridgeArgs&) { return folders(appFolders_.LoadWorkspaceAppFolders()); }},
      {"SaveAppFolders",
       [this, status, decodeFolders](const BridgeArgs& a) -> base::Result<std::string> {
         // checkArgs lets any JSON through for this argument, so a list of the wrong shape is
         // first caught here, before anything is saved.
         auto list = decodeFolders(a);
         if (!list) return list.error();
         return status(appFolders_.SaveAppFolders(list.value()));
       }},
      {"SaveWorkspaceAppFolders",
       [this, status, decodeFolders](const BridgeArgs& a) -> base::Result<std::string> {
         auto list = decodeFolders(a);
         if (!list) return list.error();
         return status(appFolders_.SaveWorkspaceAppFolders(list.value()));
       }},
      {"GetAppFoldersModifiedUnixMilli",
       [this](const BridgeArgs&) -> base::Result<std::string> {
         auto ms = appFolders_.GetAppFoldersModifiedUnixMilli();
         if (!ms) return ms.error();
         // Decimal digits are valid JSON as they stand, so the encoder is not needed.
         return base::formatInt(ms.value());
       }},
  };

  // The other parts add their operations to the same map, passed by reference. A name added here
  // but missing from operationSpecs() is not bound, because bindings() starts from the table.
  PreferenceSetters::addBoundHandlers(*this, handlers);
  UserActions::addBoundHandlers(*this, handlers);
  AppUpdates::addBoundHandlers(*this, handlers);
  addContentBoundHandlers(*this, handlers);
  addPluginSandboxBoundHandlers(*this, handlers);
  parts_->addBoundHandlers(handlers);
  wiring_->addBoundHandlers(*this, handlers);
  return handlers;
}

// Gives, in table order, the operations that would answer with the not-available error, by
// comparing the table with the same map that bindings() uses.
std::vector<std::string> App::unboundOperationNames() {
  const BoundHandlers handlers = boundHandlers();
  std::vector<std::string> names;
  for (const OperationSpec& spec : operationSpecs()) {
    if (handlers.find(spec.name) == handlers.end()) names.emplace_back(spec.name);
  }
  return names;
}

windowshell::BoundOperations App::bindings() {
  using Handler = BoundHandler;
  const BoundHandlers handlers = boundHandlers();
  windowshell::BoundOperations ops;
  for (const OperationSpec& spec : operationSpecs()) {
    auto found = handlers.find(spec.name);
    Handler handler = found != handlers.end()
                          ? found->second
                          : Handler([name = std::string(spec.name)](const BridgeArgs&) -> base::Result<std::string> {
                              return notAvailable(name);
                            });
    (void)ops.add(spec.name, [this, spec, handler](const base::json::Node& args) -> base::Result<std::string> {
      // Runs on each call ahead of the handler, which can then read its positions without testing
      // the count.
      if (auto ok = checkArgs(spec, args); !ok) return ok.error();
      // Asked at call time, not when binding. It may be null, and then the handler gets a null
      // stop signal and must allow for that.
      windowshell::WindowShell* ctx = context();
      // BridgeArgs only refers to args, so a handler must not keep it beyond the call.
      return handler(BridgeArgs(spec.name, args, ctx != nullptr ? &ctx->boundCallStop() : nullptr));
    });
  }
  return ops;
}

}  // namespace vellomar
