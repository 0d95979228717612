// The tables behind HTML character-reference decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellomar::sidebar {

// The UTF-8 text of a named reference, the name given with its ";" when it
// has one ("amp;", and the legacy "amp"); nullopt for an unknown name.
std::optional<std::string_view> namedCharacterReference(std::string_view name);
// The text HTML puts in place of a numeric reference to 0, CR or one of the
// C1 controls 0x80-0x9F (mostly their Windows-1252 characters).
std::optional<std::string_view> replacedCharacterReference(std::uint32_t number);
// Control and non-character code points whose numeric references are dropped.
bool droppedCharacterReference(std::uint32_t number);
std::size_t namedCharacterReferenceCount();

}  // namespace vellomar::sidebar
