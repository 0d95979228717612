// A scheme request as the routers read it, and the hand-over of their
// response to WebKit (main thread).
#pragma once

#include <string>

#include "windowshell/scheme_router.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vellomar::windowshell {

// Method, decoded path (beginning with "/"), address and headers.
SchemeRequest schemeRequestOf(WebKitURISchemeRequest* request);

// Hands the response over with its headers and the given Content-Security-Policy.
void finishSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& response, const std::string& policy);

}  // namespace vellomar::windowshell
