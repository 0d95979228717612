// "context: cause" errors whose context holds outside text (a path), which
// may itself contain "%w".
#pragma once

#include <string>

#include "base/error.h"

namespace vellomar::shellitems {

inline base::Error wrapWithContext(const std::string& context, const base::Error& cause) {
  if (context.find("%w") == std::string::npos) return base::Error::wrap(context + ": %w", cause);
  // Error::wrap would take the context's own "%w" for the cause's place;
  // the text stays exact, the cause's errno is lost.
  return base::Error(context + ": " + cause.text());
}

}  // namespace vellomar::shellitems
