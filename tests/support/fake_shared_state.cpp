/*
 * Runs writes and reads through the block codec against byte vectors held in a map. An access is
 * counted, then checked against the injected errors, and only after that reaches the bytes. The
 * tampering methods change those bytes directly, so the codec itself meets the damage on the next
 * read. One mutex covers blocks, errors and counters.
 */
#include "tests/support/fake_shared_state.h"

#include <cerrno>

#include "platform/shared_state_codec.h"

namespace vellomar::testing_support {

// The caller must hold mu_; locking again here would deadlock. The reference stays good when other
// names are added, since map nodes do not move.
std::vector<std::uint8_t>& FakeSharedStateBlocks::blockLocked(std::string_view name) {
  auto it = blocks_.find(name);
  if (it == blocks_.end()) {
    it = blocks_.emplace(std::string(name), std::vector<std::uint8_t>(platform::kSharedStateBlockSize, 0)).first;
  }
  return it->second;
}

base::Status FakeSharedStateBlocks::WriteSharedState(std::string_view name, std::string_view payload) {
  std::lock_guard<std::mutex> lock(mu_);
  ++writes_[std::string(name)];
  // The attempt is already counted, and the block keeps its earlier payload.
  if (const auto it = writeErrors_.find(name); it != writeErrors_.end()) return it->second;
  // Checked before blockLocked, so a rejected payload for a new name does not create a block that
  // reads would then find.
  if (auto st = platform::checkSharedStatePayloadSize(payload.size()); !st) return st;
  return platform::writeSharedStateBlock(blockLocked(name).data(), payload);
}

base::Result<std::string> FakeSharedStateBlocks::ReadSharedState(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  ++reads_[std::string(name)];
  if (const auto it = readErrors_.find(name); it != readErrors_.end()) return it->second;
  const auto it = blocks_.find(name);
  if (it == blocks_.end()) return base::Error::wrap("OpenFileMappingW failed: %w", base::Error::fromErrno(ENOENT));
  // No pauses between tries: nothing else can change the block meanwhile.
  return platform::readSharedStateBlock(it->second.data(), platform::SharedStateReadHooks{[] {}, {}});
}

void FakeSharedStateBlocks::failWrites(std::string_view name, base::Error error) {
  std::lock_guard<std::mutex> lock(mu_);
  writeErrors_.insert_or_assign(std::string(name), std::move(error));
}

void FakeSharedStateBlocks::failReads(std::string_view name, base::Error error) {
  std::lock_guard<std::mutex> lock(mu_);
  readErrors_.insert_or_assign(std::string(name), std::move(error));
}

void FakeSharedStateBlocks::clearFailures() {
  std::lock_guard<std::mutex> lock(mu_);
  writeErrors_.clear();
  readErrors_.clear();
}

void FakeSharedStateBlocks::tamper(std::string_view name, std::size_t offset, std::uint8_t value) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& block = blockLocked(name);
  // An offset past the end changes nothing, though the block has been created by now.
  if (offset < block.size()) block[offset] = value;
}

void FakeSharedStateBlocks::corruptPayload(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& block = blockLocked(name);
  // XOR makes this a toggle: a second call with no write between restores the byte.
  block[platform::kSharedStateHeaderSize] ^= 0x01;
}

// Ignores errors set by failReads. A missing block and one the codec rejects both give nullopt.
std::optional<std::string> FakeSharedStateBlocks::peek(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = blocks_.find(name);
  if (it == blocks_.end()) return std::nullopt;
  auto r = platform::readSharedStateBlock(it->second.data(), platform::SharedStateReadHooks{[] {}, {}});
  if (!r) return std::nullopt;
  return *r;
}

int FakeSharedStateBlocks::writeCount(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = writes_.find(name);
  return it == writes_.end() ? 0 : it->second;
}

int FakeSharedStateBlocks::readCount(std::string_view name) {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = reads_.find(name);
  return it == reads_.end() ? 0 : it->second;
}

}  // namespace vellomar::testing_support
