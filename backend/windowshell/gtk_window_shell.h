// The window shell on GTK 3 and WebKitGTK 4.1 (see window_shell.h).
#pragma once

#include <functional>
#include <memory>

#include "windowshell/desktop_color_scheme.h"
#include "windowshell/window_shell.h"

namespace vellomar::windowshell {

// Makes GTK use its X11 backend in every session (through XWayland in a
// Wayland one): the platform layer's window calls are X11 calls. Called
// before the toolkit starts.
void useX11Toolkit();

class GtkWindowShell final : public WindowShell {
 public:
  GtkWindowShell();
  ~GtkWindowShell() override;
  GtkWindowShell(const GtkWindowShell&) = delete;
  GtkWindowShell& operator=(const GtkWindowShell&) = delete;

  base::Status run(ShellOptions options) override;

  void show() override;
  void showWithoutActivating() override;
  void hide() override;
  bool isVisible() override;
  void setSize(int width, int height) override;
  Size size() override;
  void setPosition(int x, int y) override;
  Point position() override;
  void center() override;
  void setAlwaysOnTop(bool onTop) override;

  void evaluate(std::string script) override;
  void emit(std::string event, std::optional<std::string> payloadJson = std::nullopt) override;
  SubscriptionId on(std::string event, EventHandler handler) override;
  void off(SubscriptionId id) override;
  void offAll(std::string_view event) override;

  base::Result<std::string> chooseFolder(FolderDialogOptions options) override;
  base::Result<std::string> chooseApplication(ApplicationChooserOptions options) override;
  void showMessage(MessageWindowOptions options) override;
  void quit() override;
  void logError(std::string_view message) override;
  const base::StopSignal& boundCallStop() override;

  // The X11 id of the shell's window (0 before run() built it); for tests
  // and the platform layer's lookups.
  unsigned long x11WindowId();

  // Queues fn for the main thread (in order with the shell's own calls);
  // false when the shell is not running or has ended.
  bool postToMain(std::function<void()> fn);

  // Sets the light or dark preference the pages' "prefers-color-scheme"
  // reads (the desktop's own preference is followed from the start).
  void setColorSchemePreference(ColorSchemePreference preference);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vellomar::windowshell
