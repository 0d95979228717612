/*
 * Decides for the pointer poll whether a delay or cool-down is over, which edge a dropped orb
 * tucks to, where strip and orb then sit, and whether a point still counts as on the panel. The
 * functions keep no state and read no clock: the caller passes the time and owns the start times,
 * which the elapsed rules may rewrite through their reference. Lengths must arrive already scaled
 * to physical pixels.
 */
#include "presentation/hover_rules.h"


namespace vellomar::hover {

bool deadlineActive(const std::optional<base::TimePoint>& deadline, base::TimePoint now, base::Duration maxAhead) {
  if (!deadline) return false;
  return now < *deadline && *deadline - now <= maxAhead;
}

// The start is not cleared once the delay has passed, so later calls keep answering true until the
// caller resets it. Polled every 120 ms, a 260 ms delay first answers true at 360 ms.
bool startOrElapsed(std::optional<base::TimePoint>& start, base::TimePoint now, base::Duration delay) {
  if (!start || *start > now) {
    start = now;
    return false;
  }
  return now - *start >= delay;
}

bool elapsedSinceNoted(std::optional<base::TimePoint>& start, base::TimePoint now, base::Duration delay) {
  if (!start) return false;
  return startOrElapsed(start, now, delay);
}

std::string normalizeSide(const std::string& side) { return (side == "left" || side == "right") ? side : ""; }

std::string tuckSideForEdge(const platform::Rect& orb, const platform::Rect& window,
                            const std::optional<platform::Rect>& work, int edgeDistance) {
  if (orb.empty() || window.empty() || !work || work->empty()) return "";
  // Left is tested first and wins when both edges match. The window gets the edge distance as
  // slack, while the orb itself must reach the edge.
  if (window.Left <= work->Left + edgeDistance || orb.Left <= work->Left) return "left";
  if (window.Right >= work->Right - edgeDistance || orb.Right >= work->Right) return "right";
  return "";
}

TuckGeometry tuckGeometry(const std::string& side, const platform::Rect& orb, const platform::Rect& work,
                          int stripWidth, int stripHeight, int orbWidth, int orbHeight, int margin) {
  const int cy = orb.Top + orb.height() / 2;
  // Strip and orb are clamped separately because their heights differ, so near a margin their
  // centres can part.
  const int stripTop = platform::clampLowWins(cy - stripHeight / 2, work.Top + margin,
                                              work.Bottom - margin - stripHeight);
  const int orbTop = platform::clampLowWins(cy - orbHeight / 2, work.Top + margin, work.Bottom - margin - orbHeight);
  TuckGeometry g;
  if (side == "left") {
    g.strip = platform::rectOfSize(work.Left, stripTop, stripWidth, stripHeight);
    g.orb = platform::rectOfSize(work.Left + margin, orbTop, orbWidth, orbHeight);
  } else {
    g.strip = platform::rectOfSize(work.Right - stripWidth, stripTop, stripWidth, stripHeight);
    g.orb = platform::rectOfSize(work.Right - margin - orbWidth, orbTop, orbWidth, orbHeight);
  }
  return g;
}

bool pointInsideDetachedPanel(const platform::Point& p, const platform::Rect& panel, const platform::Rect& anchor,
                              int grow) {
  if (panel.contains(p.x, p.y)) return true;
  if (anchor.empty()) return false;
  const platform::Rect g = platform::growRect(anchor, grow);
  if (g.contains(p.x, p.y)) return true;
  platform::Rect corridor;
  // Touching edges still count as apart. With the panel ending at 1000 and the grown anchor
  // starting at 1040, the corridor covers x 1000 to 1040.
  if (panel.Right <= g.Left) {
    corridor = platform::Rect{panel.Right, g.Top, g.Left, g.Bottom};
  } else if (panel.Left >= g.Right) {
    corridor = platform::Rect{g.Right, g.Top, panel.Left, g.Bottom};
  } else {
    return false;
  }
  return corridor.contains(p.x, p.y);
}

}  // namespace vellomar::hover
