// The messages of the file actions in the user's interface language, and
// the prompts that show them through the App's window shell: the "Open
// With" chooser for a file no application handles, and a message window
// that names the item and what failed.
#pragma once

#include <atomic>
#include <string>

#include "platform/file_actions.h"
#include "windowshell/window_shell.h"

namespace vellomar {

class App;

// The message window of a failure in the locale ("zh-CN" or "en-US").
windowshell::MessageWindowOptions fileActionFailureMessage(const platform::FileActionFailure& failure,
                                                           const std::string& locale);
// The chooser's question for the item.
std::string openWithHeading(const std::string& path, const std::string& locale);

// Shows nothing until attached to an App with a window shell. The file
// actions that use it are made before the App (its services get them), and
// the App outlives them.
class AppFileActionPrompts final : public platform::FileActionPrompts {
 public:
  void attach(const App& app) { app_.store(&app); }
  std::optional<std::string> chooseApplication(const std::string& path, const std::string& contentType) override;
  void showFailure(const platform::FileActionFailure& failure) override;

 private:
  windowshell::WindowShell* shell() const;
  std::string locale() const;
  std::atomic<const App*> app_{nullptr};
};

}  // namespace vellomar
