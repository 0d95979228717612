/*
 * Turns a payload into a fixed-size block and back, and decides when a copy taken during a write
 * may be trusted. Both write paths share the header layout and the odd-number rule.
 * writeSharedStateBlock stores the sequence itself, while layoutSharedStateWrite leaves those
 * stores to its caller. Both read paths run through readWithRetries, which brackets each copy
 * between two sequence loads and compares the checksum last. Nothing here locks, so writers of one
 * block must take turns before they call in.
 */
#include "platform/shared_state_codec.h"

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "base/text.h"

namespace vellomar::platform {

namespace {

static_assert(kSharedStateMaxPayload == 65504);

// The block's sequence word. Blocks are page-aligned mappings (or aligned
// heap buffers), so offset 8 is suitably aligned for a 32-bit atomic.
std::atomic_ref<std::uint32_t> sequenceRef(std::uint8_t* block) {
  return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(block + kSharedStateSequenceOffset));
}

void putU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Fills the digits from the right: i = 0 puts the lowest four bits at index 9 and i = 7 the
// highest at index 2, so 0xABCD gives 0x0000ABCD.
std::string hex8(std::uint32_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x00000000";
  for (int i = 0; i < 8; ++i) s[9 - i] = kDigits[(v >> (4 * i)) & 0xF];
  return s;
}

void defaultPause() {
  std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

std::uint32_t crc32Of(std::string_view bytes) {
  // zlib returns its starting value, 0, for a null buffer, so an empty view whose data is null
  // gives the same checksum as any other empty payload.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t sharedStateSequence(const std::uint8_t* block) {
  return sequenceRef(const_cast<std::uint8_t*>(block)).load(std::memory_order_acquire);
}

base::Status checkSharedStatePayloadSize(std::size_t size) {
  if (size > kSharedStateMaxPayload) {
    return base::Error("shared state payload too large: " + base::formatInt(static_cast<std::int64_t>(size)) +
                       " > " + base::formatInt(static_cast<std::int64_t>(kSharedStateMaxPayload)));
  }
  return base::okStatus();
}

namespace {

// Leaves the sequence word alone, because each caller has its own order for storing it. The size
// must have been checked already, or the length of the zeroed tail would wrap. A 5-byte payload
// fills offsets 32 to 36, and the 65,499 bytes from 37 on are cleared.
void putHeaderAndPayload(std::uint8_t* block, std::string_view payload) {
  const auto length = static_cast<std::uint32_t>(payload.size());
  putU32(block + kSharedStateMagicOffset, kSharedStateMagic);
  putU32(block + kSharedStateVersionOffset, kSharedStateVersion);
  putU32(block + kSharedStateLengthOffset, length);
  putU32(block + kSharedStateChecksumOffset, crc32Of(payload));
  if (length > 0) std::memcpy(block + kSharedStateHeaderSize, payload.data(), length);
  std::memset(block + kSharedStateHeaderSize + length, 0, kSharedStateMaxPayload - length);
}

// An odd value means that an earlier write stopped half-way; its number is skipped rather than
// used again, so 4 gives 5 and 5 gives 7.
std::uint32_t oddSequenceAfter(std::uint32_t s) { return s % 2 == 0 ? s + 1 : s + 2; }

}  // namespace

base::Status writeSharedStateBlock(std::uint8_t* block, std::string_view payload) {
  if (auto st = checkSharedStatePayloadSize(payload.size()); !st) return st;
  auto seq = sequenceRef(block);
  // The load and the store below are separate steps, so two writers at once could pick the same
  // number; a relaxed load is enough only because they take turns.
  const std::uint32_t writing = oddSequenceAfter(seq.load(std::memory_order_relaxed));
  seq.store(writing, std::memory_order_seq_cst);
  // Readers that see the new bytes must also see the odd sequence.
  std::atomic_thread_fence(std::memory_order_release);
  putHeaderAndPayload(block, payload);
  // Comes last: a reader whose acquire load sees this even value also sees the whole header and
  // payload stored before it.
  seq.store(writing + 1, std::memory_order_seq_cst);
  return base::okStatus();
}

// Works on a private copy, so plain byte stores do. A buffer holding sequence 6 leaves with 7 in
// it and returns 7; the write is complete once the caller has stored 8. Keeping the odd value in
// the buffer means that storing the buffer cannot mark the block as complete.
base::Result<std::uint32_t> layoutSharedStateWrite(std::uint8_t* buffer, std::string_view payload) {
  if (auto st = checkSharedStatePayloadSize(payload.size()); !st) return st.error();
  const std::uint32_t writing = oddSequenceAfter(getU32(buffer + kSharedStateSequenceOffset));
  putU32(buffer + kSharedStateSequenceOffset, writing);
  putHeaderAndPayload(buffer, payload);
  return writing;
}

namespace {

// One try's view of the block: its header fields and payload copy.
base::Result<std::string> decodeCopy(const std::uint8_t* block, std::uint32_t& checksum) {
  const std::uint32_t magic = getU32(block + kSharedStateMagicOffset);
  if (magic != kSharedStateMagic) return base::Error("shared state magic mismatch: " + hex8(magic));
  const std::uint32_t version = getU32(block + kSharedStateVersionOffset);
  if (version != kSharedStateVersion) {
    return base::Error("shared state version mismatch: " + base::formatInt(version));
  }
  const std::uint32_t length = getU32(block + kSharedStateLengthOffset);
  // The length comes from the block, so it is bounded before it sets how many bytes are copied
  // below.
  if (length > kSharedStateMaxPayload) {
    return base::Error("shared state length out of range: " + base::formatInt(length));
  }
  checksum = getU32(block + kSharedStateChecksumOffset);
  return std::string(reinterpret_cast<const char*>(block + kSharedStateHeaderSize), length);
}

// The retry rule over any way of reaching the block. readTry reads the
// header and copies the payload of the block as it is now.
template <typename ReadSequence, typename ReadTry>
base::Result<std::string> readWithRetries(ReadSequence readSequence, ReadTry readTry,
                                          const SharedStateReadHooks& hooks) {
  const auto pause = [&hooks] {
    if (hooks.pause) {
      hooks.pause();
    } else {
      defaultPause();
    }
  };
  // A try is used up both by a write in progress and by a copy that was overtaken, and each
  // pauses, the last one too.
  for (int attempt = 0; attempt < kSharedStateReadTries; ++attempt) {
    auto s1 = readSequence();
    if (!s1) return s1.error();
    if (*s1 == 0 || *s1 % 2 == 1) {
      pause();
      continue;
    }
    std::uint32_t checksum = 0;
    auto copy = readTry(checksum);
    if (!copy) return copy.error();
    if (hooks.afterCopy) hooks.afterCopy();
    // Keeps the copy above from moving past the second sequence load.
    std::atomic_thread_fence(std::memory_order_acquire);
    auto s2 = readSequence();
    if (!s2) return s2.error();
    // Compares the values and not just whether they are even: a whole write between the two loads
    // moves 2 to 4, and the copy may mix both payloads.
    if (*s2 != *s1) {
      pause();
      continue;
    }
    // Checked only once the sequence has held still, so that an overlapping write leads to another
    // try and not to this error.
    if (crc32Of(*copy) != checksum) return base::Error("shared state checksum mismatch");
    return copy;
  }
  return base::Error("shared state write in progress");
}

}  // namespace

base::Result<std::string> readSharedStateBlock(const std::uint8_t* block, const SharedStateReadHooks& hooks) {
  auto seq = sequenceRef(const_cast<std::uint8_t*>(block));
  return readWithRetries([&]() -> base::Result<std::uint32_t> { return seq.load(std::memory_order_acquire); },
                         [&](std::uint32_t& checksum) { return decodeCopy(block, checksum); }, hooks);
}

base::Result<std::string> readSharedStateSource(const SharedStateSource& source, const SharedStateReadHooks& hooks) {
  // One buffer serves all tries. The sequence still comes from source.sequence, because the word
  // inside the buffer is only as fresh as the copy itself.
  std::vector<std::uint8_t> buffer(kSharedStateBlockSize);
  return readWithRetries(source.sequence,
                         [&](std::uint32_t& checksum) -> base::Result<std::string> {
                           if (auto st = source.copy(buffer.data()); !st) return st.error();
                           return decodeCopy(buffer.data(), checksum);
                         },
                         hooks);
}

}  // namespace vellomar::platform
