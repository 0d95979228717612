/*
 * Checks launch intents from parsing to hand-out, with a fake block store and a fake clock in
 * place of the platform's. The first tests cover the pure functions through tables of inputs and
 * boundary values, the next ones the block's JSON and its read errors. The fixture tests then put
 * intents at chosen ages into the block or the start-up slot and watch which calls receive them,
 * ending with many threads competing for one intent.
 */
#include "settings/settings_intent.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "base/clock.h"
#include "tests/support/fake_shared_state.h"

namespace vellomar {
namespace {

// The fake clock's time, so an issue time written as kNow - 1000 is an intent one second old.
constexpr std::int64_t kNow = 1'700'000'000'000;

// Gives the comparison a readable form: a failed check shows JSON instead of the raw bytes
// GoogleTest prints for a struct without a printer.
std::string describe(const SettingsLaunchIntent& i) { return encodeSettingsLaunchIntent(i); }

TEST(LaunchIntentArgs, ParsingTable) {
  struct Case {
    std::vector<std::string> args;
    SettingsLaunchIntent want;
  };
  // The number rows fix the limits of parsing: one sign is accepted and "+-5" is not, -5 is kept
  // as it is, and 9223372036854775808, one above the largest 64-bit value, becomes 0 instead of
  // being clamped.
  const Case cases[] = {
      {{"  --SETTINGS-Section =  updates  "}, {"updates", "", "", "", "", 0, 0}},
      {{"--settings-action=start-update", "--settings-action=open"}, {"", "open", "", "", "", 0, 0}},
      {{"--settings-download-url=https://h/x?a=b"}, {"", "", "", "https://h/x?a=b", "", 0, 0}},
      {{"--settings-version= 1.2.0 ", "--settings-sha256=ABCDEF"}, {"", "", "1.2.0", "", "ABCDEF", 0, 0}},
      {{"--settings-section", "--settings-unknown=x", "section=y", "settings"}, {}},
      {{"--settings-size-bytes=12x"}, {}},
      {{"--settings-size-bytes=+42"}, {"", "", "", "", "", 42, 0}},
      {{"--settings-size-bytes=-5"}, {"", "", "", "", "", -5, 0}},
      {{"--settings-size-bytes= 7 "}, {"", "", "", "", "", 7, 0}},
      {{"--settings-size-bytes=+-5"}, {}},
      {{"--settings-size-bytes=9223372036854775808"}, {}},
      {{"--settings-size-bytes=9223372036854775807"}, {"", "", "", "", "", INT64_MAX, 0}},
      {{"--settings-issued-at=1700000000000", "--settings-size-bytes=5", "--settings-size-bytes="},
       {"", "", "", "", "", 0, kNow}},
  };
  // Each row is compared twice: as JSON for a legible message, then field by field with the
  // struct's own equality.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parseSettingsLaunchIntent(c.args)), describe(c.want)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parseSettingsLaunchIntent(c.args), c.want) << ::testing::PrintToString(c.args);
  }
}

TEST(LaunchIntentArgs, BuiltFromTheSetFields) {
  using Args = std::vector<std::string>;
  EXPECT_EQ(settingsLaunchIntentArgs({}), Args{});
  // A stamped intent with a section and no size gives exactly two arguments.
  const SettingsLaunchIntent updates = normalizeSettingsLaunchIntent({"updates", "", "", "", "", 0, 0}, kNow);
  EXPECT_EQ(settingsLaunchIntentArgs(updates),
            (Args{"--settings-section=updates", "--settings-issued-at=1700000000000"}));
  // Every field is set, with blanks around the section and one inside the URL: the outer ones must
  // go, while the inner one stays without any quoting.
  const SettingsLaunchIntent full{" updates ", "start-update", "1.2.0", "https://h/x?a=b c", "ab12", 42, kNow};
  const Args args = settingsLaunchIntentArgs(full);
  EXPECT_EQ(args, (Args{"--settings-section=updates", "--settings-action=start-update", "--settings-version=1.2.0",
                        "--settings-download-url=https://h/x?a=b c", "--settings-sha256=ab12",
                        "--settings-size-bytes=42", "--settings-issued-at=1700000000000"}));
  // Building and parsing are inverse up to trimming, but only because both numbers are positive
  // here; others would not be written.
  EXPECT_EQ(parseSettingsLaunchIntent(args), trimSettingsLaunchIntent(full));
  // Numbers are written only when positive.
  EXPECT_EQ(settingsLaunchIntentArgs({"", "", "", "", "", -5, -1}), Args{});
}

TEST(LaunchIntentRules, EmptyNormalisedFresh) {
  EXPECT_TRUE(settingsIntentIsEmpty({" ", "\t", "", "", "", 0, 0}));
  // Emptiness asks for exactly 0, so a negative size makes an intent non-empty although it would
  // never become an argument.
  EXPECT_FALSE(settingsIntentIsEmpty({"", "", "", "", "", -5, 0}));
  EXPECT_FALSE(settingsIntentIsEmpty({"", "", "", "", "", 0, kNow}));

  EXPECT_EQ(normalizeSettingsLaunchIntent({" updates ", "", "", "", "", 0, 0}, kNow),
            (SettingsLaunchIntent{"updates", "", "", "", "", 0, kNow}));
  // An issue time of 0 or less counts as unset and is replaced, while any positive one is kept,
  // even 123, which is far in the past.
  EXPECT_EQ(normalizeSettingsLaunchIntent({"updates", "", "", "", "", 0, -3}, kNow).IssuedAt, kNow);
  EXPECT_EQ(normalizeSettingsLaunchIntent({"updates", "", "", "", "", 0, 123}, kNow).IssuedAt, 123);
  EXPECT_EQ(normalizeSettingsLaunchIntent({"  ", "", "", "", "", 0, 0}, kNow), SettingsLaunchIntent{});

  // Both ends of the window belong to it: an age of 0 and one of exactly 300,000 ms are fresh, one
  // millisecond beyond either end is not.
  const std::pair<std::int64_t, bool> fresh[] = {
      {kNow, true}, {kNow - 300'000, true}, {kNow - 300'001, false}, {kNow + 1, false}, {0, false}, {-1, false}};
  for (const auto& [issued, want] : fresh) {
    EXPECT_EQ(settingsIntentIsFresh({"s", "", "", "", "", 0, issued}, kNow), want) << issued;
  }
}

TEST(LaunchIntentBlock, RoundTrip) {
  testing_support::FakeSharedStateBlocks blocks;
  // The blanks around the section and the issue time of 0 show in the stored JSON whether the
  // write trimmed and stamped the intent.
  const SettingsLaunchIntent intent{" updates ", "start-update", "1.2.0", "https://h/x", "ab", 42, 0};
  ASSERT_TRUE(writeSettingsLaunchIntent(blocks, intent, kNow));
  EXPECT_EQ(blocks.peek(kSettingsIntentBlockName),
            R"({"section":"updates","action":"start-update","version":"1.2.0","downloadUrl":"https://h/x",)"
            R"("sha256":"ab","sizeBytes":42,"issuedAt":1700000000000})");
  auto read = readSettingsLaunchIntent(blocks);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, normalizeSettingsLaunchIntent(intent, kNow));

  // An empty intent writes nothing.
  testing_support::FakeSharedStateBlocks untouched;
  // Blank text alone is no content, so the call succeeds and the write count stays at 0.
  ASSERT_TRUE(writeSettingsLaunchIntent(untouched, {" ", "", "", "", "", 0, 0}, kNow));
  EXPECT_EQ(untouched.writeCount(kSettingsIntentBlockName), 0);

  // "{}" after a hand-out reads as an empty intent; texts are trimmed, not stamped.
  ASSERT_TRUE(blocks.WriteSharedState(kSettingsIntentBlockName, "{}"));
  read = readSettingsLaunchIntent(blocks);
  ASSERT_TRUE(read);
  EXPECT_TRUE(settingsIntentIsEmpty(*read));
  // The key is in upper case on purpose: decoding must match field names without regard to case.
  // The issue time then stays 0, since reading does not stamp.
  ASSERT_TRUE(blocks.WriteSharedState(kSettingsIntentBlockName, R"({"SECTION":" about "})"));
  read = readSettingsLaunchIntent(blocks);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, (SettingsLaunchIntent{"about", "", "", "", "", 0, 0}));
}

// Every way a block can be unreadable must surface as an error from the read, and as an empty
// intent from the hand-out, which has no error to return.
TEST(LaunchIntentBlock, FailuresReadAsNoIntent) {
  struct Case {
    const char* what;
    std::function<void(testing_support::FakeSharedStateBlocks&)> setup;
    const char* error;  // a part of the read's error text
  };
  const Case cases[] = {
      {"missing block", [](auto&) {}, "OpenFileMappingW failed"},
      {"bad checksum",
       [](auto& b) {
         // Valid and issued exactly at kNow, so without the damage done next it would be handed
         // out.
         ASSERT_TRUE(b.WriteSharedState(kSettingsIntentBlockName, R"({"section":"updates","issuedAt":1700000000000})"));
         b.corruptPayload(kSettingsIntentBlockName);
       },
       "shared state checksum mismatch"},
      {"not JSON", [](auto& b) { ASSERT_TRUE(b.WriteSharedState(kSettingsIntentBlockName, "{\"section\":")); },
       "unexpected end of JSON input"},
      {"wrong type",
       [](auto& b) { ASSERT_TRUE(b.WriteSharedState(kSettingsIntentBlockName, R"({"issuedAt":"soon"})")); },
       "cannot unmarshal"},
      {"read failure",
       [](auto& b) { b.failReads(kSettingsIntentBlockName, base::Error("shared state write in progress")); },
       "write in progress"},
  };
  for (const Case& c : cases) {
    testing_support::FakeSharedStateBlocks blocks;
    // An ASSERT that fails inside setup leaves only the lambda, not the test; the loop body goes
    // on to the read.
    c.setup(blocks);
    auto read = readSettingsLaunchIntent(blocks);
    ASSERT_FALSE(read) << c.what;
    EXPECT_NE(read.error().text().find(c.error), std::string::npos) << c.what << ": " << read.error().text();
    base::FakeClock clock(kNow);
    SettingsIntentHandout handout(true, {}, blocks, clock);
    // With the activation marked, age cannot be the reason for the empty result.
    handout.markSharedIntentPending();
    EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent())) << c.what;
  }
}

// Gives each test its own empty block store and a clock standing at kNow. The hand-out objects are
// locals of the tests and keep references to both members, which outlive them.
class LaunchIntentHandoutTest : public ::testing::Test {
 protected:
  testing_support::FakeSharedStateBlocks blocks;
  base::FakeClock clock{kNow};
  // Writes the encoded intent directly, because writeSettingsLaunchIntent would stamp a missing
  // issue time and the tests need blocks without one.
  void writeBlock(const SettingsLaunchIntent& intent) {
    ASSERT_TRUE(blocks.WriteSharedState(kSettingsIntentBlockName, encodeSettingsLaunchIntent(intent)));
  }
};

TEST_F(LaunchIntentHandoutTest, StartupIntentIsHandedOutOnce) {
  const SettingsLaunchIntent startup = normalizeSettingsLaunchIntent({"updates", "", "", "", "", 0, 0}, kNow - 50);
  // The block still holds the same intent, and clearing it fails.
  writeBlock(startup);
  // The copy in the block thus survives the hand-out, and only the remembered issue time can stop
  // it from being given out again.
  blocks.failWrites(kSettingsIntentBlockName, base::Error("MapViewOfFile failed: no space"));
  SettingsIntentHandout handout(true, startup, blocks, clock);
  EXPECT_EQ(handout.ConsumeSettingsIntent(), startup);
  // The start-up flag is spent, so this call goes on to the block, finds the same intent 50 ms old
  // and therefore fresh, and refuses it for its issue time.
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
  // An activation lifts the age limit only; the comparison with the last issue time still applies.
  handout.markSharedIntentPending();
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
}

TEST_F(LaunchIntentHandoutTest, FreshBlockIntentIsHandedOutOnce) {
  SettingsIntentHandout handout(true, {}, blocks, clock);
  writeBlock({"updates", "", "", "", "", 0, kNow - 1000});
  EXPECT_EQ(handout.ConsumeSettingsIntent().Section, "updates");
  EXPECT_EQ(blocks.peek(kSettingsIntentBlockName), "{}");
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
  // Written again with the same issue time, or an earlier one: not again.
  writeBlock({"updates", "", "", "", "", 0, kNow - 1000});
  // Marked so that the repeated issue time is the sole ground for refusal. The call uses the mark
  // up; the next intent, two seconds old, is fresh without it and is refused as older than the
  // last one.
  handout.markSharedIntentPending();
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
  writeBlock({"older", "", "", "", "", 0, kNow - 2000});
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
  // A newer one is.
  writeBlock({"newer", "", "", "", "", 0, kNow});
  EXPECT_EQ(handout.ConsumeSettingsIntent().Section, "newer");
}

TEST_F(LaunchIntentHandoutTest, OldBlockIntentOnlyAfterAnActivation) {
  SettingsIntentHandout handout(true, {}, blocks, clock);
  // Ten minutes old, twice the age that is accepted without an activation.
  writeBlock({"about", "", "", "", "", 0, kNow - 600'000});
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
  // The refused call must not have raised the last issue time either, or the signalled call below
  // would get nothing.
  EXPECT_NE(blocks.peek(kSettingsIntentBlockName), "{}");  // left for a signalled call
  handout.markSharedIntentPending();
  EXPECT_EQ(handout.ConsumeSettingsIntent().Section, "about");
  // A block intent from the future is not fresh either.
  writeBlock({"future", "", "", "", "", 0, kNow + 1});
  // The activation was used up by the call before, and this issue time is above the last one, so
  // the freshness check alone turns it away.
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
}

TEST_F(LaunchIntentHandoutTest, IssueTimeDecides) {
  SettingsIntentHandout handout(true, {}, blocks, clock);
  // An intent of an issue time alone is not empty and is handed out.
  writeBlock({"", "", "", "", "", 0, kNow - 10});
  EXPECT_EQ(handout.ConsumeSettingsIntent().IssuedAt, kNow - 10);
  // Without an issue time a block intent is never handed out.
  writeBlock({"help", "", "", "", "", 0, 0});
  // Rules out age as the cause: an activation does not make up for a missing issue time.
  handout.markSharedIntentPending();
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
}

TEST_F(LaunchIntentHandoutTest, PendingFlagIsTakenByOneCall) {
  SettingsIntentHandout handout(true, {}, blocks, clock);
  handout.markSharedIntentPending();
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));  // nothing in the block yet
  writeBlock({"about", "", "", "", "", 0, kNow - 600'000});
  // The call on the empty block already reset the flag, so this intent is judged by its age and is
  // too old.
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));  // the flag was used up
}

TEST_F(LaunchIntentHandoutTest, OnlyTheSettingsProcessHandsOut) {
  writeBlock({"updates", "", "", "", "", 0, kNow});
  // Both sources hold an intent that a settings process would receive, so the process flag alone
  // explains the empty result.
  SettingsIntentHandout handout(false, {"updates", "", "", "", "", 0, kNow}, blocks, clock);
  handout.markSharedIntentPending();
  EXPECT_TRUE(settingsIntentIsEmpty(handout.ConsumeSettingsIntent()));
  // The one write is the test's own: a process that hands nothing out must not clear the block for
  // the one that does.
  EXPECT_EQ(blocks.writeCount(kSettingsIntentBlockName), 1);
}

TEST_F(LaunchIntentHandoutTest, ExactlyOneOfManyThreadsGetsTheIntent) {
  // Runs once for each source, since different atomics decide them. The second round builds a new
  // hand-out whose last issue time starts at 0, so the same issue time is acceptable again.
  for (const bool fromStartup : {true, false}) {
    const SettingsLaunchIntent intent{"updates", "start-update", "1.2.0", "", "", 0, kNow - 10};
    if (!fromStartup) writeBlock(intent);
    SettingsIntentHandout handout(true, fromStartup ? intent : SettingsLaunchIntent{}, blocks, clock);
    if (!fromStartup) handout.markSharedIntentPending();
    constexpr int kThreads = 16;
    std::atomic<int> ready{0};
    std::atomic<int> handed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        // Each thread reports in and spins until all 16 have, so that the calls overlap as closely
        // as possible.
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        // Three calls per thread also catch an intent that comes back later: of 48 calls exactly
        // one may return it.
        for (int n = 0; n < 3; ++n) {
          if (!settingsIntentIsEmpty(handout.ConsumeSettingsIntent())) ++handed;
        }
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(handed.load(), 1) << (fromStartup ? "start-up intent" : "block intent");
  }
}

}  // namespace
}  // namespace vellomar
