// In-memory shared-state blocks for tests of the blocks' callers. Each block
// is a real 65,536-byte buffer run through the block codec, so payloads,
// sizes and error texts are those of the real blocks; tests can also make a
// block fail or tamper with its bytes.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/shared_state.h"

namespace vellomar::testing_support {

class FakeSharedStateBlocks final : public platform::SharedStateBlocks {
 public:
  base::Status WriteSharedState(std::string_view name, std::string_view payload) override;
  // A name never written fails as the real store does:
  // "OpenFileMappingW failed: no such file or directory".
  base::Result<std::string> ReadSharedState(std::string_view name) override;

  // Every later write / read of the name fails with the error until cleared.
  void failWrites(std::string_view name, base::Error error);
  void failReads(std::string_view name, base::Error error);
  void clearFailures();

  // Direct access to a block's bytes (created zeroed when missing), e.g. to
  // flip a payload byte or leave the sequence odd.
  void tamper(std::string_view name, std::size_t offset, std::uint8_t value);
  // Flips a bit of the first payload byte: reads then give
  // "shared state checksum mismatch".
  void corruptPayload(std::string_view name);

  // The payload that a read would return now, without counting as a read.
  std::optional<std::string> peek(std::string_view name);
  int writeCount(std::string_view name);
  int readCount(std::string_view name);

 private:
  std::vector<std::uint8_t>& blockLocked(std::string_view name);

  std::mutex mu_;
  // 4-byte aligned storage of each block, by exact name.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> blocks_;
  std::map<std::string, base::Error, std::less<>> writeErrors_;
  std::map<std::string, base::Error, std::less<>> readErrors_;
  std::map<std::string, int, std::less<>> writes_;
  std::map<std::string, int, std::less<>> reads_;
};

}  // namespace vellomar::testing_support
