// The tucked orb (a narrow strip at a side edge of the work area) and the
// peek that unfolds it again.
#include <tuple>

#include "app/app.h"
#include "app/bridge_hooks.h"
#include "presentation/hover.h"
#include "presentation/hover_rules.h"
#include "presentation/orb_window.h"
#include "presentation/presentation.h"
#include "base/log.h"
#include "platform/presentation_geometry.h"

namespace vellomar {

// Folds the orb window into a strip at a side edge and later unfolds it from what the fold left
// behind. The tuck stores the side and a remembered orb rectangle in the app state; the peek reads
// both, lays out the window through OrbWindow and turns the tucked side into the peek side. Both
// need a transition ticket and leave the window alone without one. State is written before the
// window changes, and the page's hook runs before the strip is applied or the unfolded orb is
// shown.
void HoverTracker::tuckOrbToEdge(const std::string& side, const platform::Rect& orb) {
  if (hover::normalizeSide(side).empty()) return;
  clearOrbPeekTuckSide();
  windowshell::WindowShell* ctx = app_.context();
  platform::WindowSystem* ws = app_.windows();
  if (ctx == nullptr || !app_.frontendReady() || ws == nullptr) return;
  auto ticket = app_.presentation().transitions().beginShow();
  if (!ticket) return;

  const auto work = ws->WorkAreaForRect(orb);
  if (!work.ok() || work->empty()) return;
  const double s = windowScale();
  const auto [orbW, orbH, placement] = app_.readState([](const AppStateFields& f) {
    return std::tuple(f.orbWidth, f.orbHeight, f.panelPlacement);
  });
  const int stripW = platform::scaleDimension(hover::kStripWidth, s);
  const int stripH = platform::scaleDimension(hover::kStripHeight, s);
  const hover::TuckGeometry g =
      hover::tuckGeometry(side, orb, *work, stripW, stripH, platform::scaleDimension(orbW, s),
                          platform::scaleDimension(orbH, s), platform::scaleDimension(hover::kEdgeMargin, s));

  // The pointer may still be where the strip appears, so without this pause in hover tracking the
  // fresh strip could peek at once.
  suspendHover(hover::kTuckCooldown);
  resetHoverTracking();
  // A peek later unfolds the orb at its remembered place.
  app_.orb().setOrbRect(g.orb);
  peers()->persistOrbPosition(g.orb);
  app_.orb().setOrbOffset(0, 0);
  app_.orb().clearNotificationLayout();
  setOrbTuckedSide(side);
  // The state takes the unscaled strip size while the window takes the scaled one: at scale 2 the
  // state says 24 x 72 and the window is 48 x 144.
  app_.presentation().setWindowState("orb", placement, true, hover::kStripWidth, hover::kStripHeight);

  app_.runHook(hookScript("VellomarPrepareOrbTucked", {hookText(side)}));
  if (!pause(hover::kTuckPause)) return;
  base::log::warnIfFailed(app_.presentation().applyWindowRect(g.strip), "failed to tuck orb window bounds");
  base::log::warnIfFailed(ws->ApplyCurrentWindowRectRegion(stripW, stripH), "failed to apply tucked orb region");
  ctx->setAlwaysOnTop(true);
  app_.emitState();
}

void HoverTracker::restoreTuckedOrb() {
  windowshell::WindowShell* ctx = app_.context();
  platform::WindowSystem* ws = app_.windows();
  if (ctx == nullptr || !app_.frontendReady() || ws == nullptr) return;
  const std::string side = app_.readState([](const AppStateFields& f) { return f.orbTuckedSide; });
  if (side.empty() || !app_.presentation().floatingOrbVisibleFlag()) return;
  auto ticket = app_.presentation().transitions().beginShow();
  if (!ticket) return;

  const double s = windowScale();
  auto [orbRect, orbW, orbH, placement] = app_.readState([](const AppStateFields& f) {
    return std::tuple(f.orbRect, f.orbWidth, f.orbHeight, f.panelPlacement);
  });
  const int ow = platform::scaleDimension(orbW, s);
  const int oh = platform::scaleDimension(orbH, s);
  // With no remembered place, ensureOrbRect picks one and also stores it.
  if (orbRect.empty()) orbRect = app_.orb().ensureOrbRect(ow, oh, platform::scaleDimension(kOrbMargin, s));
  // The orb window, with the notification card when one is active.
  const OrbShellLayout layout =
      app_.orb().calculateOrbShellLayout(orbRect, ow, oh, platform::scaleDimension(kOrbRing, s), s);

  // The side moves from tucked to peeking, so the orb counts as unfolded but can tuck again at the
  // same edge when the pointer leaves.
  setOrbTuckedSide("");
  setOrbPeekTuckSide(side);
  app_.orb().setOrbRect(orbRect);
  app_.orb().setOrbOffset(layout.orbLeft, layout.orbTop);
  app_.presentation().setWindowState("orb", placement, true, layout.width, layout.height);
  resetHoverTracking();

  // Hidden first, so the move, the new region and the page's unfolding happen out of sight until
  // the show at the end.
  ctx->hide();
  base::log::warnIfFailed(app_.presentation().applyWindowRect(layout.window), "failed to apply restored orb bounds");
  // The region is built from the offset stored above and the card kept by calculateOrbShellLayout,
  // so it has to follow both.
  base::log::warnIfFailed(app_.orb().applyOrbShellRegion(), "failed to apply restored orb region");
  app_.emitState();

  if (!pause(hover::kPeekUnfoldPause)) return;
  app_.runHook(hookScript("VellomarPrepareOrbUnfold",
                          {hookText(side), hookInt(layout.orbLeft), hookInt(layout.orbTop)}));
  if (!pause(hover::kPeekShowPause)) return;
  ctx->setAlwaysOnTop(true);
  app_.presentation().transitions().showIfCurrent(*ticket, [ctx] { ctx->showWithoutActivating(); });
}

}  // namespace vellomar
