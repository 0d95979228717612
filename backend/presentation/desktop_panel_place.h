// The desktop panel's geometry and fade curve, as pure functions over
// rectangles in physical pixels.
#pragma once

#include <optional>

#include "platform/displays.h"
#include "platform/geometry.h"

namespace vellomar {

// What a display offers the panel: its work area when that has a width and
// a height, else its bounds; empty when it has neither (or there is none).
platform::Rect desktopPanelArea(const std::optional<platform::DisplayInfo>& d);

// The rectangle with the size w x h, its left and top kept inside the area
// at margin m (the margin dropped where the panel does not fit with it).
// A w or h below 1 is taken from the rectangle; when none is left the
// rectangle is returned unchanged. An empty area only changes the size.
platform::Rect clampDesktopPanelRect(const platform::Rect& r, int w, int h, int m, const platform::Rect& area);

// A w x h panel centred on the area (integer division), kept inside as
// above; at m, m on an empty area.
platform::Rect centredDesktopPanelRect(int w, int h, int m, const platform::Rect& area);

// Step i (1..12) of the ease-out cubic fade from start to target; step 12
// is the target.
int desktopPanelFadeValue(int start, int target, int step);
inline constexpr int kDesktopPanelFadeSteps = 12;

}  // namespace vellomar
