// Lexical path cleaning with Go's rules, for both path styles: the POSIX
// form used for the paths of this platform, and the Windows form kept for
// paths that come from Windows data (shortcut targets, registry values).
#pragma once

#include <string>
#include <string_view>

namespace vellomar::base {

// Go's path.Clean: repeated "/" collapse, "." and ".." elements are resolved
// lexically, a trailing "/" is dropped except for the root "/", "/.." is "/",
// and an empty result is ".". A backslash is an ordinary character.
std::string cleanPosixPath(std::string_view path);

// Go's filepath.Clean on Windows: "/" and "\" both separate, the result uses
// "\", a drive ("C:") or UNC volume ("\\host\share") prefix is kept, and a
// trailing separator is dropped except after a root ("C:\" stays).
std::string cleanWindowsPath(std::string_view path);

// The length of the Windows volume name at the start of the path ("C:" is 2,
// "\\host\share" its whole length), 0 when there is none.
std::size_t windowsVolumeNameLength(std::string_view path);

}  // namespace vellomar::base
