// Opening items through GIO: default applications, trusted launchers and
// Start-menu application ids.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <memory>

#include "base/folders.h"
#include "base/log.h"
#include "base/path_clean.h"
#include "base/text.h"
#include "platform/file_actions_linux.h"
#include "xdg/virtual_items.h"

namespace vellomar::platform {
namespace {

// Decides what an item path stands for and opens it through GIO. openTargetFor sorts the path into
// a URI, a launcher file or an application id; openItem launches that target and, when no
// application handles a local file and a chooser is given, lets the user pick one. Outcomes travel
// as an optional OpenFailure, where nothing means success, and reportFailure turns a failure into
// a message and an error. Once a failure is a base::Error its code lives only in the text, so
// shellExecuteError and shellExecuteCodeOf must agree on the wording.
constexpr int kCodeNotFound = 2;
constexpr int kCodeAccessDenied = 5;
constexpr int kCodeNoAssociation = 31;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// unique_ptr does not call its deleter on null, so the result of a failed lookup can be wrapped
// first and tested afterwards.
struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

using Reason = FileActionFailure::Reason;

// The failure of a GIO call, its own message kept for the debug trace and
// the user's message.
OpenFailure fromGError(GError* raw) {
  // Takes ownership of the error and frees it on return; the message is copied into the failure
  // before that.
  ErrorPtr err(raw);
  if (!err) return OpenFailure{0, Reason::Other, ""};
  base::log::debug("open: " + std::string(err->message));
  const int code = shellExecuteCode(err->domain, err->code);
  // shellExecuteCode gives 0 for the spawn domain, which reasonOfCode would turn into Other, so a
  // program that did not start gets its reason here.
  const Reason reason = err->domain == G_SPAWN_ERROR ? Reason::NotStarted : reasonOfCode(code);
  return OpenFailure{code, reason, err->message};
}

bool hasWebScheme(std::string_view path) {
  const std::string lower = base::asciiLower(path.substr(0, 8));
  return base::startsWith(lower, "http://") || base::startsWith(lower, "https://");
}

// The place a built-in desktop icon stands for.
std::optional<std::string> classIdPlace(std::string_view classId, const base::EnvLookup& env) {
  const std::string id = base::asciiLower(classId);
  if (id == "{645ff040-5081-101b-9f08-00aa002f954e}") return "trash:///";
  if (id == "{20d04fe0-3aea-1069-a2d8-08002b30309d}") return "computer:///";
  if (id == "{f02c1a0d-be21-4350-88b0-7367fc96ef3c}") return "network:///";
  if (id == "{59031a47-3f72-44a7-89c5-5595fe6b30ee}") {
    // The home folder is the one place that depends on the environment. An unset HOME, or one that
    // is not an absolute path, gives nothing, and openTargetFor answers with code 31.
    auto home = base::nonEmptyEnv(env, "HOME");
    if (!home) return std::nullopt;
    char* uri = g_filename_to_uri(home->c_str(), nullptr, nullptr);
    if (uri == nullptr) return std::nullopt;
    std::string out(uri);
    g_free(uri);
    return out;
  }
  return std::nullopt;
}

OpenOutcome launch(GAppInfo* info, const std::vector<std::string>& uris) {
  GList* list = nullptr;
  // The list borrows the strings from uris, so only its nodes are freed after the launch.
  for (const std::string& uri : uris) list = g_list_append(list, const_cast<char*>(uri.c_str()));
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_uris(info, list, nullptr, &err);
  g_list_free(list);
  if (!ok) return fromGError(err);
  return std::nullopt;
}

OpenOutcome launchLauncherFile(const std::string& path) {
  // A launcher runs only when it is trusted, as the desktop's file managers
  // decide: it carries the executable bit.
  if (::access(path.c_str(), X_OK) != 0) {
    base::log::debug("open: the launcher " + path + " is not marked executable");
    return OpenFailure{kCodeAccessDenied, Reason::AccessDenied, ""};
  }
  // GIO refuses an entry that is not an application, or whose program
  // cannot be found.
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
  // GIO returns no GError here, so the failure is put together by hand. Its reason is NotStarted,
  // not the NoApplication that reasonOfCode gives for 31.
  if (!info) return OpenFailure{kCodeNoAssociation, Reason::NotStarted, ""};
  return launch(G_APP_INFO(info.get()), {});
}

OpenOutcome launchApplicationId(const std::string& id) {
  std::string desktopId = id;
  // Both forms of an id are accepted: "org.example.App" becomes "org.example.App.desktop", and an
  // id that already has the suffix stays as it is.
  if (!base::endsWith(desktopId, ".desktop")) desktopId += ".desktop";
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new(desktopId.c_str()));
  if (!info) return OpenFailure{kCodeNotFound, Reason::NotStarted, ""};
  return launch(G_APP_INFO(info.get()), {});
}

// The content type of a local file, as GIO guesses it from its name and
// first bytes; empty when it cannot be read.
std::string contentTypeOf(const std::string& uri) {
  GPtr<GFile> file(g_file_new_for_uri(uri.c_str()));
  GPtr<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                         G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
  if (!info) return "";
  const char* type = g_file_info_get_content_type(info.get());
  return type != nullptr ? type : "";
}

// No application handles the file: the user picks one for this open.
OpenOutcome openWithChosenApplication(const std::string& path, const std::string& uri, const OpenFailure& unhandled,
                                      FileActionPrompts& prompts) {
  const std::string type = contentTypeOf(uri);
  // Without a content type there is nothing to offer the chooser, so the first failure stands and
  // is shown to the user.
  if (type.empty()) return unhandled;
  const std::optional<std::string> chosen = prompts.chooseApplication(path, type);
  // Closing the chooser keeps the first failure's code for the caller, while the last field marks
  // it as cancelled so that reportFailure opens no further window.
  if (!chosen || chosen->empty()) return OpenFailure{unhandled.code, unhandled.reason, unhandled.detail, true};
  // The chosen id is used as given, without the suffix that launchApplicationId adds, so the
  // chooser must return the full desktop id.
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new(chosen->c_str()));
  if (!info) return OpenFailure{kCodeNotFound, Reason::NotStarted, ""};
  return launch(G_APP_INFO(info.get()), {uri});
}

}  // namespace

base::Error shellExecuteError(int code) {
  return base::Error("ShellExecuteW failed with code " + base::formatInt(code));
}

int shellExecuteCode(std::uint32_t domain, int code) {
  // Error numbers are unique only within their domain, so a number from another domain must not be
  // compared with the GIO ones.
  if (domain != G_IO_ERROR) return 0;
  switch (code) {
    case G_IO_ERROR_NOT_FOUND:
      return kCodeNotFound;
    case G_IO_ERROR_PERMISSION_DENIED:
      return kCodeAccessDenied;
    case G_IO_ERROR_NOT_SUPPORTED:
      return kCodeNoAssociation;
    default:
      return 0;
  }
}

base::Result<std::string> absoluteCleanPath(std::string_view path) {
  if (!path.empty() && path.front() == '/') return base::cleanPosixPath(path);
  // With a null buffer getcwd allocates the result itself, so it is released with free. In /home/u
  // the path "a/../b" is joined to "/home/u/a/../b" and cleaned to "/home/u/b"; an empty path
  // gives the working folder.
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return base::Error::fromErrno(errno);
  std::string joined = std::string(cwd) + "/" + std::string(path);
  std::free(cwd);
  return base::cleanPosixPath(joined);
}

base::Result<OpenTarget> openTargetFor(const std::string& path, const base::EnvLookup& env) {
  // A blank path names nothing (it is not a name in the working folder).
  if (path.find('\0') != std::string::npos || base::trim(path).empty()) return shellExecuteError(kCodeNotFound);
  if (hasWebScheme(path)) return OpenTarget{OpenTarget::Kind::Uri, path};
  if (base::startsWith(path, "::")) {
    auto place = classIdPlace(std::string_view(path).substr(2), env);
    if (!place) return shellExecuteError(kCodeNoAssociation);
    return OpenTarget{OpenTarget::Kind::Uri, *place};
  }
  if (auto id = xdg::appsFolderId(path)) return OpenTarget{OpenTarget::Kind::AppId, *id};
  auto abs = absoluteCleanPath(path);
  if (!abs.ok()) return shellExecuteError(kCodeNotFound);
  // The name alone decides, in any letter case, so /tmp/Tool.DESKTOP is a launcher too. Whether
  // the file exists is left to the code that uses the target.
  if (base::endsWith(base::asciiLower(*abs), ".desktop")) return OpenTarget{OpenTarget::Kind::Launcher, *abs};
  GError* err = nullptr;
  char* uri = g_filename_to_uri(abs->c_str(), nullptr, &err);
  // fromGError frees the error. It belongs to GLib's conversion domain, not to G_IO_ERROR, so the
  // code is 0.
  if (uri == nullptr) return shellExecuteError(fromGError(err).code);
  std::string out(uri);
  g_free(uri);
  return OpenTarget{OpenTarget::Kind::Uri, out};
}

Reason reasonOfCode(int code) {
  switch (code) {
    case kCodeNotFound:
      return Reason::NotFound;
    case kCodeAccessDenied:
      return Reason::AccessDenied;
    case kCodeNoAssociation:
      return Reason::NoApplication;
    default:
      return Reason::Other;
  }
}

int shellExecuteCodeOf(const base::Error& error) {
  constexpr std::string_view kPrefix = "ShellExecuteW failed with code ";
  const std::string text = error.text();
  // The prefix must open the text, so an error with other words in front of it gives 0.
  // "ShellExecuteW failed with code 31" gives 31, and a rest that does not parse as a number gives
  // 0.
  if (!base::startsWith(text, kPrefix)) return 0;
  return static_cast<int>(base::parseInt64Strict(std::string_view(text).substr(kPrefix.size())).value_or(0));
}

namespace {

OpenFailure openFailureOf(const base::Error& error) {
  const int code = shellExecuteCodeOf(error);
  return OpenFailure{code, reasonOfCode(code), ""};
}

}  // namespace

OpenAttempt openItem(const std::string& path, const base::EnvLookup& env, FileActionPrompts* chooser) {
  auto target = openTargetFor(path, env);
  if (!target.ok()) return {FileActionFailure::Action::Open, openFailureOf(target.error())};
  switch (target->kind) {
    case OpenTarget::Kind::Launcher:
      return {FileActionFailure::Action::Launch, launchLauncherFile(target->value)};
    case OpenTarget::Kind::AppId:
      return {FileActionFailure::Action::Launch, launchApplicationId(target->value)};
    case OpenTarget::Kind::Uri:
      // Leaves the switch for the launch below. The other two kinds return with the action Launch,
      // so that the message speaks of launching instead of opening.
      break;
  }
  GError* err = nullptr;
  if (g_app_info_launch_default_for_uri(target->value.c_str(), nullptr, &err)) {
    return {FileActionFailure::Action::Open, std::nullopt};
  }
  const OpenFailure failed = fromGError(err);
  if (failed.code == kCodeNoAssociation && chooser != nullptr && base::startsWith(target->value, "file://")) {
    return {FileActionFailure::Action::Open, openWithChosenApplication(path, target->value, failed, *chooser)};
  }
  return {FileActionFailure::Action::Open, failed};
}

base::Status reportFailure(FileActionPrompts* prompts, FileActionFailure::Action action, const std::string& path,
                           const OpenOutcome& outcome) {
  if (!outcome) return base::okStatus();
  if (prompts != nullptr && !outcome->cancelled) {
    prompts->showFailure(FileActionFailure{action, outcome->reason, path, outcome->detail});
  }
  // The error is returned even when nothing was shown, so after a cancelled chooser the caller
  // still learns that the item did not open.
  return shellExecuteError(outcome->code);
}

base::Status LinuxFileActions::OpenPath(const std::string& path) {
  const OpenAttempt attempt = openItem(path, options_.env, options_.prompts.get());
  return reportFailure(options_.prompts.get(), attempt.action, path, attempt.outcome);
}

// The verb is matched in any letter case, so "RunAs" works like "runas". Another verb gives code
// 31 without touching the FileActions object, and therefore without a message to the user.
base::Status openPathWithVerb(FileActions& actions, const std::string& verb, const std::string& path) {
  const std::string v = base::asciiLower(verb);
  if (v == "open") return actions.OpenPath(path);
  if (v == "runas") return actions.OpenPathAsAdmin(path);
  return shellExecuteError(kCodeNoAssociation);
}

}  // namespace vellomar::platform
