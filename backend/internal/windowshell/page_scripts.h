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
#include "windowshell/page_storage.h"

namespace vellomar::windowshell {

// A JSON text as a script literal (a quoted, escaped string).
std::string scriptString(std::string_view text);

// The page runtime with its configuration: the bound names, the page's
// starting storage and the relayed channel names.
std::string runtimeBootstrap(std::string_view runtimeSource, const std::vector<std::string>& boundNames,
                             const StoreState& storage, const std::vector<std::string>& channels);

// Delivers a named event; `payloadJson` is JSON text, passed as a string and
// parsed by the page, so even a text that is no JSON only fails to parse.
std::string eventScript(std::string_view event, const std::optional<std::string>& payloadJson);

std::string storageUpdateScript(const StorageUpdate& update);
std::string channelScript(const RelayMessage& message);

}  // namespace vellomar::windowshell
