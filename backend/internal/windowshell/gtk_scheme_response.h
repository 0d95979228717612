// Hands a scheme response to WebKit with its headers and the given
// Content-Security-Policy (main thread).
#pragma once

#include <string>

#include "windowshell/scheme_router.h"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace vellomar::windowshell {

void finishSchemeRequest(WebKitURISchemeRequest* request, const SchemeResponse& response, const std::string& policy);

}  // namespace vellomar::windowshell
