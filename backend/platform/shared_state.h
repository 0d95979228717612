// Named shared-state blocks: small records that the launch modes hand each
// other ("Local\Vellomar.Panel.Request", "Local\Vellomar.Settings.Intent"...).
//
// On this platform a block is a 65,536-byte file "<stem>.block" (mode 0600)
// in the per-user runtime folder, reserved on disk when it is created and
// read and written with pread and pwrite, so nothing another process does
// to the file (cutting it short, filling the file system) can raise a
// signal here; the format and its sequence protocol are in
// shared_state_codec.h. Writers of every process take turns under an flock
// on the file.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::platform {

// What callers of the blocks depend on, so they can be tested against an
// in-memory fake (tests/support/fake_shared_state.h).
class SharedStateBlocks {
 public:
  virtual ~SharedStateBlocks() = default;
  // Replaces the block's payload, creating the block when needed.
  virtual base::Status WriteSharedState(std::string_view name, std::string_view payload) = 0;
  // A fresh copy of the block's payload. A block that no process has
  // written yet fails with "OpenFileMappingW failed: %w".
  virtual base::Result<std::string> ReadSharedState(std::string_view name) = 0;
};

// The blocks of one runtime folder. A block's file is opened on first use,
// kept open for the store's lifetime and shared by reads and writes of the
// same name; a failed attempt is not kept, so the next call tries again.
//
// Errors: "CreateFileMappingW failed: %w" (creating or reserving the file;
// a full file system wraps ENOSPC), "OpenFileMappingW failed: %w" (opening
// or reading an existing one; a missing file wraps ENOENT, a file cut short
// gives "incomplete block file (N bytes)"), "MapViewOfFile failed: %w"
// (writing it), plus the codec's.
class SharedStateStore final : public SharedStateBlocks {
 public:
  // The runtime folder comes from the environment (XDG_RUNTIME_DIR).
  explicit SharedStateStore(base::EnvLookup env);
  ~SharedStateStore() override;
  SharedStateStore(const SharedStateStore&) = delete;
  SharedStateStore& operator=(const SharedStateStore&) = delete;

  base::Status WriteSharedState(std::string_view name, std::string_view payload) override;
  base::Result<std::string> ReadSharedState(std::string_view name) override;

 private:
  base::Result<int> blockFileForName(std::string_view name, bool create);

  base::EnvLookup env_;
  std::mutex filesMu_;  // taken inside the process's block lock
  std::map<std::string, int, std::less<>> files_;
};

// The process's blocks in the process's runtime folder; never destroyed, so
// its files stay open as long as the process.
SharedStateBlocks& processSharedStateBlocks();

base::Status WriteSharedState(std::string_view name, std::string_view payload);
base::Result<std::string> ReadSharedState(std::string_view name);

}  // namespace vellomar::platform
