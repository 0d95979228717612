// The panel process's pointer poll on fakes: the detached panel and the
// spotlight collapse when the pointer leaves them (the orb and the corridor
// to it count as the panel), and the desktop panel turns idle and active.
#include <gtest/gtest.h>

#include "presentation/hover_test_support.h"

namespace vellomar {
namespace {

using namespace hover_testing;

struct PanelRig : HoverRig {
  PanelRig() : HoverRig("panel") {}
  void showPanel(Rect window, Rect anchor, const std::string& presentation = "") {
    app->updateState([&](AppStateFields& f) {
      f.viewMode = "panel";
      f.panelPresentation = presentation;
      f.windowVisible = true;
      f.currentWidth = window.width();
      f.currentHeight = window.height();
      f.orbRect = anchor;
    });
    rig.windows.setWindowRect(window);
  }
};

TEST(HoverPanel, DetachedPanelAndSpotlightCollapseOnlyWhenThePointerLeaves) {
  // Detached panel left of the orb with a 60 px gap (as when clamping
  // pushed it away): G = 1040,480..1123,563.
  const Rect panel{300, 200, 1000, 700};
  const Rect anchor{1060, 500, 1103, 543};
  const Rect work{0, 0, 1920, 1040};
  struct Case {
    const char* name;
    Rect window;
    Rect anchor;
    Point p;
    bool collapse;
  } cases[] = {
      {"on the panel", panel, anchor, {640, 450}, false},
      {"on the orb", panel, anchor, {1080, 520}, false},
      {"in the gap at the orb's height", panel, anchor, {1020, 520}, false},
      {"up out of the gap", panel, anchor, {1020, 459}, true},
      {"far away", panel, anchor, {1700, 900}, true},
      {"spotlight: inside its work area", work, anchor, {1700, 900}, false},
      {"spotlight: on the taskbar below", work, anchor, {900, 1060}, true},
      {"spotlight: on another monitor", work, anchor, {2500, 500}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PanelRig h;
    h.showPanel(c.window, c.anchor);
    h.pointer(c.p.x, c.p.y);
    h.tick(0ms);
    EXPECT_EQ(h.peers->take(), c.collapse ? std::vector<std::string>{"CollapsePanel"} : std::vector<std::string>{});
  }
}

TEST(HoverPanel, HiddenPanelIsNotTracked) {
  PanelRig h;
  h.showPanel(Rect{300, 200, 1000, 700}, Rect{});
  h.app->updateState([](AppStateFields& f) { f.windowVisible = false; });
  h.pointer(1700, 900);
  h.tick(0ms);
  EXPECT_TRUE(h.peers->take().empty());
}

TEST(HoverPanel, DesktopPanelTurnsIdleAwayAndActiveUnderThePointer) {
  PanelRig h;
  h.showPanel(Rect{301, 139, 1619, 900}, Rect{}, "desktop");
  h.pointer(1700, 1000);
  h.tick(0ms);
  h.peers->desktopHovered = true;
  h.pointer(800, 500);
  h.tick();
  h.peers->desktopHovered = false;  // covered by another program's window
  h.tick();
  EXPECT_EQ(h.peers->take(), (std::vector<std::string>{"idle", "active", "idle"}));
}

}  // namespace
}  // namespace vellomar
