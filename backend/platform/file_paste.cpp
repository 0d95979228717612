/*
 * Pastes a file into the window under the pointer and builds the text bodies that announce copied
 * files. The order is fixed: find the target, offer the file, activate, click, type Ctrl+V. The
 * reported failures all come before activation, so an error leaves the target window untouched.
 */
#include "platform/file_paste.h"

#include <glib.h>

#include <chrono>

namespace vellomar::platform {
namespace {

using namespace std::chrono_literals;

// Time for the activated window to take the focus, and for the click.
constexpr base::Duration kPasteStepDelay = 80ms;

}  // namespace

std::string uriListBody(const std::vector<std::string>& uris) {
  std::string out;
  for (const std::string& uri : uris) out += uri + "\r\n";
  return out;
}

// The line break goes before each URI, so the body has none at its end.
std::string gnomeCopiedFilesBody(const std::vector<std::string>& uris) {
  std::string out = "copy";
  for (const std::string& uri : uris) out += "\n" + uri;
  return out;
}

base::Status pasteFileAtPointer(FilePasteParts parts, const std::string& absolutePath) {
  auto pointer = parts.facts.cursorPosition();
  if (!pointer.ok()) return pointer.error();
  const WindowHandle hit = parts.facts.windowAtPoint(pointer->x, pointer->y);
  if (hit == 0) return base::Error("PasteFileAtCursor: no target window");
  const std::uint32_t owner = parts.facts.processId(hit);
  // An owner of 0 is not taken for this process, so the paste goes ahead.
  if (owner != 0 && owner == parts.facts.currentProcessId()) return base::okStatus();
  WindowHandle target = parts.facts.rootWindow(hit);
  if (target == 0) target = hit;

  char* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, nullptr);
  if (uri == nullptr) return base::Error("PasteFileAtCursor: the path has no file address");
  const std::vector<std::string> uris = {uri};
  g_free(uri);
  base::Status offered = parts.clipboard.offerFiles(uris);
  if (!offered.ok()) return offered;

  parts.facts.activate(target);
  // Nothing raises this signal, so it cannot cut the waits short.
  base::StopSignal never;
  (void)parts.clock.sleepFor(kPasteStepDelay, never);
  parts.input.clickLeft();
  (void)parts.clock.sleepFor(kPasteStepDelay, never);
  parts.input.typeCtrlV();
  return base::okStatus();
}

}  // namespace vellomar::platform
