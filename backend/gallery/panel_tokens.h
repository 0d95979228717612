// The panel's colour tokens of a gallery theme and the built-in token sets.
#pragma once

#include <map>
#include <string>

#include "base/json.h"

namespace vellomar::gallery {

// One set of panel colours (CSS values) and background opacities (0 to 1).
struct PanelTokens {
  std::string Accent;
  std::string AccentStrong;
  std::string Text;
  std::string Muted;
  std::string Border;
  std::string BorderStrong;
  std::string Shadow;
  std::string BGStrong;
  std::string BGSoft;
  std::string BGSofter;
  double BGAccent = 0;
  double BGTint = 0;
  double BGStart = 0;
  double BGEnd = 0;
  double LightTint = 0;
  double OverlayAccent = 0;
  double OverlayTint = 0;
  double OverlayStart = 0;
  double OverlayEnd = 0;

  bool operator==(const PanelTokens&) const = default;
};

// The members of a token set with their JSON keys, in table order.
template <typename Tokens, typename Visit>
void forEachPanelToken(Tokens& t, Visit&& visit) {
  visit("accent", t.Accent);
  visit("accentStrong", t.AccentStrong);
  visit("text", t.Text);
  visit("muted", t.Muted);
  visit("border", t.Border);
  visit("borderStrong", t.BorderStrong);
  visit("shadow", t.Shadow);
  visit("bgStrong", t.BGStrong);
  visit("bgSoft", t.BGSoft);
  visit("bgSofter", t.BGSofter);
  visit("panelBgAccentAlpha", t.BGAccent);
  visit("panelBgTintAlpha", t.BGTint);
  visit("panelBgStartAlpha", t.BGStart);
  visit("panelBgEndAlpha", t.BGEnd);
  visit("panelBgLightTintAlpha", t.LightTint);
  visit("panelOverlayBgAccentAlpha", t.OverlayAccent);
  visit("panelOverlayBgTintAlpha", t.OverlayTint);
  visit("panelOverlayBgStartAlpha", t.OverlayStart);
  visit("panelOverlayBgEndAlpha", t.OverlayEnd);
}

// Every key in table order; the four overlay opacities are left out when 0.
base::json::Ordered toJson(const PanelTokens& tokens);
void decode(base::json::Decoder& d, const base::json::Node& n, PanelTokens& out);
// A JSON object of slot name to token set (a later duplicate key wins).
void decode(base::json::Decoder& d, const base::json::Node& n, std::map<std::string, PanelTokens>& out);

// Accent, text, muted, border, bgStrong and bgSoft are all non-blank.
bool panelTokensUsable(const PanelTokens& tokens);

// The built-in sets; each call returns a fresh copy.
PanelTokens DefaultLightPanelTokens();
PanelTokens SharedSingleGalleryPanelTokens();
// "morning", "noon", "evening" and "night".
std::map<std::string, PanelTokens> SharedTimeGalleryPanelTokens();

}  // namespace vellomar::gallery
