// Error values: a text and an optional wrapped cause.
//
// The text of a wrapping error already contains the text of its cause
// ("create desktop item: permission denied"), and the cause stays reachable
// for callers that need to inspect it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vellomar::base {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "format" holds one %w that is replaced by the cause's text, e.g.
  // Error::wrap("OpenEventW failed: %w", sysErr). Without %w the cause's text
  // is appended after ": ".
  static Error wrap(std::string_view format, const Error& cause);

  // The system error number as text in Go's wording ("no such file or directory").
  static Error fromErrno(int errnum);

  const std::string& text() const { return text_; }
  const Error* cause() const { return cause_.get(); }
  // The innermost error of the chain (this one when nothing is wrapped).
  const Error& root() const;
  // True when this error or any error it wraps carries the errno value.
  bool hasErrno(int errnum) const;
  int errnum() const { return errno_; }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
  int errno_ = 0;
};

// Text of the system error number in Go's wording.
std::string errnoText(int errnum);

}  // namespace vellomar::base
