/*
 * Builds the guarded one-line call to a page hook, writing each argument as script text according
 * to the type its variant holds.
 */
#include "app/bridge_hooks.h"

#include "base/text.h"

namespace vellomar {

namespace {

std::string argText(const HookArg& arg) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return base::json::encode(base::json::Ordered(s), -1); }
    std::string operator()(std::int64_t v) const { return base::formatInt(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(const base::json::Ordered& v) const { return base::json::encode(v, -1); }
    std::string operator()(const EncodedJson& v) const { return v.text; }
  };
  return std::visit(Visitor{}, arg);
}

}  // namespace

std::string hookScript(std::string_view name, const std::vector<HookArg>& args) {
  std::string call = "window.";
  call += name;
  // The first mention is the guard. For the name "show" with 1 and true the result is "window.show
  // && window.show(1, true);", which calls nothing while the page has no such function.
  std::string script = call + " && " + call + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) script += ", ";
    script += argText(args[i]);
  }
  script += ");";
  return script;
}

}  // namespace vellomar
