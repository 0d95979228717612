/*
 * Builds the JavaScript texts that start the page runtime and later push events, storage changes
 * and channel messages into it. Start scripts append a call to a given function source; the later
 * ones call a method on the bridge object in the page. Values enter both kinds as encoded JSON.
 */
#include "windowshell/page_scripts.h"

#include "windowshell/embedded_files.h"

namespace vellomar::windowshell {

using base::json::Ordered;

namespace {

// The guard makes the script do nothing in a page that has no bridge yet, instead of throwing.
constexpr std::string_view kNative = "window.__vellomarBridge&&window.__vellomarBridge._native.";

// The source of a script that ends with a function expression, called
// with `argumentsJson`.
std::string callWith(std::string_view source, const std::string& argumentsJson) {
  // A trailing semicolon would end the statement before the appended call, so "(function(c){});\n"
  // is cut back to "(function(c){})" first.
  std::string script(source);
  while (!script.empty() && (script.back() == '\n' || script.back() == ' ' || script.back() == ';')) script.pop_back();
  script += "(" + argumentsJson + ");\n";
  return script;
}

}  // namespace

std::string_view pageRuntimeSource(std::string_view name) {
  for (const EmbeddedFile& f : pageRuntimeFiles()) {
    if (name == f.path) return {reinterpret_cast<const char*>(f.data), f.size};
  }
  // An unknown name gives an empty view.
  return {};
}

std::string portBootstrap(std::string_view portSource, std::string_view key) {
  return callWith(portSource, scriptString(key));
}

std::string scriptString(std::string_view text) { return base::json::encode(Ordered(std::string(text)), -1); }

std::string runtimeBootstrap(std::string_view runtimeSource, const std::vector<std::string>& boundNames,
                             const StoreState& storage, const std::vector<std::string>& channels) {
  Ordered config = Ordered::object();
  config["bound"] = boundNames;
  config["storage"] = Ordered{{"version", storage.version}, {"items", itemsObject(storage.items)}};
  config["channels"] = channels;
  return callWith(runtimeSource, base::json::encode(config, -1));
}

std::string eventScript(std::string_view event, const std::optional<std::string>& payloadJson) {
  std::string script(kNative);
  script += "dispatch(" + scriptString(event);
  // The payload is encoded a second time, so {"n":1} arrives as the string "{\"n\":1}". Without a
  // payload the argument is left out.
  if (payloadJson) script += "," + scriptString(*payloadJson);
  script += ");";
  return script;
}

std::string storageUpdateScript(const StorageUpdate& update) {
  Ordered changes = Ordered::array();
  for (const auto& [key, value] : update.changes) {
    // Each change is a pair, and null as the value marks a removal: [["a","1"],["b",null]].
    changes.push_back(Ordered::array({Ordered(key), value ? Ordered(*value) : Ordered(nullptr)}));
  }
  Ordered u = Ordered::object();
  u["clear"] = update.clear;
  u["changes"] = std::move(changes);
  u["ack"] = update.ack;
  return std::string(kNative) + "applyStorage(" + base::json::encode(u, -1) + ");";
}

std::string channelScript(const RelayMessage& message) {
  return std::string(kNative) + "deliverChannel(" + scriptString(message.channel) + "," + scriptString(message.data) +
         ");";
}

}  // namespace vellomar::windowshell
