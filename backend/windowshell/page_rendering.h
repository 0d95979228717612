// How WebKit draws the program's pages.
#pragma once

#include <webkit2/webkit2.h>

namespace vellomar::windowshell {

// Drawing settings of a view. withoutCompositor: the page is painted in the
// web process without WebKit's GPU compositor, whose per-frame work (its own
// thread, a GL context, buffers handed to the window) costs far more than
// painting a small window; large windows keep the compositor, which moves
// their layers without painting them again.
void applyPageRenderingSettings(WebKitSettings* settings, bool withoutCompositor);

}  // namespace vellomar::windowshell
