// The scripts the native side runs in the page. Every text that goes into
// a script is written by the JSON encoder (which also escapes <, >, &,
// U+2028 and U+2029), so no name, payload or stored value can change what a
// script does.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "windowshell/channel_relay.h"
#include "windowshell/desktop_settings.h"
#include "windowshell/page_storage.h"

namespace vellomar::windowshell {

// A JSON text as a script literal (a quoted, escaped string).
std::string scriptString(std::string_view text);

// A built-in file of the page runtime ("page_runtime.js", "page_port.js");
// empty when there is none of that name.
std::string_view pageRuntimeSource(std::string_view name);

// The port of the page runtime (run in the shell's own script world) with
// the key that prefixes every message it posts.
std::string portBootstrap(std::string_view portSource, std::string_view key);

// The page runtime with its configuration: the bound names, the page's
// starting storage, the relayed channel names and the desktop's settings.
std::string runtimeBootstrap(std::string_view runtimeSource, const std::vector<std::string>& boundNames,
                             const StoreView& storage, const std::vector<std::string>& channels,
                             const DesktopSettings& desktop = {});
std::string runtimeBootstrap(std::string_view runtimeSource, const std::vector<std::string>& boundNames,
                             const StoreState& storage, const std::vector<std::string>& channels,
                             const DesktopSettings& desktop = {});

// Delivers a named event; `payloadJson` is JSON text, passed as a string and
// parsed by the page, so even a text that is no JSON only fails to parse.
std::string eventScript(std::string_view event, const std::optional<std::string>& payloadJson);

std::string storageUpdateScript(const StorageUpdate& update);
std::string channelScript(const RelayMessage& message);

}  // namespace vellomar::windowshell
