// The shared-state block format and its sequence protocol, over one
// 65,536-byte buffer. Nothing here knows where the buffer lives, so the same
// code serves mapped block files and in-memory blocks in tests.
//
// Layout (little-endian):
//   0  magic "MSVR"         16 CRC-32 of the payload
//   4  version 1            20 reserved, 12 bytes, never written
//   8  sequence             32 payload, then zeros to the end
//   12 payload length
// The sequence is 0 before the first write, odd while a write is in
// progress and even once it is complete, so readers in other processes can
// reject a torn copy without any lock shared between processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vellomar::platform {

inline constexpr std::size_t kSharedStateBlockSize = 65536;
inline constexpr std::size_t kSharedStateHeaderSize = 32;
inline constexpr std::size_t kSharedStateMaxPayload = kSharedStateBlockSize - kSharedStateHeaderSize;  // 65504
inline constexpr std::uint32_t kSharedStateMagic = 0x5256534D;  // "MSVR" read as a little-endian u32
inline constexpr std::uint32_t kSharedStateVersion = 1;
inline constexpr int kSharedStateReadTries = 5;

inline constexpr std::size_t kSharedStateMagicOffset = 0;
inline constexpr std::size_t kSharedStateVersionOffset = 4;
inline constexpr std::size_t kSharedStateSequenceOffset = 8;
inline constexpr std::size_t kSharedStateLengthOffset = 12;
inline constexpr std::size_t kSharedStateChecksumOffset = 16;

// "shared state payload too large: %d > %d" when the payload does not fit;
// checked before anything is touched.
base::Status checkSharedStatePayloadSize(std::size_t size);

// Writes one payload into the block (which must be kSharedStateBlockSize
// bytes, 4-byte aligned): odd sequence, header, payload, zeroed tail, even
// sequence. Fails only on an oversized payload, leaving the block untouched.
base::Status writeSharedStateBlock(std::uint8_t* block, std::string_view payload);

// Hooks for tests of the retry rule; the defaults are what readers use.
struct SharedStateReadHooks {
  // Between tries: yield the processor, then sleep 1 ms.
  std::function<void()> pause;
  // Called after the payload copy of a try, before the sequence is read again.
  std::function<void()> afterCopy;
};

// Reads a copy of the payload with up to five tries (see the format above).
// Errors: "shared state magic mismatch: 0x%08X", "shared state version
// mismatch: %d", "shared state length out of range: %d", "shared state
// checksum mismatch" (each at once), "shared state write in progress" after
// the last try.
base::Result<std::string> readSharedStateBlock(const std::uint8_t* block, const SharedStateReadHooks& hooks = {});

// A block read through calls instead of a view (a file read with pread):
// copy fills a kSharedStateBlockSize buffer with the block as it is now,
// sequence reads the live sequence word. Their errors end the read at once.
struct SharedStateSource {
  std::function<base::Status(std::uint8_t* out)> copy;
  std::function<base::Result<std::uint32_t>()> sequence;
};

// The same read as readSharedStateBlock, over a source.
base::Result<std::string> readSharedStateSource(const SharedStateSource& source,
                                                const SharedStateReadHooks& hooks = {});

// Lays out one write in the buffer, which holds the block as it is now:
// the header and payload of the write, and the odd sequence the write
// runs under (returned). The caller stores the odd sequence, then the
// buffer, then the returned value plus one.
base::Result<std::uint32_t> layoutSharedStateWrite(std::uint8_t* buffer, std::string_view payload);

// The sequence field, read atomically (for tests and diagnostics).
std::uint32_t sharedStateSequence(const std::uint8_t* block);

// CRC-32 (IEEE 802.3, as zlib and PNG compute it); 0 for no bytes.
std::uint32_t crc32Of(std::string_view bytes);

}  // namespace vellomar::platform
