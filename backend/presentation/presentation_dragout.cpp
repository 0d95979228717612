// The drag-out of a file from the panel: the mark with its watchdog, and the
// paste of a desktop item into the window under the pointer.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "app/app.h"
#include "app/listed_paths.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "base/text.h"

namespace vellomar {

namespace {

using namespace std::chrono_literals;

// A mark left set by a page that never ended its drag clears itself.
constexpr base::Duration kDragOutWatchdog = 15s;

}  // namespace

void Presentation::SetDraggingOut(bool on) {
  // One word holds the sequence and the flag, so a watchdog clears the mark
  // only while no newer mark (set or clear) came.
  std::uint64_t word = dragWord_.load();
  std::uint64_t next = 0;
  do {
    next = (((word >> 1) + 1) << 1) | (on ? 1u : 0u);
  } while (!dragWord_.compare_exchange_weak(word, next));
  if (!on) return;
  const std::uint64_t sequence = next >> 1;
  app_.tasks().spawn([this, sequence](base::StopSignal& stop) {
    if (!app_.clock().sleepFor(kDragOutWatchdog, stop)) return;
    std::uint64_t expected = (sequence << 1) | 1u;
    dragWord_.compare_exchange_strong(expected, sequence << 1);
  });
}

bool Presentation::draggingOut() const { return (dragWord_.load() & 1u) != 0; }

std::uint64_t Presentation::draggingOutSequence() const { return dragWord_.load() >> 1; }

void Presentation::setFilePaster(FilePaster paster) {
  std::lock_guard<std::mutex> lock(pasterMu_);
  paster_ = std::move(paster);
}

// The page may only paste what the native side listed: an item of the
// current desktop snapshot.
bool Presentation::listedPastePath(const std::string& path) {
  std::shared_ptr<DesktopItemsPort> desktop = app_.desktopService().get();
  if (!desktop) return false;
  return listedDesktopItem(desktop->Snapshot(), path);
}

base::Status Presentation::PasteFileAtCursor(const std::string& path) {
  const std::string trimmed = base::trim(path);
  if (trimmed.empty()) return base::Error("file paste path is empty");
  auto abs = cleanAbsolutePath(trimmed);
  if (!abs.ok()) return base::Error::wrap("resolve file paste path: %w", abs.error());
  if (!listedPastePath(*abs)) {
    return base::Error("file paste path is not a listed desktop item: " + base::quote(*abs));
  }
  struct stat st {};
  if (::stat(abs->c_str(), &st) != 0) {
    const int err = errno;
    return base::Error::wrap("stat file paste path: %w",
                             base::Error("stat " + *abs + ": " + base::Error::fromErrno(err).text()));
  }
  FilePaster paster;
  {
    std::lock_guard<std::mutex> lock(pasterMu_);
    paster = paster_;
  }
  SetDraggingOut(true);
  base::Status pasted =
      paster ? paster(*abs) : base::Status(base::Error("file paste at the pointer is not available in this build"));
  SetDraggingOut(false);
  return pasted;
}

}  // namespace vellomar
