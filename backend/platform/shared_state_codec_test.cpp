/*
 * Checks the block format byte by byte and the retry rule step by step, in one thread and without
 * files. Each test fills a zeroed Block through the codec, then inspects or alters its raw bytes
 * with u32 and setU32. The read hooks play the other process: a write made inside pause or
 * afterCopy lands at an exact point of a read, which real concurrency could not guarantee.
 * Replacing pause also removes the sleeps, except in the test that measures them.
 */
#include "platform/shared_state_codec.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellomar::platform {
namespace {

// A zeroed block, aligned as a mapping would be.
struct Block {
  // The codec reads offset 8 as a 32-bit atomic, which needs the alignment, and the zeroed bytes
  // give sequence 0, the state before a first write. The tests keep these 64 KiB objects on the
  // heap.
  alignas(4096) std::uint8_t bytes[kSharedStateBlockSize] = {};
  std::uint8_t* data() { return bytes; }
  std::uint32_t u32(std::size_t offset) const {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
  }
  // Stores the low byte first, as the format does, so 0x44434241 puts 0x41 at the given offset. It
  // bypasses the sequence protocol, which lets a test fake a damaged or half-written block.
  void setU32(std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

// The hook keeps a reference, so the counter must outlive the returned hooks. afterCopy stays
// empty and is skipped by the reader.
SharedStateReadHooks countingPauses(int& pauses) {
  return SharedStateReadHooks{[&pauses] { ++pauses; }, {}};
}

TEST(IpcCodec, HeaderIsLittleEndianAndReservedBytesAreNeverWritten) {
  auto block = std::make_unique<Block>();
  // A non-zero pattern, because a write that cleared these bytes would go unnoticed in a zeroed
  // block.
  std::memset(block->bytes + 20, 0xAA, 12);
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "hello").ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->bytes), 4), "MSVR");
  EXPECT_EQ(block->u32(4), 1u);
  // One complete write takes the sequence from 0 through 1 to 2.
  EXPECT_EQ(block->u32(8), 2u);
  EXPECT_EQ(block->u32(12), 5u);
  EXPECT_EQ(block->u32(16), 0x3610A686u);  // CRC-32 of "hello"
  for (int i = 20; i < 32; ++i) EXPECT_EQ(block->bytes[i], 0xAA) << "reserved byte " << i;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->bytes + 32), 5), "hello");
  // The well-known check value of this CRC, which ties the checksum to the standard and not just
  // to the codec's own reader.
  EXPECT_EQ(crc32Of("123456789"), 0xCBF43926u);
}

TEST(IpcCodec, PayloadsRoundTripAtTheLimits) {
  const std::string full(kSharedStateMaxPayload, 'z');
  for (const std::string& payload : {std::string(), std::string(R"({"action":"show"})"), full}) {
    SCOPED_TRACE(payload.size());
    auto block = std::make_unique<Block>();
    ASSERT_TRUE(writeSharedStateBlock(block->data(), payload).ok());
    EXPECT_EQ(block->u32(12), payload.size());
    auto read = readSharedStateBlock(block->data());
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, payload);
  }
  auto block = std::make_unique<Block>();
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "").ok());
  EXPECT_EQ(block->u32(16), 0u);  // the checksum of no bytes
  ASSERT_TRUE(writeSharedStateBlock(block->data(), full).ok());
  // With 65,504 bytes after the 32-byte header no zeroed tail is left, so offset 65,535 holds
  // payload.
  EXPECT_EQ(block->bytes[kSharedStateBlockSize - 1], 'z');  // fills the block to its last byte
}

TEST(IpcCodec, OversizedPayloadFailsAndTouchesNothing) {
  auto block = std::make_unique<Block>();
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "keep").ok());
  // The snapshot covers the sequence too, so a size check made after the odd store would show up
  // as a changed offset 8.
  std::vector<std::uint8_t> before(block->bytes, block->bytes + kSharedStateBlockSize);
  const auto st = writeSharedStateBlock(block->data(), std::string(kSharedStateMaxPayload + 1, 'x'));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "shared state payload too large: 65505 > 65504");
  EXPECT_TRUE(std::equal(before.begin(), before.end(), block->bytes));
}

TEST(IpcCodec, ShorterPayloadLeavesNoOldBytesBehind) {
  auto block = std::make_unique<Block>();
  ASSERT_TRUE(writeSharedStateBlock(block->data(), std::string(3000, 'o')).ok());
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "ab").ok());
  // The first payload filled offsets 32 to 3031 and "ab" takes 32 and 33, so everything from 34 on
  // must be zero again.
  for (std::size_t i = 34; i < kSharedStateBlockSize; ++i) {
    ASSERT_EQ(block->bytes[i], 0) << "offset " << i;
  }
  EXPECT_EQ(*readSharedStateBlock(block->data()), "ab");
}

TEST(IpcCodec, SequenceAdvancesByTwoAndRecoversFromATornWrite) {
  auto block = std::make_unique<Block>();
  EXPECT_EQ(sharedStateSequence(block->data()), 0u);
  for (std::uint32_t expected : {2u, 4u, 6u}) {
    ASSERT_TRUE(writeSharedStateBlock(block->data(), "x").ok());
    EXPECT_EQ(sharedStateSequence(block->data()), expected);
  }
  // A writer that stopped half-way left 5: readers wait for a whole write.
  block->setU32(8, 5);
  int pauses = 0;
  auto torn = readSharedStateBlock(block->data(), countingPauses(pauses));
  ASSERT_FALSE(torn.ok());
  EXPECT_EQ(torn.error().text(), "shared state write in progress");
  // The fifth try pauses as well before the read gives up, so the count equals the number of
  // tries.
  EXPECT_EQ(pauses, kSharedStateReadTries);

  // The next write goes 5 -> 7 (odd while it runs) -> 8.
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "next").ok());
  EXPECT_EQ(sharedStateSequence(block->data()), 8u);
  EXPECT_EQ(*readSharedStateBlock(block->data()), "next");
}

// Each case spoils one field of a valid block whose sequence stays at 2. Waiting cannot mend such
// a block, so the read must fail on its first try, without a pause.
TEST(IpcCodec, ReadRejectsBadHeadersAtOnce) {
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
    const char* error;
  };
  const Case cases[] = {
      {"magic ABCD", 0, 0x44434241, "shared state magic mismatch: 0x44434241"},
      {"magic lower hex", 0, 0x0000ABCD, "shared state magic mismatch: 0x0000ABCD"},
      {"version 2", 4, 2, "shared state version mismatch: 2"},
      {"length 65505", 12, 65505, "shared state length out of range: 65505"},
      {"checksum", 16, 0x12345678, "shared state checksum mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto block = std::make_unique<Block>();
    ASSERT_TRUE(writeSharedStateBlock(block->data(), R"({"a":1})").ok());
    block->setU32(c.offset, c.value);
    int pauses = 0;
    auto r = readSharedStateBlock(block->data(), countingPauses(pauses));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), c.error);
    EXPECT_EQ(r.error().cause(), nullptr);
    EXPECT_EQ(pauses, 0) << "no further try";
  }
  // Magic is checked before version and length.
  auto block = std::make_unique<Block>();
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "x").ok());
  block->setU32(0, 0x44434241);
  block->setU32(4, 9);
  block->setU32(12, 70000);
  // All three fields are wrong here, and only the first one checked may be named.
  EXPECT_EQ(readSharedStateBlock(block->data()).error().text(), "shared state magic mismatch: 0x44434241");
  // A flipped payload byte with a stable sequence.
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "payload").ok());
  // Turns the "l" of "payload" into "L". The header and the sequence still look right, so only the
  // checksum can tell.
  block->bytes[kSharedStateHeaderSize + 3] ^= 0x20;
  EXPECT_EQ(readSharedStateBlock(block->data()).error().text(), "shared state checksum mismatch");
}

TEST(IpcCodec, NeverWrittenBlockGivesWriteInProgressAfterFiveMillisecondTries) {
  auto block = std::make_unique<Block>();
  const auto start = std::chrono::steady_clock::now();
  auto r = readSharedStateBlock(block->data());
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "shared state write in progress");
  // Five pauses sleep at least 1 ms each; the bound of 4 leaves some room for the clock.
  EXPECT_GE(elapsed, std::chrono::milliseconds(4));
}

TEST(IpcCodec, CopyOverlappingAWriteIsDiscardedAndReadAgain) {
  auto block = std::make_unique<Block>();
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "old record").ok());
  int copies = 0;
  int pauses = 0;
  SharedStateReadHooks hooks;
  hooks.pause = [&pauses] { ++pauses; };
  // Another process completes a write between this reader's two sequence
  // loads: the first copy is stale and must not be returned.
  hooks.afterCopy = [&] {
    // Writes during the first copy only; a write after every copy would use up all five tries.
    if (copies++ == 0) {
      ASSERT_TRUE(writeSharedStateBlock(block->data(), "new").ok());
    }
  };
  auto r = readSharedStateBlock(block->data(), hooks);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "new");
  // The first try loads 2, then 4, and pauses once; the second loads 4 both times and returns the
  // new payload.
  EXPECT_EQ(copies, 2);
  EXPECT_EQ(pauses, 1);
}

TEST(IpcCodec, WriteFinishingDuringTheWaitIsRead) {
  auto block = std::make_unique<Block>();
  ASSERT_TRUE(writeSharedStateBlock(block->data(), "first").ok());
  block->setU32(8, 3);  // a write is under way
  int pauses = 0;
  SharedStateReadHooks hooks;
  hooks.pause = [&] {
    // Tries one to three see the odd 3. The write made in the third pause goes 3, 5, 6, so the
    // fourth try succeeds within the limit of five.
    if (++pauses == 3) {
      ASSERT_TRUE(writeSharedStateBlock(block->data(), "second").ok());
    }
  };
  auto r = readSharedStateBlock(block->data(), hooks);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(*r, "second");
  EXPECT_EQ(sharedStateSequence(block->data()), 6u);
}

}  // namespace
}  // namespace vellomar::platform
