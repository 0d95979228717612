/*
 * Pins down the exact JSON of the request and pin records, how damaged or foreign records are
 * read, and the small rules the panel applies before it serves anything. The record tests write
 * through a fake block store, mostly with a clock that stands still, and then compare the raw
 * bytes or read the record back. The dedupe and freshness tests are tables of plain times that
 * need no store. Their rows sit on both sides of each limit, so a changed comparison shows up at
 * once.
 */
#include "panelproc/panel_request.h"

#include <gtest/gtest.h>

#include "tests/support/fake_shared_state.h"

namespace vellomar {
namespace {

using platform::Rect;
using testing_support::FakeSharedStateBlocks;

TEST(PanelRequest, WrittenBytesKeepOrderAndOmitEmptyKeys) {
  FakeSharedStateBlocks blocks;
  base::FakeClock clock(1'700'000'123'456);
  // The trailing 0 is the issue time. The writer replaces it with the clock's time, which is why
  // the expected bytes end in 1700000123456.
  panelActivationRequest hotkey{"toggle", "hotkey", "spotlight", true, Rect{928, 508, 991, 571}, 0};
  ASSERT_TRUE(writePanelActivationRequest(blocks, clock, hotkey).ok());
  EXPECT_EQ(*blocks.peek(kPanelRequestBlock),
            R"({"command":"toggle","reason":"hotkey","presentation":"spotlight","openSearch":true,)"
            R"("anchor":{"Left":928,"Top":508,"Right":991,"Bottom":571},"issuedAt":1700000123456})");

  // The writer fills an empty command and a zero time, and the caller sees
  // the filled record; a quit carries nothing but its command and anchor.
  panelActivationRequest bare;
  ASSERT_TRUE(writePanelActivationRequest(blocks, clock, bare).ok());
  EXPECT_EQ(bare.command, "show");
  EXPECT_EQ(bare.issuedAt, 1'700'000'123'456);
  EXPECT_EQ(*blocks.peek(kPanelRequestBlock),
            R"({"command":"show","anchor":{"Left":0,"Top":0,"Right":0,"Bottom":0},"issuedAt":1700000123456})");

  // An issue time other than 0 is kept, so 42 comes back and not the clock's time. The empty
  // reason and presentation are left out of the JSON and must read back as empty strings, or the
  // comparison of whole records fails.
  panelActivationRequest stamped{"quit", "", "", false, {}, 42};
  ASSERT_TRUE(writePanelActivationRequest(blocks, clock, stamped).ok());
  auto back = readPanelActivationRequest(blocks);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, stamped);
}

TEST(PanelRequest, ReadFollowsGoRulesAndFailsOnBadBlocks) {
  FakeSharedStateBlocks blocks;
  EXPECT_FALSE(readPanelActivationRequest(blocks).ok());  // never written

  // Keys match without regard to case, so COMMAND and command fill the same field and left fills
  // Left. Neither the null reason nor the unknown key extra makes the read fail.
  ASSERT_TRUE(blocks.WriteSharedState(kPanelRequestBlock,
                                      R"({"COMMAND":"hide","command":"toggle","reason":null,"issuedAt":7,)"
                                      R"("anchor":{"left":1,"top":2,"right":3,"bottom":4},"extra":1})")
                  .ok());
  auto req = readPanelActivationRequest(blocks);
  ASSERT_TRUE(req.ok()) << req.error().text();
  EXPECT_EQ(req->command, "toggle");  // the later duplicate wins
  EXPECT_EQ(req->anchor, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(req->issuedAt, 7);

  // Syntax errors, a top level that is no object and a field of the wrong type must all fail the
  // whole read, with no half-filled record. 1.5 fails because the issue time is an integer.
  for (const char* bad : {"", "{", "[]", R"({"command":1})", R"({"issuedAt":1.5})", R"({"anchor":"x"})"}) {
    ASSERT_TRUE(blocks.WriteSharedState(kPanelRequestBlock, bad).ok());
    EXPECT_FALSE(readPanelActivationRequest(blocks).ok()) << bad;
  }
  // A valid record goes in first, so the failure below can come from the corruption alone and not
  // from the last bad payload of the loop.
  ASSERT_TRUE(blocks.WriteSharedState(kPanelRequestBlock, R"({"command":"show"})").ok());
  blocks.corruptPayload(kPanelRequestBlock);
  EXPECT_FALSE(readPanelActivationRequest(blocks).ok());
}

TEST(PanelRequest, ExtremeAnchorFromAnotherProcessIsBounded) {
  // Unbounded, the width would be 2147483647 + 2147483648 = 4294967295, more than a signed 32-bit
  // integer holds. Held to -2^24 and 2^24, it is 2^25 = 33554432, the 2 << 24 below.
  auto req = decodePanelActivationRequest(
      R"({"command":"show","anchor":{"Left":-2147483648,"Top":0,"Right":2147483647,"Bottom":10}})");
  ASSERT_TRUE(req.ok()) << req.error().text();
  EXPECT_EQ(req->anchor.width(), 2 << 24);
}

TEST(PanelRequest, DedupeTable) {
  struct Row {
    std::int64_t last, issued;
    bool served;
    std::int64_t lastAfter;
  };
  // With 10000 served last, 5000 is exactly 5000 ms older and still dropped, while 4999 is 5001 ms
  // older, is served and moves the last time backwards. A request without a time is served and
  // leaves 10000 in place.
  const Row rows[] = {
      {0, 5000, true, 5000},       {10000, 10000, false, 10000}, {10000, 7000, false, 10000},
      {10000, 5000, false, 10000}, {10000, 4999, true, 4999},    {10000, 12000, true, 12000},
      {10000, 0, true, 10000},     {0, 0, true, 0},
  };
  for (const Row& r : rows) {
    PanelRequestDedupe dedupe;
    dedupe.record(r.last);
    const bool served = dedupe.admits(r.issued);
    // The same order as in the server: ask first, record only what was served. Recording a dropped
    // 7000 would move the last time back from 10000.
    if (served) dedupe.record(r.issued);
    EXPECT_EQ(served, r.served) << r.last << " / " << r.issued;
    EXPECT_EQ(dedupe.lastHandled(), r.lastAfter) << r.last << " / " << r.issued;
  }
}

TEST(PanelRequest, FreshRequestAtPanelStart) {
  const std::int64_t now = 1'700'000'000'000;
  struct Row {
    const char* command;
    std::int64_t issuedAt;
    bool fresh;
  };
  // The age limit is inclusive: 60000 ms is still fresh, 61000 ms is not. A hide or quit is not
  // fresh even after one second, and an issue time of 0 counts as far too old.
  const Row rows[] = {
      {"show", now - 59'000, true},  {"toggle", now - 60'000, true}, {"show", now - 61'000, false},
      {"hide", now - 1000, false},   {"quit", now - 1000, false},    {"show", 0, false},
      {"show", now + 5000, false},  // stamped in the future
      {"show", now, true},
  };
  for (const Row& r : rows) {
    panelActivationRequest req{r.command, "", "", false, {}, r.issuedAt};
    EXPECT_EQ(panelRequestFresh(req, now, kPanelFreshRequestMaxAgeMillis), r.fresh)
        << r.command << " " << now - r.issuedAt;
  }
}

TEST(PanelRequest, PresentationAndFallback) {
  EXPECT_EQ(panelRequestPresentation("desktop-search"), "desktop-search");
  // The comparison is exact, so a capital letter is enough to turn a known presentation into none.
  EXPECT_EQ(panelRequestPresentation("Spotlight"), "");
  EXPECT_EQ(panelRequestPresentation("center"), "");
  const auto fb = panelFallbackRequest(Rect{969, 469, 1031, 531});
  // The fallback carries issue time 0, so the dedupe can never drop it.
  EXPECT_EQ(fb, (panelActivationRequest{"show", "fallback", "", false, Rect{969, 469, 1031, 531}, 0}));
}

TEST(PanelPin, MissingUnreadableOrInvalidReadsNotPinned) {
  FakeSharedStateBlocks blocks;
  base::FakeClock clock(1'700'000'000'500);
  EXPECT_FALSE(readPanelPinnedState(blocks));
  ASSERT_TRUE(writePanelPinnedState(blocks, clock, true).ok());
  EXPECT_EQ(*blocks.peek(kPanelPinnedBlock), R"({"pinned":true,"updatedAt":1700000000500})");
  EXPECT_TRUE(readPanelPinnedState(blocks));
  // The last payload has a proper pinned value but a bad updatedAt. The record is rejected as a
  // whole, so it still reads as not pinned.
  for (const char* bad : {"garbage", R"({"pinned":"yes"})", R"({"pinned":true,"updatedAt":"x"})"}) {
    ASSERT_TRUE(blocks.WriteSharedState(kPanelPinnedBlock, bad).ok());
    EXPECT_FALSE(readPanelPinnedState(blocks)) << bad;
  }
  // Puts a valid pinned record back, so that the false below comes from the failing read and not
  // from the bad payload left by the loop.
  ASSERT_TRUE(writePanelPinnedState(blocks, clock, true).ok());
  blocks.failReads(kPanelPinnedBlock, base::Error("OpenFileMappingW failed: permission denied"));
  EXPECT_FALSE(readPanelPinnedState(blocks));
}

}  // namespace
}  // namespace vellomar
