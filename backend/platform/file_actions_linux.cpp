/*
 * Sets up LinuxFileActions and carries out its paste. The constructor fills the hooks the caller
 * left empty with real ones: the process environment, a detached GLib spawn and the X11 paste.
 * PasteFileAtCursor resolves and checks the path before it calls the paste hook, which by default
 * goes to a Paster that keeps its X11 connection for the life of the object.
 */
#include "platform/file_actions_linux.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>

#include "base/clock.h"
#include "base/text.h"
#include "platform/x11_connection.h"
#include "platform/x11_paste.h"
#include "platform/x11_window_facts.h"

namespace vellomar::platform {
namespace {

base::Status spawnDetached(const std::vector<std::string>& argv) {
  // The pointers borrow from argv, which outlives the call; GLib needs the null at the end to find
  // the length.
  std::vector<char*> raw;
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  raw.push_back(nullptr);
  GError* err = nullptr;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib reaps the child itself.
  if (!g_spawn_async(nullptr, raw.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err)) {
    base::Error e(err->message);
    g_error_free(err);
    return e;
  }
  return base::okStatus();
}

}  // namespace

// The X11 paste, connected at the first use and kept: the clipboard owner
// must outlive the paste so a later Ctrl+V elsewhere still gets the file.
struct LinuxFileActions::Paster {
  std::mutex mu;
  // Declared before the objects built on it, so it is destroyed after them.
  std::unique_ptr<x11::Connection> x;
  std::unique_ptr<x11::X11WindowFacts> facts;
  std::unique_ptr<x11::ClipboardOwner> clipboard;
  std::unique_ptr<x11::XTestInput> input;
  base::RealClock clock;

  base::Status paste(const std::string& absolutePath) {
    std::lock_guard<std::mutex> lock(mu);
    // x is set only once the connection is open, so a failed connect is tried again at the next
    // paste.
    if (!x) {
      auto opened = x11::Connection::open();
      if (!opened.ok()) return opened.error();
      x = std::move(*opened);
      facts = std::make_unique<x11::X11WindowFacts>(*x);
      clipboard = std::make_unique<x11::ClipboardOwner>();
      input = std::make_unique<x11::XTestInput>(*x);
    }
    return pasteFileAtPointer(FilePasteParts{*facts, *clipboard, *input, clock}, absolutePath);
  }
};

LinuxFileActions::LinuxFileActions(LinuxFileActionsOptions options)
    : options_(std::move(options)), paster_(std::make_unique<Paster>()) {
  if (!options_.env) options_.env = base::processEnv();
  if (!options_.spawn) options_.spawn = spawnDetached;
  if (!options_.paste) options_.paste = [this](const std::string& path) { return paster_->paste(path); };
}

// Defined here because Paster is complete only in this file, and unique_ptr needs the complete
// type to delete it.
LinuxFileActions::~LinuxFileActions() = default;

base::Status LinuxFileActions::PasteFileAtCursor(const std::string& path) {
  const std::string trimmed = base::trim(path);
  if (trimmed.empty()) return base::Error("PasteFileAtCursor: empty path");
  auto abs = absoluteCleanPath(trimmed);
  if (!abs.ok()) return base::Error::wrap("PasteFileAtCursor: resolve path: %w", abs.error());
  struct stat st {};
  if (::stat(abs->c_str(), &st) != 0) {
    // Saved at once, since building the message can change errno.
    const int err = errno;
    return base::Error::wrap("PasteFileAtCursor: stat path: %w",
                             base::Error("stat " + *abs + ": " + base::errnoText(err)));
  }
  return options_.paste(*abs);
}

}  // namespace vellomar::platform
