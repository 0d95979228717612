/*
 * Checks what the panel does with a stored request: first the choice of action as a plain table,
 * then the server around it with its waiting, dedupe and fallback. The rig's perform callback
 * records the actions in place of a window, so the number of entries tells how often a request was
 * really served. Tests of the waiting run the server on a second thread and drive it by advancing
 * the fake clock, one poll interval at a time. The last served time is checked as well, since it
 * decides whether the next signal of the same request gets through.
 */
#include "panelproc/panel_serve.h"

#include <gtest/gtest.h>

#include "panelproc/panel_test_support.h"
#include "tests/support/fake_shared_state.h"

namespace vellomar {
namespace {

using A = PanelRequestAction;
using panel_testing::eventually;
using platform::Rect;
using std::chrono::milliseconds;

TEST(PanelServe, DispatchTable) {
  struct Row {
    const char* command;
    const char* presentation;
    PanelRequestView view;
    A action;
  };
  // The view's values are desktop panel shown, pinned, visible and current presentation, in that
  // order. A hide looks at the desktop panel before the pin. For show and toggle, a hidden window
  // or a different presentation leads to Present before the pin is considered.
  const Row rows[] = {
      {"quit", "", {}, A::Quit},
      {"hide", "", {true, false, true, "desktop"}, A::HideDesktopPanel},
      {"hide", "", {false, false, true, ""}, A::HidePanel},
      {"hide", "", {false, true, true, ""}, A::FrontAndState},
      {"toggle", "spotlight", {false, false, false, ""}, A::Present},
      {"toggle", "spotlight", {false, false, true, ""}, A::Present},  // another presentation
      {"toggle", "", {false, false, true, ""}, A::HidePanel},
      {"toggle", "spotlight", {false, true, true, "spotlight"}, A::RefreshGalleryFrontAndState},
      {"toggle", "desktop", {true, false, true, "desktop"}, A::RefreshGalleryAndState},
      {"show", "", {false, false, true, ""}, A::RefreshGalleryAndFront},  // only to the front, no state
      {"show", "center", {false, false, true, ""}, A::RefreshGalleryAndFront},  // unknown counts as none
      {"show", "desktop", {true, false, true, "desktop"}, A::RefreshGalleryAndState},
      {"show", "desktop", {false, false, false, ""}, A::Present},
      {"show", "", {false, false, true, "spotlight"}, A::Present},
      {"raise", "", {}, A::Nothing},
  };
  for (const Row& r : rows) {
    panelActivationRequest req{r.command, "", r.presentation, false, {}, 1};
    EXPECT_EQ(panelRequestAction(req, r.view), r.action)
        << r.command << " " << r.presentation << " visible=" << r.view.visible << " pinned=" << r.view.pinned;
  }
}

// The server must stay the last data member. Its initializer binds references to the blocks and
// the clock, and its callbacks use the other members, so they have to be built before it and
// destroyed after it.
struct ServeRig {
  testing_support::FakeSharedStateBlocks blocks;
  base::FakeClock clock;
  std::atomic<bool> ready{true};
  std::atomic<bool> busy{false};
  // Counts calls of pageReady, which the server makes once per try, so this is the number of
  // tries.
  std::atomic<int> polls{0};
  // Presents that meet another shape change and do nothing.
  std::atomic<int> refusedPresents{0};
  // Neither atomic nor locked, so a test may change it only while no other thread is serving.
  PanelRequestView current;
  std::mutex mu;
  std::vector<std::pair<A, panelActivationRequest>> performed;
  PanelRequestServer server{{blocks, clock, [this] {
                               ++polls;
                               return ready.load();
                             },
                             [this] { return busy.load(); },
                             [] { return Rect{969, 469, 1031, 531}; }, [this] { return current; },
                             [this](A a, const panelActivationRequest& r) {
                               // Plays the present that meets another shape change: it returns
                               // false and leaves no entry, and the server must then not record
                               // the request.
                               if (a == A::Present && refusedPresents.load() > 0) {
                                 --refusedPresents;
                                 return false;
                               }
                               std::lock_guard<std::mutex> lock(mu);
                               performed.emplace_back(a, r);
                               return true;
                             }}};
  // Takes a copy, so the time stamped by the writer does not reach the caller. Tests read it from
  // the clock instead.
  void write(panelActivationRequest req) { ASSERT_TRUE(writePanelActivationRequest(blocks, clock, req).ok()); }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mu);
    return performed.size();
  }
};

TEST(PanelServe, RepeatedSignalsServeTheRequestOnceAndTheNewestWins) {
  ServeRig rig;
  base::StopSignal stop;
  rig.write({"show", "hover", "", false, Rect{928, 508, 991, 571}, 0});
  EXPECT_TRUE(rig.server.showPanelWindowWhenReady(stop));
  // Still returns true, because the result says that the request was handled, not that an action
  // ran. The entry count of 1 shows that the dedupe dropped it.
  EXPECT_TRUE(rig.server.showPanelWindowWhenReady(stop));  // a re-signal
  ASSERT_EQ(rig.count(), 1u);
  EXPECT_EQ(rig.performed[0].first, A::Present);
  EXPECT_EQ(rig.server.lastHandledPanelRequestAt(), rig.clock.unixMillis());

  // Gives the next request a later issue time. With the same time it would count as a repeat and
  // be dropped.
  rig.clock.advance(milliseconds(10));
  rig.write({"show", "hover", "", false, Rect{}, 0});  // a zero anchor: at the pointer
  rig.server.handlePanelActivationRequest();
  ASSERT_EQ(rig.count(), 2u);
  EXPECT_EQ(rig.performed[1].second.anchor, (Rect{969, 469, 1031, 531}));
}

// A present that meets another shape change is not recorded as served, so
// the sender's re-signal of the same request shows the panel.
TEST(PanelServe, ARequestWhosePresentWasDroppedIsServedAgain) {
  ServeRig rig;
  base::StopSignal stop;
  rig.write({"show", "hover", "", false, Rect{928, 508, 991, 571}, 0});
  rig.refusedPresents = 1;
  rig.server.handlePanelActivationRequest();
  EXPECT_EQ(rig.count(), 0u);
  // Had the refused present been recorded, the re-signal below would carry an issue time equal to
  // the last served one and be dropped.
  EXPECT_EQ(rig.server.lastHandledPanelRequestAt(), 0);
  EXPECT_TRUE(rig.server.showPanelWindowWhenReady(stop));  // the re-signal
  ASSERT_EQ(rig.count(), 1u);
  EXPECT_EQ(rig.performed[0].first, A::Present);
  EXPECT_EQ(rig.server.lastHandledPanelRequestAt(), rig.clock.unixMillis());
  rig.server.handlePanelActivationRequest();  // served now: a further signal is dropped
  EXPECT_EQ(rig.count(), 1u);
}

TEST(PanelServe, UnreadableBlockIsServedAsTheFallbackEveryTime) {
  ServeRig rig;
  ASSERT_TRUE(rig.blocks.WriteSharedState(kPanelRequestBlock, "{not json").ok());
  // Both calls are served, since the fallback has no issue time for the dedupe to compare. For the
  // same reason the last served time stays 0.
  rig.server.handlePanelActivationRequest();
  rig.server.handlePanelActivationRequest();
  ASSERT_EQ(rig.count(), 2u);
  EXPECT_EQ(rig.performed[0].first, A::Present);
  EXPECT_EQ(rig.performed[0].second, panelFallbackRequest(Rect{969, 469, 1031, 531}));
  EXPECT_EQ(rig.server.lastHandledPanelRequestAt(), 0);
}

TEST(PanelServe, WaitsForThePageAndForARunningShapeChangeThenDrops) {
  ServeRig rig;
  rig.ready = false;
  rig.write({"show", "hover", "", false, Rect{0, 0, 63, 63}, 0});
  // Never closed in this test, so a false result can only mean that the tries ran out.
  base::StopSignal stop;
  std::atomic<int> result{-1};
  std::thread t([&] { result = rig.server.showPanelWindowWhenReady(stop) ? 1 : 0; });
  // One 50 ms step: the next poll has run once the step is done.
  const auto step = [&] {
    ASSERT_TRUE(eventually([&] { return rig.clock.sleepers() == 1; }));
    // Taken before the clock moves, so that the poll awaited below is the one this step sets off.
    const int before = rig.polls.load();
    rig.clock.advance(milliseconds(50));
    ASSERT_TRUE(eventually([&] { return rig.polls.load() > before; }));
  };
  for (int i = 0; i < 3; ++i) step();
  // The flag has to be set before the page becomes ready. The last step returns as soon as the
  // poll is counted, possibly before ready is read; in the other order that poll could find a
  // ready page and no shape change, and serve the request.
  rig.busy = true;  // a show waits for the transition flag
  rig.ready = true;
  // The first poll needs no step, and 3 + 56 steps bring the total to 60. No sleep follows the
  // last try, so the wait lasts 59 times 50 ms, or 2950 ms.
  for (int i = 0; i < 56; ++i) step();
  t.join();
  EXPECT_EQ(rig.polls.load(), 60);
  EXPECT_EQ(result.load(), 0) << "dropped after 60 tries";
  EXPECT_EQ(rig.count(), 0u);

  // A toggle that hides does not wait for the flag.
  rig.current = PanelRequestView{false, false, true, "spotlight"};
  // The flag is still held here. The visible, unpinned panel already has the requested
  // presentation, so the toggle means hide and is served on the first try, without a sleep.
  rig.write({"toggle", "hotkey", "spotlight", true, Rect{0, 0, 63, 63}, 0});
  EXPECT_TRUE(rig.server.showPanelWindowWhenReady(stop));
  ASSERT_EQ(rig.count(), 1u);
  EXPECT_EQ(rig.performed[0].first, A::HidePanel);
}

// A press of the hot key during another shape change still shows the panel:
// the toggle that must present waits for the flag as a show does.
TEST(PanelServe, AToggleDuringAShapeChangePresentsOnceItEnds) {
  ServeRig rig;
  rig.busy = true;
  // The rig's view starts as not visible, so this toggle has to present and therefore waits for
  // the flag.
  rig.write({"toggle", "hotkey", "spotlight", true, Rect{0, 0, 63, 63}, 0});
  base::StopSignal stop;
  std::atomic<int> result{-1};
  std::thread t([&] { result = rig.server.showPanelWindowWhenReady(stop) ? 1 : 0; });
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(eventually([&] { return rig.clock.sleepers() == 1; }));
    rig.clock.advance(milliseconds(50));
  }
  // Back asleep after the third poll, which still saw the flag.
  ASSERT_TRUE(eventually([&] { return rig.clock.sleepers() == 1; }));
  EXPECT_EQ(rig.count(), 0u) << "nothing is served while the flag is held";
  // The time must not be recorded while waiting, or the dedupe would drop the request once the
  // flag is free.
  EXPECT_EQ(rig.server.lastHandledPanelRequestAt(), 0);
  rig.busy = false;
  rig.clock.advance(milliseconds(50));
  t.join();
  EXPECT_EQ(result.load(), 1);
  ASSERT_EQ(rig.count(), 1u);
  EXPECT_EQ(rig.performed[0].first, A::Present);
}

TEST(PanelServe, StoredRequestAtStartAndItsSignalAreServedOnce) {
  ServeRig rig;
  rig.write({"show", "hover", "", false, Rect{0, 0, 63, 63}, 0});
  // 59 s is just inside the 60 s limit, so the stored request still counts as fresh.
  rig.clock.advance(milliseconds(59'000));
  EXPECT_TRUE(rig.server.showPanelWindowFromFreshRequest(kPanelFreshRequestMaxAgeMillis));
  base::StopSignal stop;
  // The block still holds the same issue time that the start has just recorded, so the dedupe
  // drops this signal and the count stays at 1.
  rig.server.showPanelWindowWhenReady(stop);  // a late re-signal of the sender
  EXPECT_EQ(rig.count(), 1u);

  // Separate rigs, each with its own block, clock and dedupe, so nothing served above can be the
  // reason for a refusal here.
  ServeRig old;
  old.write({"toggle", "hotkey", "spotlight", false, Rect{0, 0, 63, 63}, 0});
  old.clock.advance(milliseconds(61'000));
  EXPECT_FALSE(old.server.showPanelWindowFromFreshRequest(kPanelFreshRequestMaxAgeMillis));
  ServeRig future;
  // The writer keeps an issue time that is already set, so the record lies 5 s ahead of the rig's
  // clock when it is read.
  future.write({"show", "hover", "", false, Rect{0, 0, 63, 63}, future.clock.unixMillis() + 5000});
  EXPECT_FALSE(future.server.showPanelWindowFromFreshRequest(kPanelFreshRequestMaxAgeMillis));
  EXPECT_EQ(old.count() + future.count(), 0u);
}

}  // namespace
}  // namespace vellomar
