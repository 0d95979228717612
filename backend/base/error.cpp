#include "base/error.h"

#include <cctype>
#include <cstring>

namespace vellomar::base {

Error Error::wrap(std::string_view format, const Error& cause) {
  Error e;
  // The last %w is the cause's place: the context before it may hold a
  // path or a name of its own that happens to contain "%w".
  const auto pos = format.rfind("%w");
  if (pos == std::string_view::npos) {
    e.text_ = std::string(format) + ": " + cause.text();
  } else {
    e.text_.reserve(format.size() + cause.text().size());
    e.text_.append(format.substr(0, pos));
    e.text_.append(cause.text());
    e.text_.append(format.substr(pos + 2));
  }
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

Error Error::fromErrno(int errnum) {
  Error e(errnoText(errnum));
  e.errno_ = errnum;
  return e;
}

const Error& Error::root() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

bool Error::hasErrno(int errnum) const {
  for (const Error* e = this; e != nullptr; e = e->cause_.get()) {
    if (e->errno_ == errnum) return true;
  }
  return false;
}

std::string errnoText(int errnum) {
  // strerrordesc_np does not depend on the locale, unlike strerror.
  const char* desc = ::strerrordesc_np(errnum);
  std::string text = desc != nullptr ? desc : "errno " + std::to_string(errnum);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

}  // namespace vellomar::base
