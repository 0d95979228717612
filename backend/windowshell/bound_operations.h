// The explicit list of operations that page script may call, each by name.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vellomar::windowshell {

// One bound operation. `args` is the JSON array of the page's arguments
// (decoded with Go's rules). The result is JSON text, or empty when the
// operation has no result (the page then gets undefined); an error reaches
// the page as a rejection whose message is the error's text.
using BoundHandler = std::function<base::Result<std::string>(const base::json::Node& args)>;

class BoundOperations {
 public:
  // Adds an operation; a blank name or a name bound already is refused.
  base::Status add(std::string name, BoundHandler handler);

  // The names in the order they were added; this is the page's `bound` list.
  const std::vector<std::string>& names() const { return names_; }
  bool has(std::string_view name) const;
  bool empty() const { return names_.empty(); }

  // Runs one call from the page: `message` is the JSON text
  // {"name": "<operation>", "args": [...]}. Never throws.
  base::Result<std::string> callFromMessage(std::string_view message) const;
  // Runs the named operation with a parsed argument list. Never throws.
  base::Result<std::string> call(std::string_view name, const base::json::Node& args) const;

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string, BoundHandler> handlers_;
};

}  // namespace vellomar::windowshell
