// Presentation geometry: the adaptive UI scale, conversions between logical
// and physical pixels, and the window rectangle of the current shape.
//
// The application object keeps the scaled sizes and the shape's sizes under
// its state lock; these functions take them as values and make the
// window-system queries themselves, so that no query runs under that lock.
// Every conversion rounds half away from zero and gives 0 for a negative
// result.
#pragma once

#include <functional>
#include <optional>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/window_system.h"

namespace vellomar::platform {

// Base sizes in logical pixels, before the UI scale.
inline constexpr int kBaseOrbSize = 35;
inline constexpr int kBasePanelWidth = 732;
inline constexpr int kBasePanelHeight = 423;
inline constexpr int kBasePanelGap = 6;
inline constexpr int kSettingsWidth = 860;
inline constexpr int kSettingsHeight = 720;
inline constexpr int kDefaultUISizePercent = 180;
// The panel keeps this margin (16 px on each side) on its monitor.
inline constexpr int kFitMargin = 32;

// logical x scale; a scale not above 0 counts as 1.
int scaleDimension(int logical, double scale);
// physical / scale; a scale not above 0 counts as 1.
int unscaleDimension(int physical, double scale);

struct LogicalSize {
  int width = 0;
  int height = 0;
  bool operator==(const LogicalSize&) const = default;
};
// The rectangle's size divided by the scale; a result below 1 is replaced by
// the physical value, and the result is at least 1.
LogicalSize logicalViewportFromRect(const Rect& r, double scale);

// uiSizePercent / 100, a value not above 0 counting as 180, clamped to
// 50..300 first.
double requestedUIScale(int uiSizePercent);
// The largest scale at which the base panel fits a work area of the given
// logical size less the margin (the whole dimension where the margin would
// leave nothing); not above 0 when nothing fits.
double adaptiveMaxFitScale(int logicalWorkWidth, int logicalWorkHeight);
// The smaller of the requested scale (not above 0: 1) and the fit scale; the
// requested scale when that is not above 0.
double adaptiveEffectiveScale(double requested, double fit);

struct AdaptiveMetrics {
  double uiScale = 1;
  int orbWidth = 0;
  int orbHeight = 0;
  int panelWidth = 0;
  int panelHeight = 0;
  int panelGap = 0;
  int settingsWidth = kSettingsWidth;
  int settingsHeight = kSettingsHeight;
  bool operator==(const AdaptiveMetrics&) const = default;
};
// The base sizes times the scale, each at least 1; the settings size is not
// scaled.
AdaptiveMetrics metricsForScale(double uiScale);

// The own window's DPI scale; 1 when it cannot be had or is not above 0.
double windowDpiScale(WindowSystem& ws);
// The requested scale fitted to the work area of the monitor nearest to the
// rectangle (the all-zero rectangle: the primary monitor); unfitted when the
// work area cannot be had.
double computeEffectiveUIScale(WindowSystem& ws, const Rect& target, double requested);
// The UI scale and scaled sizes for the monitor the shape goes to.
AdaptiveMetrics refreshAdaptiveMetrics(WindowSystem& ws, const Rect& target, int uiSizePercent);

// The current shape's sizes (logical pixels) as the state holds them.
struct ShapeSizes {
  int currentWidth = 0;
  int currentHeight = 0;
  int orbWidth = 0;
  int orbHeight = 0;
  int orbLeft = 0;  // the orb's offset inside its window
  int orbTop = 0;
  Rect orbRect;  // physical
};

// max(6, v / 40) in integers.
int sizeTolerance(int v);
// The rule of currentWindowRect over what is known: the window's rectangle as
// the system reports it, the shape's sizes with the DPI scale, and the
// window shell's own position and size.
Rect resolveCurrentWindowRect(const std::optional<Rect>& system, const ShapeSizes& sizes, double dpiScale,
                              const std::optional<Rect>& shellWindow);

// The window shell's own calls, for when the window system cannot place the
// window.
struct ShellWindowCalls {
  std::function<void(int x, int y)> setPosition;
  std::function<void(int width, int height)> setSize;
  // The shell window's position and size; nothing before it exists.
  std::function<std::optional<Rect>()> windowRect;
};

// The physical rectangle that the current shape occupies; all-zero when
// nothing is known.
Rect currentWindowRect(WindowSystem& ws, const ShapeSizes& sizes, const ShellWindowCalls& shell);

// Moves and sizes the window in one step, topmost. When that fails, the
// window shell's set-position and set-size run with the rectangle in
// logical pixels (the one fallback: callers add none), the window is repainted,
// and the placement's failure is returned. "invalid rect: %+v" for a
// rectangle without width or height.
base::Status applyWindowRect(WindowSystem& ws, const Rect& r, const ShellWindowCalls& shell);

// Clips the window to currentWidth x currentHeight in physical pixels, else
// to the size of the current rectangle: "invalid current window rect for
// region: %+v" when neither has a size.
base::Status applyCurrentWindowRectRegion(WindowSystem& ws, const ShapeSizes& sizes, double dpiScale,
                                          const std::function<Rect()>& currentRect);

// The primary monitor's work area; else the current rectangle; else the
// panel size in physical pixels at 0, 0.
Rect defaultPanelWorkArea(WindowSystem& ws, const std::function<Rect()>& currentRect, int panelWidth, int panelHeight,
                          double dpiScale);

}  // namespace vellomar::platform
