#include "windowshell/page_scripts.h"

#include "windowshell/embedded_files.h"

namespace vellomar::windowshell {

using base::json::Ordered;

namespace {

constexpr std::string_view kNative = "window.__vellomarBridge&&window.__vellomarBridge._native.";

// The source of a script that ends with a function expression, without
// what follows the expression.
std::string_view functionSource(std::string_view source) {
  while (!source.empty() && (source.back() == '\n' || source.back() == ' ' || source.back() == ';')) {
    source.remove_suffix(1);
  }
  return source;
}

// The source of a script that ends with a function expression, called
// with `argumentsJson`.
std::string callWith(std::string_view source, const std::string& argumentsJson) {
  std::string script(functionSource(source));
  script += "(" + argumentsJson + ");\n";
  return script;
}

// Appends `text` as a JSON string inside a single-quoted script literal:
// the JSON encoder's escapes, then a backslash before each backslash and
// single quote. Most texts hold neither and are written once.
void appendJsonInSingleQuotes(std::string& out, std::string_view text) {
  out.push_back('"');
  const std::size_t start = out.size();
  base::json::appendEscaped(out, text);
  const std::size_t first = out.find_first_of("\\'", start);
  if (first != std::string::npos) {
    const std::string rest = out.substr(first);
    out.resize(first);
    for (char c : rest) {
      if (c == '\\' || c == '\'') out.push_back('\\');
      out.push_back(c);
    }
  }
  out.push_back('"');
}

// Appends the items as one script string literal of the JSON text
// [key, value, key, value, ...]. Single quotes: the JSON text's own quotes
// need no escape, so the literal is hardly longer than the texts.
void appendItemsLiteral(std::string& out, const StoreView& storage) {
  out += "'[";
  bool first = true;
  storage.forEachItem([&](std::string_view key, std::string_view value) {
    for (std::string_view s : {key, value}) {
      if (!first) out.push_back(',');
      first = false;
      appendJsonInSingleQuotes(out, s);
    }
  });
  out += "]'";
}

// The desktop's settings as the runtime's "desktop" member; unknown ones are left out.
Ordered desktopJson(const DesktopSettings& desktop) {
  Ordered out = Ordered::object();
  if (desktop.doubleClickTimeMs > 0) out["doubleClickTime"] = desktop.doubleClickTimeMs;
  return out;
}

}  // namespace

std::string_view pageRuntimeSource(std::string_view name) {
  for (const EmbeddedFile& f : pageRuntimeFiles()) {
    if (name == f.path) return {reinterpret_cast<const char*>(f.data), f.size};
  }
  return {};
}

std::string portBootstrap(std::string_view portSource, std::string_view key) {
  return callWith(portSource, scriptString(key));
}

std::string scriptString(std::string_view text) {
  std::string out;
  base::json::appendString(out, text);
  return out;
}

std::string runtimeBootstrap(std::string_view runtimeSource, const std::vector<std::string>& boundNames,
                             const StoreView& storage, const std::vector<std::string>& channels,
                             const DesktopSettings& desktop) {
  // The script is built in place: with a large store it is megabytes long.
  const std::string_view source = functionSource(runtimeSource);
  std::string script;
  script.reserve(source.size() + storage.bytes + storage.bytes / 4 + 256);
  script += source;
  script += "({\"bound\":" + base::json::encode(Ordered(boundNames), -1);
  script += ",\"channels\":" + base::json::encode(Ordered(channels), -1);
  script += ",\"desktop\":" + base::json::encode(desktopJson(desktop), -1);
  script += ",\"storage\":{\"version\":" + std::to_string(storage.version) + ",\"items\":";
  appendItemsLiteral(script, storage);
  script += "}});\n";
  return script;
}

std::string runtimeBootstrap(std::string_view runtimeSource, const std::vector<std::string>& boundNames,
                             const StoreState& storage, const std::vector<std::string>& channels,
                             const DesktopSettings& desktop) {
  return runtimeBootstrap(runtimeSource, boundNames, viewOf(storage), channels, desktop);
}

std::string eventScript(std::string_view event, const std::optional<std::string>& payloadJson) {
  std::string script(kNative);
  script += "dispatch(" + scriptString(event);
  if (payloadJson) script += "," + scriptString(*payloadJson);
  script += ");";
  return script;
}

std::string storageUpdateScript(const StorageUpdate& update) {
  Ordered changes = Ordered::array();
  for (const auto& [key, value] : update.changes) {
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
