/*
 * Decodes a shell link in one forward pass: fixed header, id list, link info, strings, extra
 * blocks. The header's flags say which optional parts are present, and a running offset marks
 * where the next one starts, so a part whose content goes unused must still be read to find its
 * successor. Up to three targets are collected on the way, and the choice among them is made at
 * the end.
 */
#include "shellitems/shell_link.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/text.h"
#include "shellitems/byte_reader.h"
#include "shellitems/text_codecs.h"

namespace vellomar::shellitems {

namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<unsigned char, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The strings carry no tags of their own, so these bits alone tell a working folder from an
// argument string. The last two announce no part but change how others are read or used.
enum LinkFlags : std::uint32_t {
  kHasLinkTargetIdList = 1u << 0,
  kHasLinkInfo = 1u << 1,
  kHasName = 1u << 2,
  kHasRelativePath = 1u << 3,
  kHasWorkingDir = 1u << 4,
  kHasArguments = 1u << 5,
  kHasIconLocation = 1u << 6,
  kIsUnicode = 1u << 7,
  kForceNoLinkInfo = 1u << 8,
};

constexpr std::uint32_t kLinkInfoMinHeader = 0x1C;
constexpr std::uint32_t kLinkInfoUnicodeHeader = 0x24;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 1u << 0;
constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 1u << 1;
constexpr std::uint32_t kEnvironmentBlockSignature = 0xA0000001;
// 788 bytes: 8 of size and signature, 260 of ANSI text and 260 UTF-16 units, so 8 + 260 + 520.
constexpr std::uint32_t kEnvironmentBlockSize = 0x314;
constexpr std::size_t kEnvironmentAnsiLength = 260;

base::Error malformed(const char* what) { return base::Error(std::string("shell link ") + what); }

// Text up to the first NUL (strings of a link are C strings to the shell).
std::string cutAtNul(std::string s) {
  const std::size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

// A NUL-terminated ANSI string at offset, which must end inside the view.
std::optional<std::string> ansiCString(const ByteView& view, std::size_t offset) {
  if (offset >= view.size()) return std::nullopt;
  const std::string_view rest = view.bytes().substr(offset);
  const std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return std::nullopt;
  return windows1252ToUtf8(rest.substr(0, nul));
}

// A NUL-terminated UTF-16LE string at offset, which must end inside the view.
std::optional<std::string> unicodeCString(const ByteView& view, std::size_t offset) {
  for (std::size_t at = offset; view.fits(at, 2); at += 2) {
    if (*view.u16(at) == 0) return utf16leToUtf8(view.bytes().substr(offset, at - offset));
  }
  return std::nullopt;
}

// The path of the link info's target; empty when it names none.
base::Result<std::string> linkInfoTarget(const ByteView& info) {
  const auto headerSize = info.u32(4);
  const auto flags = info.u32(8);
  const auto localOffset = info.u32(16);
  const auto networkOffset = info.u32(20);
  const auto suffixOffset = info.u32(24);
  if (!headerSize || !flags || !localOffset || !networkOffset || !suffixOffset ||
      *headerSize < kLinkInfoMinHeader || *headerSize > info.size()) {
    return malformed("info header is malformed");
  }
  std::optional<std::uint32_t> localOffsetUnicode;
  std::optional<std::uint32_t> suffixOffsetUnicode;
  // With a shorter header, bytes 28 to 35 may already belong to the strings, so they are not read
  // as offsets.
  if (*headerSize >= kLinkInfoUnicodeHeader) {
    localOffsetUnicode = info.u32(28);
    suffixOffsetUnicode = info.u32(32);
  }

  std::string suffix;
  // The suffix is read before the target bits are tested, so a bad one fails the link even if
  // neither bit is set.
  if (suffixOffsetUnicode && *suffixOffsetUnicode != 0) {
    const auto s = unicodeCString(info, *suffixOffsetUnicode);
    if (!s) return malformed("info path suffix is malformed");
    suffix = *s;
  } else if (*suffixOffset != 0) {
    const auto s = ansiCString(info, *suffixOffset);
    if (!s) return malformed("info path suffix is malformed");
    suffix = *s;
  }

  if ((*flags & kVolumeIdAndLocalBasePath) != 0) {
    std::optional<std::string> localBase;
    if (localOffsetUnicode && *localOffsetUnicode != 0) {
      localBase = unicodeCString(info, *localOffsetUnicode);
    } else {
      localBase = ansiCString(info, *localOffset);
    }
    if (!localBase) return malformed("info local base path is malformed");
    return *localBase + suffix;
  }
  if ((*flags & kCommonNetworkRelativeLinkAndPathSuffix) != 0) {
    const auto linkSize = info.u32(*networkOffset);
    if (!linkSize || *linkSize < 0x14) return malformed("info network link is malformed");
    // A view of its own makes the offsets inside relative to the network link and keeps its
    // strings from running into the rest of the info.
    const auto link = info.slice(*networkOffset, *linkSize);
    if (!link) return malformed("info network link is malformed");
    const auto netNameOffset = link->u32(8);
    std::optional<std::string> netName;
    // A name offset of 20 leaves no room for further fields; a larger one means that a Unicode
    // name offset sits at 20. The ANSI name is then not tried.
    if (netNameOffset && *netNameOffset > 0x14) {
      const auto unicodeOffset = link->u32(0x14);
      if (unicodeOffset) netName = unicodeCString(*link, *unicodeOffset);
    } else if (netNameOffset) {
      netName = ansiCString(*link, *netNameOffset);
    }
    if (!netName) return malformed("info network name is malformed");
    if (suffix.empty()) return *netName;
    // The share gets a separator, which the local base above has to bring itself: "\\srv\docs" and
    // "a.txt" give "\\srv\docs\a.txt".
    return *netName + "\\" + suffix;
  }
  return std::string();
}

// The name of a file-entry shell item: the long name of its 0xBEEF0004
// extension block when it has one, else its primary name.
std::optional<std::string> fileEntryName(const ByteView& item, std::uint8_t type) {
  const bool unicodePrimary = (type & 0x04) != 0;
  std::optional<std::string> primary =
      unicodePrimary ? unicodeCString(item, 14) : ansiCString(item, 14);
  // The item's last two bytes give the offset of its extension block. The caller admits items of 3
  // bytes or more, so the subtraction cannot wrap.
  const auto extensionOffset = item.u16(item.size() - 2);
  if (item.size() >= 16 && extensionOffset && *extensionOffset >= 14 && *extensionOffset < item.size() - 2) {
    const auto blockSize = item.u16(*extensionOffset);
    const auto block = blockSize ? item.slice(*extensionOffset, *blockSize) : std::nullopt;
    const auto version = block ? block->u16(2) : std::nullopt;
    const auto signature = block ? block->u32(4) : std::nullopt;
    if (version && signature && *signature == 0xBEEF0004 && *version >= 3) {
      // The fields before the name grow with the version: 3 to 6 have it at 20, 7 at 38, 8 at 42,
      // 9 and later at 46.
      const std::size_t nameOffset = *version >= 9 ? 46 : *version == 8 ? 42 : *version == 7 ? 38 : 20;
      if (auto longName = unicodeCString(*block, nameOffset); longName && !longName->empty()) return longName;
    }
  }
  return primary;
}

// The file-system path an item id list spells: a volume item ("C:\") and
// the file-entry items below it. Other items (control panel entries,
// URIs, ...) spell no path. A list whose item sizes do not fit is an error.
base::Result<std::string> idListPath(const ByteView& list) {
  std::string path;
  bool spellsPath = true;
  bool sawVolume = false;
  std::size_t offset = 0;
  while (true) {
    const auto itemSize = list.u16(offset);
    if (!itemSize) return malformed("target id list is truncated");
    if (*itemSize == 0) break;
    const auto item = list.slice(offset, *itemSize);
    // An item's size counts its own two bytes, so 3 is the least that still holds the type byte
    // read below. It also makes offset grow on every round, so the loop ends.
    if (*itemSize < 3 || !item) return malformed("target id list is malformed");
    offset += *itemSize;
    // After an item that spells no path the rest are still walked, so a bad size further on is
    // reported.
    if (!spellsPath) continue;
    const std::uint8_t type = static_cast<std::uint8_t>(item->bytes()[2]);
    if (type == 0x1F && !sawVolume) continue;  // a root folder such as the computer
    // The mask keeps bits 4 to 6, the item's class: 0x2F gives 0x20, a volume, while 0x32 and 0x36
    // give 0x30, a file entry.
    if ((type & 0x70) == 0x20 && !sawVolume) {
      const auto drive = ansiCString(*item, 3);
      if (!drive) {
        spellsPath = false;
        continue;
      }
      path = *drive;
      sawVolume = true;
      continue;
    }
    if ((type & 0x70) == 0x30 && sawVolume) {
      const auto name = fileEntryName(*item, type);
      if (!name || name->empty()) {
        spellsPath = false;
        continue;
      }
      // A drive such as "D:\" already ends in a separator: "Users" gives "D:\Users", and only
      // "ann" after it needs one added.
      if (!path.empty() && path.back() != '\\') path.push_back('\\');
      path += *name;
      continue;
    }
    spellsPath = false;
  }
  return (spellsPath && sawVolume) ? path : std::string();
}

}  // namespace

base::Result<desktop::ShortcutMetadata> parseShellLink(std::string_view bytes) {
  const ByteView file(bytes);
  const auto headerSize = file.u32(0);
  // Once 76 bytes are known to be there, the compare at 4 cannot throw and the reads at 0x14 and
  // 0x38 can be dereferenced unchecked.
  if (!headerSize || !file.fits(0, kHeaderSize)) return malformed("header is truncated");
  if (*headerSize != kHeaderSize || bytes.compare(4, 16, std::string_view(reinterpret_cast<const char*>(kLinkClsid.data()), 16)) != 0) {
    return base::Error("not a shell link");
  }
  const std::uint32_t flags = *file.u32(0x14);
  const std::int32_t iconIndex = *file.i32(0x38);
  std::size_t offset = kHeaderSize;

  std::string idTarget;
  if ((flags & kHasLinkTargetIdList) != 0) {
    const auto listSize = file.u16(offset);
    const auto list = listSize ? file.slice(offset + 2, *listSize) : std::nullopt;
    if (!list) return malformed("target id list is truncated");
    auto path = idListPath(*list);
    if (!path) return path.error();
    idTarget = *path;
    // The list size leaves out its own two bytes; the link info's size further down includes its
    // four.
    offset += 2 + *listSize;
  }

  std::string infoTarget;
  if ((flags & kHasLinkInfo) != 0) {
    const auto infoSize = file.u32(offset);
    const auto info = infoSize ? file.slice(offset, *infoSize) : std::nullopt;
    if (!info) return malformed("info is truncated");
    auto target = linkInfoTarget(*info);
    if (!target) return target.error();
    // With the force flag the block is still checked and stepped over; just its path is dropped.
    if ((flags & kForceNoLinkInfo) == 0) infoTarget = *target;
    offset += *infoSize;
  }

  const bool unicode = (flags & kIsUnicode) != 0;
  // Each call takes the string at the shared offset and moves past it, so the calls below must
  // keep the file's order. An absent string gives an empty optional and leaves offset alone.
  auto readString = [&](std::uint32_t flag) -> base::Result<std::optional<std::string>> {
    if ((flags & flag) == 0) return std::optional<std::string>();
    const auto count = file.u16(offset);
    // The count is in characters: 5 means 10 bytes in a Unicode link, and offset then moves by 12.
    const std::size_t length = count ? std::size_t{*count} * (unicode ? 2 : 1) : 0;
    const auto data = count ? file.slice(offset + 2, length) : std::nullopt;
    if (!data) return malformed("string data is truncated");
    offset += 2 + length;
    std::string text = unicode ? utf16leToUtf8(data->bytes()) : windows1252ToUtf8(data->bytes());
    return std::optional<std::string>(base::trim(cutAtNul(std::move(text))));
  };
  auto name = readString(kHasName);
  if (!name) return name.error();
  // Has no place in the result, but must be read for the next string to be found.
  auto relativePath = readString(kHasRelativePath);
  if (!relativePath) return relativePath.error();
  auto workingDir = readString(kHasWorkingDir);
  if (!workingDir) return workingDir.error();
  auto arguments = readString(kHasArguments);
  if (!arguments) return arguments.error();
  auto iconLocation = readString(kHasIconLocation);
  if (!iconLocation) return iconLocation.error();

  std::string environmentTarget;
  while (true) {
    const auto blockSize = file.u32(offset);
    if (!blockSize) return malformed("has no terminal block");
    // Sizes 0 to 3 end the list. Sizes 4 to 7 cannot hold both a size and a signature, so they
    // become an error below.
    if (*blockSize < 4) break;
    const auto block = *blockSize >= 8 ? file.slice(offset, *blockSize) : std::nullopt;
    if (!block) return malformed("extra data is truncated");
    if (*block->u32(4) == kEnvironmentBlockSignature && *blockSize >= kEnvironmentBlockSize) {
      const auto ansiField = block->slice(8, kEnvironmentAnsiLength);
      const auto unicodeField = block->slice(8 + kEnvironmentAnsiLength, 2 * kEnvironmentAnsiLength);
      const auto unicodeTarget = unicodeField ? unicodeCString(*unicodeField, 0) : std::nullopt;
      const auto ansiTarget = ansiField ? ansiCString(*ansiField, 0) : std::nullopt;
      // The Unicode text wins unless it is blank or has no NUL within its 260 units. If several
      // such blocks occur, a later one can replace the earlier target.
      if (unicodeTarget && !base::trim(*unicodeTarget).empty()) {
        environmentTarget = *unicodeTarget;
      } else if (ansiTarget) {
        environmentTarget = *ansiTarget;
      }
    }
    offset += *blockSize;
  }

  desktop::ShortcutMetadata out;
  std::string target = base::trim(infoTarget);
  if (target.empty()) target = base::trim(environmentTarget);
  if (target.empty()) target = base::trim(idTarget);
  out.TargetPath = std::move(target);
  out.Description = name->value_or("");
  out.WorkingDirectory = workingDir->value_or("");
  out.Arguments = arguments->value_or("");
  if (iconLocation->has_value() && !(*iconLocation)->empty()) {
    out.IconLocation = **iconLocation + "," + base::formatInt(iconIndex);
  }
  return out;
}

}  // namespace vellomar::shellitems
