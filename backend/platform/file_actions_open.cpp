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

constexpr int kCodeNotFound = 2;
constexpr int kCodeAccessDenied = 5;
constexpr int kCodeNoAssociation = 31;

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct ObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

// The failure of a GIO call, its own message kept for the debug trace.
base::Error fromGError(GError* raw) {
  ErrorPtr err(raw);
  if (!err) return shellExecuteError(0);
  base::log::debug("open: " + std::string(err->message));
  return shellExecuteError(shellExecuteCode(err->domain, err->code));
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

base::Status launch(GAppInfo* info, const std::vector<std::string>& uris) {
  GList* list = nullptr;
  for (const std::string& uri : uris) list = g_list_append(list, const_cast<char*>(uri.c_str()));
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_uris(info, list, nullptr, &err);
  g_list_free(list);
  if (!ok) return fromGError(err);
  return base::okStatus();
}

base::Status launchLauncherFile(const std::string& path) {
  // A launcher runs only when it is trusted, as the desktop's file managers
  // decide: it carries the executable bit.
  if (::access(path.c_str(), X_OK) != 0) {
    base::log::debug("open: the launcher " + path + " is not marked executable");
    return shellExecuteError(kCodeAccessDenied);
  }
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(path.c_str()));
  if (!info) return shellExecuteError(kCodeNoAssociation);
  return launch(G_APP_INFO(info.get()), {});
}

base::Status launchApplicationId(const std::string& id) {
  std::string desktopId = id;
  if (!base::endsWith(desktopId, ".desktop")) desktopId += ".desktop";
  GPtr<GDesktopAppInfo> info(g_desktop_app_info_new(desktopId.c_str()));
  if (!info) return shellExecuteError(kCodeNotFound);
  return launch(G_APP_INFO(info.get()), {});
}

}  // namespace

base::Error shellExecuteError(int code) {
  return base::Error("ShellExecuteW failed with code " + base::formatInt(code));
}

int shellExecuteCode(std::uint32_t domain, int code) {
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
  if (base::endsWith(base::asciiLower(*abs), ".desktop")) return OpenTarget{OpenTarget::Kind::Launcher, *abs};
  GError* err = nullptr;
  char* uri = g_filename_to_uri(abs->c_str(), nullptr, &err);
  if (uri == nullptr) return fromGError(err);
  std::string out(uri);
  g_free(uri);
  return OpenTarget{OpenTarget::Kind::Uri, out};
}

base::Status LinuxFileActions::OpenPath(const std::string& path) {
  auto target = openTargetFor(path, options_.env);
  if (!target.ok()) return target.error();
  switch (target->kind) {
    case OpenTarget::Kind::Launcher:
      return launchLauncherFile(target->value);
    case OpenTarget::Kind::AppId:
      return launchApplicationId(target->value);
    case OpenTarget::Kind::Uri:
      break;
  }
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(target->value.c_str(), nullptr, &err)) return fromGError(err);
  return base::okStatus();
}

base::Status openPathWithVerb(FileActions& actions, const std::string& verb, const std::string& path) {
  const std::string v = base::asciiLower(verb);
  if (v == "open") return actions.OpenPath(path);
  if (v == "runas") return actions.OpenPathAsAdmin(path);
  return shellExecuteError(kCodeNoAssociation);
}

}  // namespace vellomar::platform
