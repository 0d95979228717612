/*
 * Collects what the Windows shell has pinned, from the taskbar's registry values, the
 * Get-StartApps list and an exported Start layout. The loaders fetch raw data through the registry
 * reader and command runner they were given, and the free parse functions turn that text into
 * entries without touching the system. PowerShell work goes through runPowerShell, which turns a
 * bad exit into an error and marks a timeout apart from other failures. The layout export relies
 * on that mark: it tries JSON first and falls back to XML unless time ran out. Both layout formats
 * end in normalizeStartLayoutPins.
 */
#include "desktop/windows_pinned_sources.h"

#include <unistd.h>

#include <pugixml.hpp>

#include "base/files.h"
#include "base/folders.h"
#include "base/json.h"
#include "base/text.h"
#include "desktop/pinned_cache_file.h"
#include "desktop/pinned_items.h"

namespace vellomar::desktop {

namespace {

// The path names no hive; choosing one is left to the registry reader.
constexpr const char* kTaskbandKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Taskband";
// An absolute program path, so the search path cannot choose the program.
constexpr const char* kPowerShell = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
// Silences progress records, which could otherwise mix with the captured output, and switches
// output to UTF-8 without a byte order mark so that names outside ASCII survive. The trailing "; "
// lets a command be appended directly.
constexpr const char* kPowerShellPrefix =
    "$ProgressPreference = 'SilentlyContinue'; $VellomarUtf8 = New-Object System.Text.UTF8Encoding -ArgumentList "
    "$false; [Console]::OutputEncoding = $VellomarUtf8; $OutputEncoding = $VellomarUtf8; ";
// The layout path travels in the child's environment: no quoting of a
// profile path can break out of the command.
constexpr const char* kExportCommand = "Export-StartLayout -Path $env:VELLOMAR_LAYOUT_PATH";
// Must stay equal to the name after $env: in kExportCommand, or the export gets an empty path.
constexpr const char* kLayoutPathVariable = "VELLOMAR_LAYOUT_PATH";
// Applies to one run. A layout export may need two, JSON and then XML, so it can take close to 10
// s in all.
constexpr std::chrono::milliseconds kPowerShellDeadline{5000};

// Drops a namespace prefix, so "start:Tile" and "Tile" both give "Tile" whatever prefix the layout
// declares.
std::string localName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// The first attribute whose local name matches wins, without regard to case. A missing attribute
// and a blank one both give "", so callers cannot tell them apart.
std::string xmlAttribute(const pugi::xml_node& node, std::string_view wanted) {
  for (const pugi::xml_attribute& attribute : node.attributes()) {
    if (base::equalFold(localName(attribute.name()), wanted)) return base::trim(attribute.value());
  }
  return "";
}

// Collects one pin for each tile element, in document order. Unlike attribute names, element names
// must match in case. Tiles without usable attributes are collected too; sorting them out is left
// to normalizeStartLayoutPins.
struct LayoutWalker final : pugi::xml_tree_walker {
  std::vector<StartLayoutPin> pins;
  bool for_each(pugi::xml_node& node) override {
    // Returning true continues the traversal, while false would end it for the whole document.
    // That is why skipped nodes return true as well.
    if (node.type() != pugi::node_element) return true;
    const std::string name = localName(node.name());
    StartLayoutPin pin;
    if (name == "Tile") {
      pin.PackagedAppID = xmlAttribute(node, "AppUserModelID");
    } else if (name == "SecondaryTile") {
      pin.SecondaryTile = StartLayoutSecondaryTile{xmlAttribute(node, "TileID"), xmlAttribute(node, "Arguments"),
                                                   xmlAttribute(node, "DisplayName"),
                                                   xmlAttribute(node, "AppUserModelID"), ""};
    } else if (name == "DesktopApplicationTile") {
      pin.DesktopAppLink = xmlAttribute(node, "DesktopApplicationLinkPath");
      pin.DesktopAppID = xmlAttribute(node, "DesktopApplicationID");
    } else {
      return true;
    }
    pins.push_back(std::move(pin));
    return true;
  }
};

}  // namespace

// Turns little-endian UTF-16 into UTF-8. Bytes 41 00 give "A"; 3D D8 00 DE form the units D83D and
// DE00, a pair that yields 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An odd last byte is ignored,
// and fewer than two bytes give "".
std::string decodeUTF16LEString(std::string_view bytes) {
  if (bytes.size() < 2) return "";
  std::vector<std::uint16_t> units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to unsigned char matter: where char is signed, a byte of 0x80 or above would be
    // sign-extended and overwrite the other half of the unit.
    units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                               (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      base::appendRune(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // The low half was consumed with the high one, so the loop must skip it.
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      // A surrogate without its partner becomes the replacement character. Just this unit is
      // consumed, so the one after it is still decoded on its own.
      base::appendRune(out, 0xFFFD);
    } else {
      base::appendRune(out, u);
    }
  }
  return out;
}

// Blank output is an error, while "[]" is a valid empty list. One entry that fails to decode fails
// the whole result.
base::Result<std::vector<StartAppEntry>> parseStartAppsOutput(std::string_view output) {
  if (base::trimView(output).empty()) return base::Error("Get-StartApps returned empty output");
  auto doc = base::json::parse(output);
  if (!doc) return doc.error();
  std::vector<StartAppEntry> entries;
  base::json::Decoder d;
  if (doc->isArray()) {
    for (const auto& item : doc->items) decodeStartAppEntry(d, item, entries.emplace_back());
  } else {
    // ConvertTo-Json writes a lone entry as a bare object, not as an array of one, so that form is
    // accepted too. It gets its own decoder because its error is replaced by the one below.
    base::json::Decoder single;
    decodeStartAppEntry(single, *doc, entries.emplace_back());
    if (!single.ok()) {
      // The error of the array reading is the one reported.
      base::json::Decoder asArray;
      asArray.typeError(*doc, "[]desktop.startAppEntry");
      return *asArray.error();
    }
  }
  if (!d.ok()) return *d.error();
  std::vector<StartAppEntry> out;
  for (const StartAppEntry& e : entries) {
    StartAppEntry trimmed{base::trim(e.Name), base::trim(e.AppID)};
    // Both checks run on trimmed text, so an AppID of spaces counts as missing. Such entries are
    // dropped silently and do not fail the list.
    if (trimmed.AppID.empty() || isPlaceholderDisplayName(trimmed.Name)) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

base::Result<std::vector<StartLayoutPin>> parseStartLayoutJSON(std::string_view text) {
  auto doc = base::json::parse(text);
  if (!doc) return doc.error();
  std::vector<StartLayoutPin> pins;
  base::json::Decoder d;
  base::json::decodeFields(d, *doc,
                           {{"pinnedList", [&](base::json::Decoder& dd, const base::json::Node& n) {
                               // Clearing first makes the list being read replace anything
                               // gathered before instead of adding to it. A null list then leaves
                               // no pins, while any other value that is not an array is a type
                               // error.
                               pins.clear();
                               if (n.isNull()) return;
                               if (!n.isArray()) return dd.typeError(n, "[]desktop.startLayoutPin");
                               for (const auto& item : n.items) decodeStartLayoutPin(dd, item, pins.emplace_back());
                             }}});
  if (!d.ok()) return *d.error();
  return normalizeStartLayoutPins(pins);
}

base::Result<std::vector<StartLayoutPin>> parseStartLayoutXML(std::string_view text) {
  pugi::xml_document doc;
  // No document type processing: entities other than the five built-in
  // ones are not expanded.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default & ~pugi::parse_doctype);
  if (!parsed) return base::Error(std::string("XML syntax error: ") + parsed.description());
  LayoutWalker walker;
  // Runs LayoutWalker::for_each on the nodes depth first, which gives the pins their order.
  doc.traverse(walker);
  return normalizeStartLayoutPins(walker.pins);
}

// An empty env lookup falls back to the process environment. The registry and the runner have no
// such fallback and must not be null, since the loaders call through them directly.
WindowsPinnedShellSources::WindowsPinnedShellSources(std::shared_ptr<RegistryBytesReader> registry,
                                                     std::shared_ptr<CommandRunner> runner, base::EnvLookup env)
    : registry_(std::move(registry)), runner_(std::move(runner)), env_(env ? std::move(env) : base::processEnv()) {}

// Builds one lower-case text to search for pinned apps, so search terms must be lower case too. A
// missing or empty value is skipped, and with both absent the result is "" and no error; a failed
// read ends the call.
base::Result<std::string> WindowsPinnedShellSources::loadTaskbandSearchText() {
  std::vector<std::string> pieces;
  for (const char* name : {"Favorites", "FavoritesResolve"}) {
    auto value = registry_->readBinary(kTaskbandKey, name);
    if (!value) return value.error();
    if (!*value || (*value)->empty()) continue;
    // Each value goes in twice, because the binary data may hold both kinds of text: single-byte
    // strings are found in the raw bytes, UTF-16 strings in the decoded copy.
    pieces.push_back(**value);
    pieces.push_back(decodeUTF16LEString(**value));
  }
  return base::toLower(base::join(pieces, "\n"));
}

PowerShellResult<std::string> WindowsPinnedShellSources::runPowerShell(
    const std::string& command, const std::map<std::string, std::string>& extraEnv) {
  // -NoProfile keeps profile scripts from printing into the output that is parsed later, and
  // -NonInteractive keeps a prompt from waiting for an answer.
  const std::vector<std::string> argv = {kPowerShell, "-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                         "Bypass",    "-Command",   std::string(kPowerShellPrefix) + command};
  auto run = runner_->run(argv, extraEnv, kPowerShellDeadline);
  if (!run) return {base::Error::wrap("powershell command failed: %w", run.error())};
  // Checked before the deadline, so a command that finished with exit code 0 counts as a success
  // even if the deadline flag is set.
  if (run->exitCode == 0) return {run->standardOutput};
  // The second field marks the timeout, which exportStartLayoutPins reads to decide against
  // another attempt.
  if (run->deadlinePassed) return {base::Error(kPowerShellTimedOut), true};
  std::string detail = base::trim(run->standardOutput);
  const std::string err = base::trim(run->standardError);
  if (!err.empty()) detail = base::trim(detail + " " + err);
  return {base::Error("powershell command failed: exit status " + std::to_string(run->exitCode) + ": " + detail)};
}

base::Result<std::vector<StartAppEntry>> WindowsPinnedShellSources::loadStartAppEntries() {
  auto output = runPowerShell("Get-StartApps | Select-Object Name,AppID | ConvertTo-Json -Depth 3 -Compress");
  if (!output.value) return output.value.error();
  return parseStartAppsOutput(*output.value);
}

// The extension ends up in the export path and also picks the parser, ".json" for JSON and
// anything else for XML.
PowerShellResult<std::vector<StartLayoutPin>> WindowsPinnedShellSources::exportStartLayoutPinsTo(
    const std::string& extension) {
  std::string dir;
  if (auto cache = base::userCacheDir(env_)) {
    dir = base::joinPath(*cache, "Vellomar");
  } else {
    dir = base::nonEmptyEnv(env_, "TMPDIR").value_or("/tmp");
  }
  if (auto made = base::mkdirAll(dir, 0700); !made) return {made.error()};
  // The process id keeps two running instances apart: process 4242 exports JSON to
  // start-layout-4242.json.
  const std::string path = base::joinPath(dir, "start-layout-" + std::to_string(::getpid()) + extension);
  // Declared before the export runs, so the file is removed on each return below, including
  // failures. If no file was written, unlink fails and that is ignored.
  struct Cleanup {
    std::string path;
    ~Cleanup() { ::unlink(path.c_str()); }
  } cleanup{path};
  auto exported = runPowerShell(kExportCommand, {{kLayoutPathVariable, path}});
  // Passes the timeout mark on with the error; without it the caller would start a second run.
  if (!exported.value) return {exported.value.error(), exported.timedOut};
  auto text = base::readFile(path, base::kLargeFileLimit);
  if (!text) return {text.error()};
  return {extension == ".json" ? parseStartLayoutJSON(*text) : parseStartLayoutXML(*text)};
}

base::Result<std::vector<StartLayoutPin>> WindowsPinnedShellSources::exportStartLayoutPins() {
  auto json = exportStartLayoutPinsTo(".json");
  // A timeout is final, as the XML run could use up another 5 s. Any other failure, a parse error
  // included, moves on to XML, and the caller then sees the XML outcome in place of the JSON
  // error.
  if (json.value || json.timedOut) return std::move(json.value);
  return std::move(exportStartLayoutPinsTo(".xml").value);
}

}  // namespace vellomar::desktop
