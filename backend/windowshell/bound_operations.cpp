/*
 * Keeps a table from operation name to handler and runs the calls that arrive from the page as
 * JSON text. callFromMessage parses the text, picks out the name and the argument list and passes
 * both to call, which looks up the handler and runs it. A failure on the way comes back as an
 * Error result.
 */
#include "windowshell/bound_operations.h"

#include <exception>

#include "base/text.h"

namespace vellomar::windowshell {

using base::Error;

base::Status BoundOperations::add(std::string name, BoundHandler handler) {
  // Trimming must change nothing: " Padded" has 7 characters, 6 after the trim, and is refused.
  if (base::trimView(name).empty() || base::trimView(name).size() != name.size()) {
    return Error("bound operation name " + base::quote(name) + " is not valid");
  }
  if (!handler) return Error("bound operation " + base::quote(name) + " has no handler");
  if (handlers_.count(name) != 0) return Error("bound operation " + base::quote(name) + " is bound already");
  // The list gets a copy first, because the next line moves `name` away.
  names_.push_back(name);
  handlers_.emplace(std::move(name), std::move(handler));
  return base::okStatus();
}

bool BoundOperations::has(std::string_view name) const { return handlers_.count(std::string(name)) != 0; }

base::Result<std::string> BoundOperations::callFromMessage(std::string_view message) const {
  auto parsed = base::json::parse(message);
  if (!parsed) return Error::wrap("invalid bound call: %w", parsed.error());
  const base::json::Node& root = *parsed;
  const base::json::Node* name = root.isObject() ? root.find("name") : nullptr;
  if (name == nullptr || !name->isString()) return Error("invalid bound call: no operation name");
  static const base::json::Node kNoArgs = [] {
    base::json::Node n;
    n.kind = base::json::Node::Kind::Array;
    return n;
  }();
  // `root` is an object here, since anything else left `name` null above. A missing or null list
  // counts as an empty one.
  const base::json::Node* args = root.find("args");
  if (args == nullptr || args->isNull()) args = &kNoArgs;
  return call(name->text, *args);
}

base::Result<std::string> BoundOperations::call(std::string_view name, const base::json::Node& args) const {
  const auto it = handlers_.find(std::string(name));
  if (it == handlers_.end()) return Error("unknown bound operation " + base::quote(name));
  if (!args.isArray()) return Error("bound operation arguments must be an array");
  try {
    // An Error that the handler returns passes through unchanged; only a thrown exception gets the
    // operation name put before it.
    return it->second(args);
  } catch (const std::exception& e) {
    return Error(std::string(name) + " failed: " + e.what());
  } catch (...) {
    return Error(std::string(name) + " failed");
  }
}

}  // namespace vellomar::windowshell
