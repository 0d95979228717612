// Dropping a file into another program's window by pasting it there: the
// file goes on the clipboard, the window under the pointer is activated,
// then a click where the pointer is and Ctrl+V.
#pragma once

#include <string>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/window_facts.h"

namespace vellomar::platform {

// Offers files on the clipboard (as a copy); the offer stays until another
// program takes the clipboard.
class ClipboardFiles {
 public:
  virtual ~ClipboardFiles() = default;
  // "OpenClipboard failed: %w" when the clipboard cannot be taken.
  virtual base::Status offerFiles(const std::vector<std::string>& uris) = 0;
};

// Synthesised input at the pointer; results are not reported.
class PasteInput {
 public:
  virtual ~PasteInput() = default;
  virtual void clickLeft() = 0;
  virtual void typeCtrlV() = 0;
};

struct FilePasteParts {
  WindowFacts& facts;
  ClipboardFiles& clipboard;
  PasteInput& input;
  base::Clock& clock;
};

// The paste of an existing file (absolute, clean) at the pointer. The
// pointer over this process's own window changes nothing and succeeds.
base::Status pasteFileAtPointer(FilePasteParts parts, const std::string& absolutePath);

// The text/uri-list body for the URIs (each ended by CRLF) and the
// x-special/gnome-copied-files body ("copy", then one URI per line).
std::string uriListBody(const std::vector<std::string>& uris);
std::string gnomeCopiedFilesBody(const std::vector<std::string>& uris);

}  // namespace vellomar::platform
