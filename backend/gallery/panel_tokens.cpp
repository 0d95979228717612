/*
 * Turns panel token sets into JSON and back, and builds the fixed light, single-gallery and
 * time-of-day sets. Writing and reading both walk the members through forEachPanelToken, so key
 * names and their order sit in one table and the two directions cannot drift apart. The built-in
 * sets pass through makeTokens, whose two argument lists are filled by position. No state is kept
 * between calls.
 */
#include "gallery/panel_tokens.h"

#include <type_traits>
#include <utility>

#include "base/text.h"

namespace vellomar::gallery {

namespace json = base::json;

namespace {

// Among the keys of the table this prefix matches just the four overlay opacities;
// "panelBgAccentAlpha", for one, does not match.
bool isOverlayKey(std::string_view key) { return base::startsWith(key, "panelOverlay"); }

// The sets below fill this by position. All members have the same type, so reordering them still
// compiles but silently swaps colours.
struct Colours {
  const char* accent;
  const char* accentStrong;
  const char* text;
  const char* muted;
  const char* border;
  const char* borderStrong;
  const char* shadow;
  const char* bgStrong;
  const char* bgSoft;
  const char* bgSofter;
};

// Also filled by position, the five panel values before the four overlay ones: in {0.1, 0.08,
// 0.97, 0.93, 0.82, 0.1, 0.08, 1, 0.99} tint is 0.08 and overlayStart is 1.
struct Opacities {
  double accent, tint, start, end, lightTint;
  double overlayAccent, overlayTint, overlayStart, overlayEnd;
};

PanelTokens makeTokens(const Colours& c, const Opacities& o) {
  PanelTokens t;
  t.Accent = c.accent;
  t.AccentStrong = c.accentStrong;
  t.Text = c.text;
  t.Muted = c.muted;
  t.Border = c.border;
  t.BorderStrong = c.borderStrong;
  t.Shadow = c.shadow;
  t.BGStrong = c.bgStrong;
  t.BGSoft = c.bgSoft;
  t.BGSofter = c.bgSofter;
  t.BGAccent = o.accent;
  t.BGTint = o.tint;
  t.BGStart = o.start;
  t.BGEnd = o.end;
  t.LightTint = o.lightTint;
  t.OverlayAccent = o.overlayAccent;
  t.OverlayTint = o.overlayTint;
  t.OverlayStart = o.overlayStart;
  t.OverlayEnd = o.overlayEnd;
  return t;
}

}  // namespace

json::Ordered toJson(const PanelTokens& tokens) {
  json::Ordered out = json::Ordered::object();
  forEachPanelToken(tokens, [&](const char* key, const auto& value) {
    using V = std::decay_t<decltype(value)>;
    // The visitor is instantiated for strings and doubles alike. The constexpr branch drops the
    // comparison with 0 for strings, where it would not compile.
    if constexpr (std::is_same_v<V, double>) {
      // A fresh PanelTokens already holds 0 in these members, so leaving the key out loses
      // nothing. The other five opacities are written even when 0.
      if (isOverlayKey(key) && value == 0) return;
    }
    out[key] = value;
  });
  return out;
}

void decode(json::Decoder& d, const json::Node& n, PanelTokens& out) {
  json::Fields fields;
  forEachPanelToken(out, [&](const char* key, auto& value) {
    // The capture refers to the member of out itself, not to the visitor's parameter, so it is
    // still valid when decodeFields runs the entry after the walk has ended.
    fields.emplace_back(key, [&value](json::Decoder& dd, const json::Node& v) { json::decode(dd, v, value); });
  });
  json::decodeFields(d, n, fields, "gallery.PanelTokens");
}

void decode(json::Decoder& d, const json::Node& n, std::map<std::string, PanelTokens>& out) {
  if (n.isNull()) {
    out.clear();
    return;
  }
  // A wrong type is recorded in the decoder and leaves the map as it was, while null empties it.
  if (!n.isObject()) {
    d.typeError(n, "map[string]gallery.PanelTokens");
    return;
  }
  // Entries are merged into the map: a slot it already holds stays when the JSON does not name it.
  for (const auto& [key, member] : n.members) {
    // Starting from an empty set per member means a repeated key replaces the earlier set whole
    // instead of mixing the fields of both.
    PanelTokens value;
    decode(d, member, value);
    out[key] = std::move(value);
  }
}

bool panelTokensUsable(const PanelTokens& t) {
  // A value of spaces counts as blank. The stronger accent and border, the shadow, bgSofter and
  // the opacities are not looked at, so a set without them still passes.
  for (const std::string* v : {&t.Accent, &t.Text, &t.Muted, &t.Border, &t.BGStrong, &t.BGSoft}) {
    if (base::trimView(*v).empty()) return false;
  }
  return true;
}

PanelTokens DefaultLightPanelTokens() {
  // The four overlay opacities at the end are 0, so toJson writes 15 of the 19 keys for this set.
  return makeTokens({"#2778d8", "#155eaf", "#102033", "#566b84", "rgba(19, 45, 78, 0.14)", "rgba(34, 119, 212, 0.38)",
                     "0 24px 56px rgba(32, 62, 92, 0.18)", "rgba(248, 251, 255, 0.92)", "rgba(24, 45, 72, 0.08)",
                     "rgba(24, 45, 72, 0.05)"},
                    {0.18, 0.14, 0.94, 0.9, 0.66, 0, 0, 0, 0});
}

PanelTokens SharedSingleGalleryPanelTokens() {
  return makeTokens({"#73b8ff", "#4a93e7", "#f4f8ff", "#9db4d6", "rgba(255, 255, 255, 0.11)", "rgba(124, 193, 255, 0.38)",
                     "0 30px 72px rgba(0, 0, 0, 0.4)", "rgba(9, 15, 28, 0.88)", "rgba(255, 255, 255, 0.05)",
                     "rgba(255, 255, 255, 0.03)"},
                    {0.18, 0.14, 0.94, 0.9, 0.66, 0, 0, 0, 0});
}

std::map<std::string, PanelTokens> SharedTimeGalleryPanelTokens() {
  std::map<std::string, PanelTokens> sets;
  // In the four timed sets the overlay opacities are non-zero, so all 19 keys appear in their
  // JSON.
  sets["morning"] = makeTokens({"#e89b6d", "#d5794c", "#2a211d", "#7f685f", "rgba(94, 61, 45, 0.15)",
                                "rgba(232, 155, 109, 0.34)", "0 22px 54px rgba(105, 73, 52, 0.15)",
                                "rgba(255, 252, 247, 0.91)", "rgba(129, 78, 45, 0.06)", "rgba(129, 78, 45, 0.04)"},
                               {0.1, 0.08, 0.97, 0.93, 0.82, 0.1, 0.08, 1, 0.99});
  sets["noon"] = makeTokens({"#147db2", "#075d8e", "#102a36", "#5a7180", "rgba(21, 80, 112, 0.13)",
                             "rgba(20, 125, 178, 0.34)", "0 22px 52px rgba(30, 92, 122, 0.13)",
                             "rgba(247, 253, 255, 0.93)", "rgba(17, 134, 176, 0.065)", "rgba(24, 162, 143, 0.045)"},
                            {0.13, 0.1, 0.96, 0.91, 0.74, 0.12, 0.1, 1, 0.99});
  sets["evening"] = makeTokens({"#ef8d5b", "#dd6b3e", "#fff5ed", "#ddc2b4", "rgba(255, 221, 197, 0.16)",
                                "rgba(239, 141, 91, 0.42)", "0 30px 72px rgba(37, 20, 20, 0.40)",
                                "rgba(43, 29, 31, 0.82)", "rgba(255, 226, 204, 0.07)", "rgba(255, 226, 204, 0.04)"},
                               {0.2, 0.14, 0.88, 0.81, 0.52, 0.16, 0.12, 1, 0.98});
  sets["night"] = makeTokens({"#86c5d8", "#52a5bc", "#eef7fa", "#a9bec4", "rgba(204, 236, 244, 0.13)",
                              "rgba(134, 197, 216, 0.38)", "0 34px 82px rgba(0, 0, 0, 0.45)", "rgba(13, 20, 24, 0.86)",
                              "rgba(232, 249, 255, 0.05)", "rgba(232, 249, 255, 0.03)"},
                             {0.18, 0.12, 0.9, 0.84, 0.44, 0.14, 0.1, 1, 0.98});
  return sets;
}

}  // namespace vellomar::gallery
