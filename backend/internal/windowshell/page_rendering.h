// How WebKit draws the program's pages: small windows whose pages come from
// memory and change a few pixels at a time.
#pragma once

#include <webkit2/webkit2.h>

namespace vellomar::windowshell {

// Drawing settings of every view: the pages are painted in the web process
// without a GPU compositor, whose per-frame work (its own thread, a GL
// context, buffers handed to the window) costs far more than painting these
// small areas.
void applyPageRenderingSettings(WebKitSettings* settings);

}  // namespace vellomar::windowshell
