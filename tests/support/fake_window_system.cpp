/*
 * Plays the window system with plain fields and a call log, so no real window is touched. Setters
 * arrange what the queries report; operations log themselves, then either fail or update own_,
 * which a test reads back through ownWindow(). Many of them go through begin(), which logs the
 * call and picks the error to return. One mutex guards the changing state, and as it is not
 * recursive, begin() and note() rely on their caller holding it. The log is two vectors, calls_
 * and stamps_, matched by index.
 */
#include "tests/support/fake_window_system.h"

#include <algorithm>

#include "base/text.h"
#include "platform/own_window.h"
#include "platform/window_region.h"
#include "tests/support/call_order.h"

namespace vellomar::testing_support {

using base::Error;
using base::formatInt;
using platform::Rect;

namespace {

// The one handle that currentProcessWindowHandle returns and isCurrentProcessWindow accepts.
constexpr platform::WindowHandle kOwnHandle = 0x4200001;

// Joins the values with commas and no spaces, as they appear in the log: {3, 4} gives "3,4", and
// an empty list gives an empty string.
std::string ints(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) {
    if (!out.empty()) out += ",";
    out += formatInt(v);
  }
  return out;
}

}  // namespace

void FakeWindowSystem::setMonitors(std::vector<platform::MonitorRecord> monitors) {
  std::lock_guard<std::mutex> lock(mu_);
  monitors_ = std::move(monitors);
}
// Sets what CurrentProcessWindowRect reports without touching own_.bounds, so a test can make the
// two differ. A later successful bounds call overwrites it; nullopt makes the query fail.
void FakeWindowSystem::setWindowRect(std::optional<Rect> rect) {
  std::lock_guard<std::mutex> lock(mu_);
  reportedRect_ = rect;
}
void FakeWindowSystem::setWindowVisible(bool visible) {
  std::lock_guard<std::mutex> lock(mu_);
  own_.visible = visible;
}
void FakeWindowSystem::setWindowScale(double scale) {
  std::lock_guard<std::mutex> lock(mu_);
  scale_ = scale;
  // A scale set after an error must win, because CurrentWindowScale looks at scaleError_ first.
  scaleError_.reset();
}
void FakeWindowSystem::setWindowScaleError(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  scaleError_ = std::move(text);
}
void FakeWindowSystem::setCursor(std::optional<platform::Point> p) {
  std::lock_guard<std::mutex> lock(mu_);
  cursor_ = p;
}
void FakeWindowSystem::setLeftButtonDown(bool down) {
  std::lock_guard<std::mutex> lock(mu_);
  leftButton_ = down;
}
void FakeWindowSystem::setFullscreen(bool covered) {
  std::lock_guard<std::mutex> lock(mu_);
  fullscreen_ = covered;
}
// Has an effect only while fullscreen_ is set. With nullopt, the fullscreen window counts as being
// on whichever monitor is asked about.
void FakeWindowSystem::setFullscreenMonitor(std::optional<Rect> bounds) {
  std::lock_guard<std::mutex> lock(mu_);
  fullscreenMonitor_ = bounds;
}
void FakeWindowSystem::setPointUncovered(bool uncovered) {
  std::lock_guard<std::mutex> lock(mu_);
  uncovered_ = uncovered;
}
void FakeWindowSystem::setOtherWindow(const std::string& className, bool visible) {
  std::lock_guard<std::mutex> lock(mu_);
  others_[className] = visible;
}
void FakeWindowSystem::removeOtherWindow(const std::string& className) {
  std::lock_guard<std::mutex> lock(mu_);
  others_.erase(className);
}
void FakeWindowSystem::setOwnWindowMissing(bool missing) {
  std::lock_guard<std::mutex> lock(mu_);
  ownMissing_ = missing;
}
// The op must be spelled exactly as the method passes it to begin(). Methods that bypass begin(),
// such as WindowExists or LeftMouseButtonDown, do not look at failures_. Setting the same op again
// replaces its text.
void FakeWindowSystem::failOperation(const std::string& op, std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  failures_[op] = std::move(text);
}
void FakeWindowSystem::clearFailures() {
  std::lock_guard<std::mutex> lock(mu_);
  failures_.clear();
}

std::vector<std::string> FakeWindowSystem::calls() const {
  std::lock_guard<std::mutex> lock(mu_);
  return calls_;
}
std::vector<std::string> FakeWindowSystem::callsOf(const std::string& op) const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> out;
  for (const std::string& c : calls_) {
    // Including the "(" keeps longer names out: "ApplyCurrentWindowBounds" does not match an entry
    // for "ApplyCurrentWindowBoundsPlain(".
    if (c.compare(0, op.size() + 1, op + "(") == 0) out.push_back(c);
  }
  return out;
}
void FakeWindowSystem::clearCalls() {
  std::lock_guard<std::mutex> lock(mu_);
  calls_.clear();
  // Must be emptied together with calls_, or stampedCalls would pair new calls with old stamps.
  stamps_.clear();
}
std::vector<std::pair<std::uint64_t, std::string>> FakeWindowSystem::stampedCalls() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::pair<std::uint64_t, std::string>> out;
  for (std::size_t i = 0; i < calls_.size(); ++i) out.emplace_back(stamps_[i], calls_[i]);
  return out;
}
// The caller holds mu_. Because the stamp is drawn under that lock, stamps rise in the same order
// as the log, and the two vectors stay equal in length.
void FakeWindowSystem::note(std::string call) {
  calls_.push_back(std::move(call));
  stamps_.push_back(nextCallStamp());
}
FakeWindowSystem::OwnWindowState FakeWindowSystem::ownWindow() const {
  std::lock_guard<std::mutex> lock(mu_);
  return own_;
}
std::string FakeWindowSystem::className() const {
  std::lock_guard<std::mutex> lock(mu_);
  return className_;
}

// Returns the error the operation should fail with, or nullopt to go on. The call is logged first,
// so failed attempts show up in calls() too. For operations on the own window, a missing window
// takes precedence over an injected failure. The caller must hold mu_.
std::optional<Error> FakeWindowSystem::begin(const std::string& op, const std::string& args, bool ownWindow) {
  note(op + "(" + args + ")");
  if (ownWindow && ownMissing_) return Error("visible window for current process not found");
  if (auto it = failures_.find(op); it != failures_.end()) return Error(it->second);
  return std::nullopt;
}

// ---- lookup ------------------------------------------------------------------

void FakeWindowSystem::SetCurrentProcessWindowClassName(std::string_view className) {
  std::lock_guard<std::mutex> lock(mu_);
  className_ = base::trim(className);
  // Logs the trimmed name, so surrounding whitespace passed by the caller does not show in the
  // log.
  note("SetCurrentProcessWindowClassName(" + className_ + ")");
}
// The handle is logged but not stored: currentProcessWindowHandle still answers with kOwnHandle
// afterwards.
void FakeWindowSystem::SetCurrentProcessWindowHandle(platform::WindowHandle w) {
  std::lock_guard<std::mutex> lock(mu_);
  note("SetCurrentProcessWindowHandle(" + formatInt(w) + ")");
}
void FakeWindowSystem::InvalidateCurrentProcessWindowCache() {
  std::lock_guard<std::mutex> lock(mu_);
  note("InvalidateCurrentProcessWindowCache()");
}
// Leaves no log entry and ignores failOperation; setOwnWindowMissing is what makes it fail.
base::Result<platform::WindowHandle> FakeWindowSystem::currentProcessWindowHandle() {
  std::lock_guard<std::mutex> lock(mu_);
  if (ownMissing_) return Error("visible window for current process not found");
  return kOwnHandle;
}
bool FakeWindowSystem::WindowExists(std::string_view className) {
  std::lock_guard<std::mutex> lock(mu_);
  note("WindowExists(" + std::string(className) + ")");
  // A window registered as hidden still exists; WindowVisible is the call that tells the two
  // apart.
  return others_.count(std::string(className)) > 0;
}
bool FakeWindowSystem::WindowVisible(std::string_view className) {
  std::lock_guard<std::mutex> lock(mu_);
  note("WindowVisible(" + std::string(className) + ")");
  auto it = others_.find(std::string(className));
  return it != others_.end() && it->second;
}
bool FakeWindowSystem::ActivateExistingWindow(std::string_view className) {
  std::lock_guard<std::mutex> lock(mu_);
  note("ActivateExistingWindow(" + std::string(className) + ")");
  return others_.count(std::string(className)) > 0;
}
// Reports whether the window was there but leaves it in others_, so WindowExists stays true until
// the test calls removeOtherWindow.
bool FakeWindowSystem::CloseExistingWindow(std::string_view className) {
  std::lock_guard<std::mutex> lock(mu_);
  note("CloseExistingWindow(" + std::string(className) + ")");
  return others_.count(std::string(className)) > 0;
}
base::Result<bool> FakeWindowSystem::CurrentWindowPointUncovered(int x, int y) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("CurrentWindowPointUncovered", ints({x, y}), true)) return *e;
  return uncovered_;
}
// Has no success result: it gives the injected error if one is set, and otherwise the fixed text
// below.
base::Result<platform::DesktopHandles> FakeWindowSystem::resolveDesktopHandles() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("resolveDesktopHandles", "", false)) return *e;
  return Error("could not locate the desktop icon window");
}
// Needs no lock, as it compares with a constant and reads no member.
bool FakeWindowSystem::isCurrentProcessWindow(platform::WindowHandle w) { return w == kOwnHandle; }

// ---- displays --------------------------------------------------------------------

base::Result<std::vector<platform::DisplayInfo>> FakeWindowSystem::ListDisplays() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ListDisplays", "", false)) return *e;
  return platform::orderDisplays(monitors_);
}
base::Result<platform::MonitorInfo> FakeWindowSystem::monitorInfoForRect(const Rect& r) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("monitorInfoForRect", platform::plusV(r), false)) return *e;
  // The whole rectangle decides the monitor, and the answer carries that monitor's bounds and work
  // area, not the rectangle passed in.
  auto m = platform::nearestMonitor(monitors_, r);
  if (!m) return Error("MonitorFromRect returned 0");
  return platform::MonitorInfo{m->bounds, m->workArea};
}
// An error comes with scale 1 rather than instead of a scale. The order is missing window or
// injected failure, then the text from setWindowScaleError, then the scale set by the test.
platform::WindowScale FakeWindowSystem::CurrentWindowScale() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("CurrentWindowScale", "", true)) return platform::WindowScale{1, *e};
  if (scaleError_) return platform::WindowScale{1, Error(*scaleError_)};
  return platform::WindowScale{scale_, std::nullopt};
}
base::Result<platform::Point> FakeWindowSystem::CursorPosition() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("CursorPosition", "", false)) return *e;
  // An unset cursor is reported as an error, not as the point 0,0.
  if (!cursor_) return Error("GetCursorPos failed: no pointer");
  return *cursor_;
}
base::Result<bool> FakeWindowSystem::ForegroundWindowFullscreenOnSameMonitor(const Rect& orb) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ForegroundWindowFullscreenOnSameMonitor", platform::plusV(orb), false)) return *e;
  // An empty rectangle lies on no monitor, so the answer is false even while fullscreen_ is set.
  if (orb.empty() || !fullscreen_) return false;
  if (!fullscreenMonitor_) return true;
  auto m = platform::nearestMonitor(monitors_, orb);
  // Compares by bounds. With two monitors and fullscreenMonitor_ set to the left one's bounds, a
  // rectangle nearest the right one gives false. No monitor found also gives false.
  return m && m->bounds == *fullscreenMonitor_;
}
// Not logged, so repeated polling does not fill calls().
bool FakeWindowSystem::LeftMouseButtonDown() {
  std::lock_guard<std::mutex> lock(mu_);
  return leftButton_;
}

// ---- the own window ------------------------------------------------------------------

base::Status FakeWindowSystem::ConfigureAsToolWindow() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ConfigureAsToolWindow", "", true)) return *e;
  own_.toolWindow = true;
  return base::okStatus();
}
base::Status FakeWindowSystem::AttachCurrentWindowToDesktop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("AttachCurrentWindowToDesktop", "", true)) return *e;
  own_.attached = true;
  // Attaching ends topmost; visibility, bounds and region stay as they were.
  own_.topmost = false;
  return base::okStatus();
}
// Also drops click-through and topmost, so a caller that wants either must set it again after
// detaching. Opacity, region and visibility are kept.
base::Status FakeWindowSystem::DetachCurrentWindowFromDesktop() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("DetachCurrentWindowFromDesktop", "", true)) return *e;
  own_.attached = false;
  own_.clickThrough = false;
  own_.topmost = false;
  return base::okStatus();
}
base::Status FakeWindowSystem::SetCurrentWindowMouseTransparent(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("SetCurrentWindowMouseTransparent", on ? "true" : "false", true)) return *e;
  own_.clickThrough = on;
  return base::okStatus();
}
base::Status FakeWindowSystem::SetCurrentWindowOpacity(int percent) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("SetCurrentWindowOpacity", formatInt(percent), true)) return *e;
  // The log keeps the percent as passed while the state holds the clamped one: 150 is logged as
  // 150 and stored as 100.
  own_.opacityPercent = std::clamp(percent, 0, 100);
  return base::okStatus();
}
// Changes no state, so the log entry is its sole trace.
base::Status FakeWindowSystem::RefreshCurrentWindow() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("RefreshCurrentWindow", "", true)) return *e;
  return base::okStatus();
}
base::Status FakeWindowSystem::ApplyCurrentWindowBounds(const Rect& bounds) {
  std::lock_guard<std::mutex> lock(mu_);
  // The error is held back instead of returned at once, to fix the order: missing window, then
  // invalid bounds, then injected failure. A zero width with a failure injected thus reports
  // "invalid bounds". Calling begin() once also keeps it to one log entry.
  auto e = begin("ApplyCurrentWindowBounds", platform::plusV(bounds), true);
  if (e && ownMissing_) return *e;
  if (bounds.width() <= 0 || bounds.height() <= 0) return Error("invalid bounds: " + platform::plusV(bounds));
  if (e) return *e;
  own_.bounds = bounds;
  own_.topmost = true;
  // Makes CurrentProcessWindowRect follow the move, replacing whatever setWindowRect had arranged.
  reportedRect_ = bounds;
  return base::okStatus();
}
// Like ApplyCurrentWindowBounds, with the same order of errors, but own_.topmost keeps its value.
base::Status FakeWindowSystem::ApplyCurrentWindowBoundsPlain(const Rect& bounds) {
  std::lock_guard<std::mutex> lock(mu_);
  auto e = begin("ApplyCurrentWindowBoundsPlain", platform::plusV(bounds), true);
  if (e && ownMissing_) return *e;
  if (bounds.width() <= 0 || bounds.height() <= 0) return Error("invalid bounds: " + platform::plusV(bounds));
  if (e) return *e;
  own_.bounds = bounds;
  reportedRect_ = bounds;
  return base::okStatus();
}
base::Status FakeWindowSystem::ShowCurrentWindowNoActivate() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ShowCurrentWindowNoActivate", "", true)) return *e;
  own_.visible = true;
  own_.topmost = true;
  return base::okStatus();
}
// Shows the window without raising it: own_.topmost stays as it was, unlike in
// ShowCurrentWindowNoActivate.
base::Status FakeWindowSystem::ShowCurrentWindowNoActivatePlain() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ShowCurrentWindowNoActivatePlain", "", true)) return *e;
  own_.visible = true;
  return base::okStatus();
}
base::Status FakeWindowSystem::ShowCurrentWindowTopmost() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ShowCurrentWindowTopmost", "", true)) return *e;
  own_.visible = true;
  own_.topmost = true;
  return base::okStatus();
}
base::Status FakeWindowSystem::ForceActivateCurrentWindow() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ForceActivateCurrentWindow", "", true)) return *e;
  own_.visible = true;
  // A counter rather than a flag, so tests can tell repeated activations apart. Topmost is not
  // changed.
  ++own_.activated;
  return base::okStatus();
}
base::Status FakeWindowSystem::ApplyCurrentWindowRectRegion(int width, int height) {
  std::lock_guard<std::mutex> lock(mu_);
  auto e = begin("ApplyCurrentWindowRectRegion", ints({width, height}), true);
  if (e && ownMissing_) return *e;
  // The region is built just to check the size, then dropped. Its error comes before an injected
  // one but after a missing window, as in ApplyCurrentWindowBounds.
  if (auto checked = platform::rectRegion(width, height); !checked.ok()) return checked.error();
  if (e) return *e;
  // Kept as text that tests can compare: 40 by 30 gives "rect 40x30". A later region call of
  // whichever kind replaces it.
  own_.region = "rect " + formatInt(width) + "x" + formatInt(height);
  return base::okStatus();
}
base::Status FakeWindowSystem::ApplyCurrentWindowEllipseRegion(int left, int top, int width, int height) {
  std::lock_guard<std::mutex> lock(mu_);
  auto e = begin("ApplyCurrentWindowEllipseRegion", ints({left, top, width, height}), true);
  if (e && ownMissing_) return *e;
  if (auto checked = platform::checkedEllipseRegion(left, top, width, height); !checked.ok()) return checked.error();
  if (e) return *e;
  // Position comes first, then size: left 5, top 6, width 40, height 30 gives "ellipse 5,6 40x30".
  own_.region = "ellipse " + ints({left, top}) + " " + formatInt(width) + "x" + formatInt(height);
  return base::okStatus();
}
base::Status FakeWindowSystem::ApplyCurrentWindowOrbNotificationRegion(int orbLeft, int orbTop, int orbWidth,
                                                                       int orbHeight, int cardLeft, int cardTop,
                                                                       int cardWidth, int cardHeight) {
  std::lock_guard<std::mutex> lock(mu_);
  auto e = begin("ApplyCurrentWindowOrbNotificationRegion",
                 ints({orbLeft, orbTop, orbWidth, orbHeight, cardLeft, cardTop, cardWidth, cardHeight}), true);
  if (e && ownMissing_) return *e;
  auto shape =
      platform::orbNotificationShape(orbLeft, orbTop, orbWidth, orbHeight, cardLeft, cardTop, cardWidth, cardHeight);
  // A rejected shape returns before own_.region is assigned, so the previous region stays in
  // place.
  if (!shape.ok()) return shape.error();
  if (e) return *e;
  // Written from the rectangles in the computed shape, not from the arguments; the log entry is
  // what holds the raw arguments.
  own_.region = "orb " + platform::plusV(shape->orb) + " card " + platform::plusV(shape->card);
  return base::okStatus();
}
base::Result<Rect> FakeWindowSystem::CurrentProcessWindowRect() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("CurrentProcessWindowRect", "", true)) return *e;
  // Reads reportedRect_ and not own_.bounds, so clearing it with setWindowRect(nullopt) makes this
  // fail even after bounds were applied.
  if (!reportedRect_) return Error("GetWindowRect failed: no rectangle");
  return *reportedRect_;
}
base::Result<bool> FakeWindowSystem::CurrentProcessWindowVisible() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("CurrentProcessWindowVisible", "", true)) return *e;
  // Shows the latest of setWindowVisible and the show or activate operations, since they share
  // this field.
  return own_.visible;
}
base::Status FakeWindowSystem::ApplyWindowIcon() {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto e = begin("ApplyWindowIcon", "", true)) return *e;
  // Counts successful calls; a failed one has returned above and appears in the log alone.
  ++own_.iconApplied;
  return base::okStatus();
}

}  // namespace vellomar::testing_support
