// Settings launch intents: a request that the settings window open at a
// section or start a task there. An intent reaches the settings process on
// its command line or, when one runs already, through the shared-state block
// "Local\Vellomar.Settings.Intent"; the page takes it with
// ConsumeSettingsIntent, which hands each intent out at most once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "platform/shared_state.h"

namespace vellomar {

inline constexpr const char* kSettingsIntentBlockName = "Local\\Vellomar.Settings.Intent";
// A block intent older than this is handed out only after an activation.
inline constexpr std::int64_t kSettingsIntentFreshMillis = 300'000;

struct SettingsLaunchIntent {
  std::string Section;      // "section"
  std::string Action;       // "action"
  std::string Version;      // "version"
  std::string DownloadURL;  // "downloadUrl"
  std::string SHA256;       // "sha256"
  std::int64_t SizeBytes = 0;  // "sizeBytes"
  std::int64_t IssuedAt = 0;   // "issuedAt", Unix ms
  bool operator==(const SettingsLaunchIntent&) const = default;
};

// The arguments after "settings": "--settings-section=updates" and the like.
// Keys are trimmed and compared in lower case; values are trimmed; numbers
// that do not parse are 0; the last argument with a key wins; arguments
// without "=" and unknown keys are ignored.
SettingsLaunchIntent parseSettingsLaunchIntent(const std::vector<std::string>& arguments);
// One argument per set field, in the fixed order: texts when non-empty,
// numbers when greater than 0.
std::vector<std::string> settingsLaunchIntentArgs(const SettingsLaunchIntent& intent);

SettingsLaunchIntent trimSettingsLaunchIntent(SettingsLaunchIntent intent);
// Trimmed; a non-empty intent without a positive issue time is stamped now.
SettingsLaunchIntent normalizeSettingsLaunchIntent(SettingsLaunchIntent intent, std::int64_t nowUnixMillis);
// The five texts blank after trimming and both numbers 0.
bool settingsIntentIsEmpty(const SettingsLaunchIntent& intent);
// 0 < issued ≤ now and now − issued ≤ 300 s.
bool settingsIntentIsFresh(const SettingsLaunchIntent& intent, std::int64_t nowUnixMillis);

// The block's JSON (compact; every field omitted when empty or 0).
std::string encodeSettingsLaunchIntent(const SettingsLaunchIntent& intent);
base::Result<SettingsLaunchIntent> decodeSettingsLaunchIntent(std::string_view text);

// Normalises and writes a non-empty intent to the block; an empty intent
// writes nothing and succeeds.
base::Status writeSettingsLaunchIntent(platform::SharedStateBlocks& blocks, const SettingsLaunchIntent& intent,
                                       std::int64_t nowUnixMillis);
// The block's intent with its texts trimmed (not stamped). A block that is
// missing, damaged or does not decode gives its error.
base::Result<SettingsLaunchIntent> readSettingsLaunchIntent(platform::SharedStateBlocks& blocks);

// The hand-out state of one process: the start-up intent, whether it was
// handed out, whether an activation announced a block intent, and the issue
// time of the last intent handed out.
class SettingsIntentHandout {
 public:
  SettingsIntentHandout(bool settingsProcess, SettingsLaunchIntent startupIntent, platform::SharedStateBlocks& blocks,
                        base::Clock& clock);

  // The pending intent, or an empty one. Safe to call from several threads
  // at once: each intent is handed out at most once. Never fails.
  SettingsLaunchIntent ConsumeSettingsIntent();
  // Sets settingsIntentSharedPending: the process was activated again and
  // told its page to ask; the block's intent is then taken at any age.
  void markSharedIntentPending();

 private:
  // Raises lastSettingsIntentIssuedAt to issuedAt; false when it was already
  // there or beyond.
  bool raiseLastIssuedAt(std::int64_t issuedAt);
  void clearBlock();

  const bool settingsProcess_;
  const SettingsLaunchIntent startupIntent_;
  platform::SharedStateBlocks& blocks_;
  base::Clock& clock_;
  std::atomic<bool> settingsIntentConsumed_{false};
  std::atomic<bool> settingsIntentSharedPending_{false};
  std::atomic<std::int64_t> lastSettingsIntentIssuedAt_{0};
};

}  // namespace vellomar
