/*
 * Connects three calls of the page to the sandbox the App holds at that moment. Each handler
 * fetches the sandbox, turns structured arguments back into JSON text, calls the port and answers
 * with JSON text: the descriptor as it came, or the markup as a JSON string. The first step that
 * fails ends the call with its error.
 */
#include <string>

#include "app/app.h"
#include "app/plugin_sandbox_port.h"

namespace vellomar {

namespace {

namespace json = base::json;
// Bounds the recursion of toOrdered. The argument itself has depth 0, so a value at depth 64 still
// passes and one at depth 65 is refused.
constexpr int kArgumentDepth = 64;

// The page's argument as JSON text again, as the sandbox takes it.
base::Result<json::Ordered> toOrdered(const json::Node& n, int depth) {
  if (depth > kArgumentDepth) return base::Error("plugin sandbox: argument nested too deeply");
  switch (n.kind) {
    case json::Node::Kind::Null: return json::Ordered(nullptr);
    case json::Node::Kind::Bool: return json::Ordered(n.boolean);
    // Integers and floats keep their own types, so 1 is written as 1 and 2.5 as 2.5.
    case json::Node::Kind::Int: return json::Ordered(n.integer);
    case json::Node::Kind::Uint: return json::Ordered(n.unsignedInteger);
    case json::Node::Kind::Float: return json::Ordered(n.number);
    case json::Node::Kind::String: return json::Ordered(n.text);
    case json::Node::Kind::Array: {
      json::Ordered out = json::Ordered::array();
      for (const json::Node& item : n.items) {
        auto v = toOrdered(item, depth + 1);
        // One bad element fails the whole argument; a partly converted list is never returned.
        if (!v) return v.error();
        out.push_back(std::move(v).value());
      }
      return out;
    }
    case json::Node::Kind::Object: {
      json::Ordered out = json::Ordered::object();
      for (const json::Member& m : n.members) {
        auto v = toOrdered(m.value, depth + 1);
        if (!v) return v.error();
        out[m.key] = std::move(v).value();
      }
      return out;
    }
  }
  return json::Ordered(nullptr);
}

base::Result<std::string> jsonArgument(const BridgeArgs& args, std::size_t i) {
  auto v = toOrdered(args.raw(i), 0);
  if (!v) return v.error();
  return json::encode(*v, -1);
}

// Markup is plain text while the page is answered in JSON, so it is quoted and escaped here;
// errors pass unchanged.
base::Result<std::string> markupText(base::Result<std::string> markup) {
  if (!markup) return markup.error();
  return json::encode(json::Ordered(*markup), -1);
}

base::Error unavailable() { return base::Error("plugin sandbox is unavailable"); }

}  // namespace

void App::SetPluginSandbox(std::shared_ptr<PluginSandboxPort> sandbox) {
  std::lock_guard<std::mutex> lock(pluginSandboxMu_);
  pluginSandbox_ = std::move(sandbox);
}

std::shared_ptr<PluginSandboxPort> App::pluginSandbox() const {
  std::lock_guard<std::mutex> lock(pluginSandboxMu_);
  // The copy keeps the sandbox alive through the caller's call even if SetPluginSandbox replaces
  // it meanwhile, and the lock is not held during that call.
  return pluginSandbox_;
}

void addPluginSandboxBoundHandlers(App& app, BoundHandlers& handlers) {
  // The handlers keep this bare pointer, so the App must outlive them.
  App* a = &app;
  handlers["LoadPluginModule"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    const auto sandbox = a->pluginSandbox();
    if (!sandbox) return unavailable();
    auto descriptor = sandbox->LoadPluginModule(args.text(0).value());
    if (!descriptor) return descriptor.error();
    // Only a JSON object goes back to the page.
    auto parsed = json::parse(*descriptor);
    // The parse is only a check; the sandbox's own text is returned, not a new encoding.
    if (!parsed || !parsed->isObject()) return base::Error("plugin sandbox: bad answer");
    return descriptor;
  };
  handlers["RenderPluginCard"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    const auto sandbox = a->pluginSandbox();
    if (!sandbox) return unavailable();
    auto entry = jsonArgument(args, 1);
    if (!entry) return entry.error();
    auto context = jsonArgument(args, 2);
    if (!context) return context.error();
    return markupText(sandbox->RenderPluginCard(args.text(0).value(), *entry, *context));
  };
  handlers["UpdatePluginCard"] = [a](const BridgeArgs& args) -> base::Result<std::string> {
    const auto sandbox = a->pluginSandbox();
    if (!sandbox) return unavailable();
    auto list = jsonArgument(args, 1);
    if (!list) return list.error();
    return markupText(sandbox->UpdatePluginCard(args.text(0).value(), *list));
  };
}

}  // namespace vellomar
