// The X11 side of the file paste: the CLIPBOARD selection served by a
// thread with its own connection, and XTest input.
//
// The clipboard offers only file targets (text/uri-list and
// x-special/gnome-copied-files), no text: a terminal under the pointer would
// otherwise paste the path with its line end and run it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_paste.h"
#include "platform/x11_connection.h"

namespace vellomar::platform::x11 {

class ClipboardOwner final : public ClipboardFiles {
 public:
  // display: empty for $DISPLAY.
  explicit ClipboardOwner(std::string display = "");
  // Gives the selection up and joins the serving thread.
  ~ClipboardOwner() override;

  // Takes CLIPBOARD (10 tries, 25 ms apart) and serves the files until
  // another client takes it over. A new offer replaces the previous one.
  base::Status offerFiles(const std::vector<std::string>& uris) override;
  // True while the serving thread still owns the selection.
  bool serving() const;

 private:
  struct Serving;
  void stopServing();

  std::string display_;
  mutable std::mutex mu_;
  std::unique_ptr<Serving> serving_;
};

class XTestInput final : public PasteInput {
 public:
  explicit XTestInput(Connection& x) : x_(x) {}
  void clickLeft() override;
  void typeCtrlV() override;

 private:
  Connection& x_;
};

}  // namespace vellomar::platform::x11
