/*
 * Builds the message window of a failed file action in Chinese or English and shows it, or an
 * application chooser, through the App's window shell. Titles, headlines and the chooser's heading
 * share the short name from itemName, while the full path goes into the detail text. The shell and
 * the locale are looked up again for each prompt, so a language change needs no new attach.
 */
#include "app/file_action_prompts.h"

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "locale/locale.h"

namespace vellomar {
namespace {

using Action = platform::FileActionFailure::Action;
using Reason = platform::FileActionFailure::Reason;

// Every locale other than the Chinese one gets English text.
bool chinese(const std::string& locale) { return locale == locale::kChinese; }

// The item as the user knows it: a file's or folder's name, an
// application's id, an address as it is.
std::string itemName(const std::string& path) {
  // "shell:AppsFolder\org.example.Gone" gives "org.example.Gone". Without a backslash, npos + 1
  // wraps to 0 and the whole path is kept.
  if (base::startsWith(path, "shell:")) return path.substr(path.find_last_of('\\') + 1);
  // Addresses must leave before the slash handling, which would cut them down to their last
  // segment.
  if (path.find("://") != std::string::npos || path.find('/') == std::string::npos) return path;
  // A folder path may end in a slash: "/home/u/Desktop/notes/" has to yield "notes". The size
  // check leaves "/" as it is.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::string name = base::baseName(trimmed);
  return name.empty() ? path : name;
}

std::string headline(Action action, const std::string& name, bool zh) {
  const std::string quoted = "\u201C" + name + "\u201D";
  switch (action) {
    case Action::Open:
      return zh ? "\u65E0\u6CD5\u6253\u5F00" + quoted + "\u3002" : "Could not open " + quoted + ".";
    case Action::Launch:
      return zh ? "\u65E0\u6CD5\u542F\u52A8" + quoted + "\u3002" : "Could not start " + quoted + ".";
    case Action::Reveal:
      return zh ? "\u65E0\u6CD5\u5728\u6587\u4EF6\u7BA1\u7406\u5668\u4E2D\u663E\u793A" + quoted + "\u3002"
                : "Could not show " + quoted + " in the file manager.";
  }
  // The switch has no default, so compilers that check enum switches can warn about a new Action
  // without a headline.
  return name;
}

std::string reasonText(Reason reason, bool zh) {
  switch (reason) {
    case Reason::NotFound:
      return zh ? "\u5B83\u4E0D\u5B58\u5728\u6216\u5DF2\u88AB\u79FB\u52A8\u3002" : "It does not exist or has been moved.";
    case Reason::AccessDenied:
      return zh ? "\u62D2\u7EDD\u8BBF\u95EE\u3002" : "Access is denied.";
    case Reason::NoApplication:
      return zh ? "\u6CA1\u6709\u53EF\u4EE5\u6253\u5F00\u5B83\u7684\u5E94\u7528\u7A0B\u5E8F\u3002"
                : "No application is set to open it.";
    case Reason::NotStarted:
      return zh ? "\u5B83\u7684\u7A0B\u5E8F\u65E0\u6CD5\u542F\u52A8\uFF0C\u53EF\u80FD\u5C1A\u672A\u5B89\u88C5\u3002"
                : "Its program could not be started; it may not be installed.";
    case Reason::Other:
      // Other has no sentence of its own, so the message's detail starts with the failure's detail
      // text or the path.
      break;
  }
  return "";
}

}  // namespace

windowshell::MessageWindowOptions fileActionFailureMessage(const platform::FileActionFailure& failure,
                                                           const std::string& locale) {
  const bool zh = chinese(locale);
  windowshell::MessageWindowOptions out;
  out.title = itemName(failure.path);
  out.text = headline(failure.action, itemName(failure.path), zh);
  std::string detail = reasonText(failure.reason, zh);
  for (const std::string& line : {failure.detail, failure.path}) {
    if (line.empty() || line == itemName(failure.path)) continue;
    if (!detail.empty()) detail += "\n";
    detail += line;
  }
  out.detail = detail;
  out.closeLabel = zh ? "\u5173\u95ED" : "Close";
  return out;
}

std::string openWithHeading(const std::string& path, const std::string& locale) {
  const std::string quoted = "\u201C" + itemName(path) + "\u201D";
  return chinese(locale) ? "\u9009\u62E9\u7528\u6765\u6253\u5F00" + quoted + "\u7684\u5E94\u7528\u7A0B\u5E8F"
                         : "Choose an application to open " + quoted;
}

windowshell::WindowShell* AppFileActionPrompts::shell() const {
  // One load into a local keeps the null check and the call on the same pointer, even if attach
  // runs meanwhile.
  const App* app = app_.load();
  return app != nullptr ? app->context() : nullptr;
}

std::string AppFileActionPrompts::locale() const {
  const App* app = app_.load();
  return app != nullptr ? app->readState([](const AppStateFields& f) { return f.locale; }) : locale::kEnglish;
}

std::optional<std::string> AppFileActionPrompts::chooseApplication(const std::string& path,
                                                                   const std::string& contentType) {
  windowshell::WindowShell* ctx = shell();
  if (ctx == nullptr) return std::nullopt;
  windowshell::ApplicationChooserOptions options;
  options.contentType = contentType;
  options.title = itemName(path);
  options.heading = openWithHeading(path, locale());
  auto chosen = ctx->chooseApplication(options);
  // A failed chooser and an empty answer both count as no choice; the caller cannot tell them
  // apart.
  if (!chosen.ok() || chosen->empty()) return std::nullopt;
  return *chosen;
}

void AppFileActionPrompts::showFailure(const platform::FileActionFailure& failure) {
  if (windowshell::WindowShell* ctx = shell()) ctx->showMessage(fileActionFailureMessage(failure, locale()));
}

}  // namespace vellomar
