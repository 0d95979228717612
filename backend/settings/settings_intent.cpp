/*
 * Carries a settings launch intent between its forms (command-line arguments, JSON in a shared
 * block, a struct) and hands it to the page. A sender normalises the intent, which stamps its
 * issue time, and writes it to the block; the receiver decodes and trims it without stamping. The
 * hand-out tries the start-up intent first and then the block. Three atomics decide between
 * concurrent callers: a flag for the start-up intent, a flag for a signalled activation, and the
 * highest issue time handed out so far.
 */
#include "settings/settings_intent.h"

#include "base/json.h"
#include "base/text.h"

namespace vellomar {

namespace {

namespace json = base::json;

// Pairs an argument's key with a pointer to the member it fills, so that parsing and building walk
// the same table and cannot disagree on a key.
struct TextArg {
  const char* key;
  std::string SettingsLaunchIntent::*field;
};
struct NumberArg {
  const char* key;
  std::int64_t SettingsLaunchIntent::*field;
};

// Trimming and the emptiness check walk this table too, so a text field added here is covered by
// them. The JSON encoder and decoder list their fields separately and need their own entry. Keys
// must be lower case, since the parser lowers the argument's key before comparing.
constexpr TextArg kTextArgs[] = {
    {"--settings-section", &SettingsLaunchIntent::Section},
    {"--settings-action", &SettingsLaunchIntent::Action},
    {"--settings-version", &SettingsLaunchIntent::Version},
    {"--settings-download-url", &SettingsLaunchIntent::DownloadURL},
    {"--settings-sha256", &SettingsLaunchIntent::SHA256},
};
constexpr NumberArg kNumberArgs[] = {
    {"--settings-size-bytes", &SettingsLaunchIntent::SizeBytes},
    {"--settings-issued-at", &SettingsLaunchIntent::IssuedAt},
};

}  // namespace

SettingsLaunchIntent parseSettingsLaunchIntent(const std::vector<std::string>& arguments) {
  SettingsLaunchIntent intent;
  for (const std::string& argument : arguments) {
    const std::string_view arg = base::trimView(argument);
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = base::toLower(base::trimView(arg.substr(0, eq)));
    const std::string_view value = base::trimView(arg.substr(eq + 1));
    for (const TextArg& t : kTextArgs) {
      if (key == t.key) intent.*t.field = std::string(value);
    }
    for (const NumberArg& n : kNumberArgs) {
      // A later argument overwrites even with nothing: "--settings-size-bytes=5" followed by
      // "--settings-size-bytes=" ends at 0.
      if (key == n.key) intent.*n.field = base::parseInt64(value);
    }
  }
  return intent;
}

std::vector<std::string> settingsLaunchIntentArgs(const SettingsLaunchIntent& intent) {
  std::vector<std::string> args;
  for (const TextArg& t : kTextArgs) {
    const std::string value = base::trim(intent.*t.field);
    if (!value.empty()) args.push_back(std::string(t.key) + "=" + value);
  }
  for (const NumberArg& n : kNumberArgs) {
    if (intent.*n.field > 0) args.push_back(std::string(n.key) + "=" + base::formatInt(intent.*n.field));
  }
  return args;
}

SettingsLaunchIntent trimSettingsLaunchIntent(SettingsLaunchIntent intent) {
  for (const TextArg& t : kTextArgs) intent.*t.field = base::trim(intent.*t.field);
  return intent;
}

SettingsLaunchIntent normalizeSettingsLaunchIntent(SettingsLaunchIntent intent, std::int64_t nowUnixMillis) {
  intent = trimSettingsLaunchIntent(std::move(intent));
  // A set number counts as content, so an intent holding only an issue time of -3 is not empty and
  // gets the current time.
  if (!settingsIntentIsEmpty(intent) && intent.IssuedAt <= 0) intent.IssuedAt = nowUnixMillis;
  return intent;
}

bool settingsIntentIsEmpty(const SettingsLaunchIntent& intent) {
  for (const TextArg& t : kTextArgs) {
    if (!base::trimView(intent.*t.field).empty()) return false;
  }
  return intent.SizeBytes == 0 && intent.IssuedAt == 0;
}

bool settingsIntentIsFresh(const SettingsLaunchIntent& intent, std::int64_t nowUnixMillis) {
  // The first two tests keep the subtraction within 0..now, so a negative or future issue time can
  // neither overflow it nor pass as young.
  return intent.IssuedAt > 0 && intent.IssuedAt <= nowUnixMillis &&
         nowUnixMillis - intent.IssuedAt <= kSettingsIntentFreshMillis;
}

std::string encodeSettingsLaunchIntent(const SettingsLaunchIntent& intent) {
  json::Ordered out = json::Ordered::object();
  const std::pair<const char*, const std::string*> texts[] = {
      {"section", &intent.Section},         {"action", &intent.Action}, {"version", &intent.Version},
      {"downloadUrl", &intent.DownloadURL}, {"sha256", &intent.SHA256},
  };
  for (const auto& [key, value] : texts) {
    if (!value->empty()) out[key] = *value;
  }
  // Unlike the argument builder, this keeps negative numbers; only 0 is left out.
  if (intent.SizeBytes != 0) out["sizeBytes"] = intent.SizeBytes;
  if (intent.IssuedAt != 0) out["issuedAt"] = intent.IssuedAt;
  return json::encode(out, -1);
}

base::Result<SettingsLaunchIntent> decodeSettingsLaunchIntent(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error();
  SettingsLaunchIntent intent;
  json::Decoder d;
  using D = json::Decoder;
  using N = json::Node;
  json::decodeFields(d, *parsed,
                     {
                         {"section", [&](D& dd, const N& v) { json::decode(dd, v, intent.Section); }},
                         {"action", [&](D& dd, const N& v) { json::decode(dd, v, intent.Action); }},
                         {"version", [&](D& dd, const N& v) { json::decode(dd, v, intent.Version); }},
                         {"downloadUrl", [&](D& dd, const N& v) { json::decode(dd, v, intent.DownloadURL); }},
                         {"sha256", [&](D& dd, const N& v) { json::decode(dd, v, intent.SHA256); }},
                         {"sizeBytes", [&](D& dd, const N& v) { json::decode(dd, v, intent.SizeBytes); }},
                         {"issuedAt", [&](D& dd, const N& v) { json::decode(dd, v, intent.IssuedAt); }},
                     },
                     "main.SettingsLaunchIntent");
  // Asked once after all fields: a single value of the wrong type fails the whole intent, and the
  // fields already filled are dropped. Fields absent from the JSON keep their defaults.
  if (!d.ok()) return *d.error();
  return intent;
}

base::Status writeSettingsLaunchIntent(platform::SharedStateBlocks& blocks, const SettingsLaunchIntent& intent,
                                       std::int64_t nowUnixMillis) {
  const SettingsLaunchIntent normalized = normalizeSettingsLaunchIntent(intent, nowUnixMillis);
  // Normalising leaves an empty intent unstamped, so it is still recognised here and the block
  // keeps what it held.
  if (settingsIntentIsEmpty(normalized)) return base::okStatus();
  return blocks.WriteSharedState(kSettingsIntentBlockName, encodeSettingsLaunchIntent(normalized));
}

base::Result<SettingsLaunchIntent> readSettingsLaunchIntent(platform::SharedStateBlocks& blocks) {
  auto payload = blocks.ReadSharedState(kSettingsIntentBlockName);
  if (!payload) return payload.error();
  auto intent = decodeSettingsLaunchIntent(*payload);
  if (!intent) return intent.error();
  return trimSettingsLaunchIntent(std::move(*intent));
}

// The blocks and the clock are held by reference and must outlive this object.
SettingsIntentHandout::SettingsIntentHandout(bool settingsProcess, SettingsLaunchIntent startupIntent,
                                             platform::SharedStateBlocks& blocks, base::Clock& clock)
    : settingsProcess_(settingsProcess), startupIntent_(std::move(startupIntent)), blocks_(blocks), clock_(clock) {}

void SettingsIntentHandout::markSharedIntentPending() { settingsIntentSharedPending_.store(true); }

// A failed exchange reloads the stored time into last and the loop compares again. Of two threads
// bringing the same issue time one stores it; the other then finds last equal to issuedAt and gets
// false.
bool SettingsIntentHandout::raiseLastIssuedAt(std::int64_t issuedAt) {
  std::int64_t last = lastSettingsIntentIssuedAt_.load();
  while (last < issuedAt) {
    if (lastSettingsIntentIssuedAt_.compare_exchange_weak(last, issuedAt)) return true;
  }
  return false;
}

// A handed-out intent leaves "{}" in the block, which reads as no intent.
void SettingsIntentHandout::clearBlock() { (void)blocks_.WriteSharedState(kSettingsIntentBlockName, "{}"); }

SettingsLaunchIntent SettingsIntentHandout::ConsumeSettingsIntent() {
  if (!settingsProcess_) return {};
  if (!settingsIntentIsEmpty(startupIntent_)) {
    bool expected = false;
    if (settingsIntentConsumed_.compare_exchange_strong(expected, true)) {
      SettingsLaunchIntent intent = normalizeSettingsLaunchIntent(startupIntent_, clock_.unixMillis());
      // Raised before clearing, because the write to the block may fail; a copy left there with
      // this issue time is then refused by later calls.
      if (intent.IssuedAt > 0) raiseLastIssuedAt(intent.IssuedAt);
      clearBlock();
      return intent;
    }
  }
  // Taken before the read, so the activation is used up even when the block turns out missing or
  // empty. A call that returned the start-up intent above leaves the flag set.
  const bool pending = settingsIntentSharedPending_.exchange(false);
  auto read = readSettingsLaunchIntent(blocks_);
  if (!read || settingsIntentIsEmpty(*read) || read->IssuedAt < 1) return {};
  // Must come before the issue time is raised: an old intent turned away here stays in the block
  // and can still be taken after an activation.
  if (!pending && !settingsIntentIsFresh(*read, clock_.unixMillis())) return {};
  // Decides between callers that read the same intent; only the one that raised the time clears
  // the block and returns it.
  if (!raiseLastIssuedAt(read->IssuedAt)) return {};
  clearBlock();
  return *read;
}

}  // namespace vellomar
