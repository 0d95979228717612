// Named kernel objects of the launch modes on this platform.
//
// A name in the "Local\" namespace ("Local\Vellomar.Panel.Request") stands
// for a file in the per-user runtime folder (base::runtimeDir): the rest of
// the name is the file stem and the kind of object gives the suffix
// (".block" for shared-state blocks, ".lock" for single-instance mutexes,
// ".sock" for activation events).
#pragma once

#include <string>
#include <string_view>

#include "base/env.h"
#include "base/result.h"

namespace vellomar::platform {

inline constexpr std::string_view kBlockSuffix = ".block";
inline constexpr std::string_view kLockSuffix = ".lock";
inline constexpr std::string_view kSocketSuffix = ".sock";

// The file stem of a name: the name without a leading "Local\". A name that
// holds a NUL character fails with EINVAL ("invalid argument"); so does a
// stem that is empty, "." or "..", or holds "/" or "\", since it could
// otherwise leave the runtime folder.
base::Result<std::string> kernelObjectStem(std::string_view name);

// "<runtime folder>/<stem><suffix>". The name is checked before the folder
// is resolved (and created), so a bad name fails before any system call.
base::Result<std::string> kernelObjectPath(const base::EnvLookup& env, std::string_view name,
                                           std::string_view suffix);

}  // namespace vellomar::platform
