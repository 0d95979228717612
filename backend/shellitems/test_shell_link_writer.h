// A small writer of shell-link files for tests (header only; not part of
// the package library). It writes the structures the reader reads: the
// header, an item id list of a drive and file entries, the link info with
// ANSI or Unicode paths, the string data, the environment-variable block
// and the terminal block.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellomar::shellitems::testing {

struct LinkSpec {
  bool unicode = true;  // string data in UTF-16; otherwise the strings are Windows-1252 bytes
  std::optional<std::string> name, relativePath, workingDir, arguments, iconLocation;
  std::int32_t iconIndex = 0;
  std::optional<std::string> localBasePath;  // link info (ANSI bytes unless linkInfoUnicode)
  std::string commonPathSuffix;
  bool linkInfoUnicode = false;  // link info header of 0x24 bytes with Unicode paths
  std::optional<std::string> environmentTarget;  // environment-variable block (UTF-8, ASCII for the ANSI copy)
  std::vector<std::string> idListPath;           // "C:\" then names of file entries
  std::string extraBlocks;                       // raw extra data before the terminal block
  bool terminal = true;
};

inline void putU16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void putU32(std::string& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}
inline void setU32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void setU16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline std::string utf16le(const std::string& utf8) {
  glong units = 0;
  gunichar2* u = g_utf8_to_utf16(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &units, nullptr);
  std::string out;
  for (glong i = 0; i < units; ++i) putU16(out, u[i]);
  g_free(u);
  return out;
}

inline std::string fileEntryItem(const std::string& longName, bool directory) {
  std::string item;
  putU16(item, 0);                          // size, set below
  item.push_back(directory ? 0x31 : 0x32);  // file entry
  item.push_back(0);
  putU32(item, 0);       // file size
  putU32(item, 0);       // modification time
  putU16(item, 0x20);    // attributes
  item += "SHORT~1";     // primary (8.3) name, unlike the long one
  item.push_back('\0');
  if (item.size() % 2 != 0) item.push_back('\0');
  const std::size_t blockStart = item.size();
  std::string block;
  putU16(block, 0);  // size, set below
  putU16(block, 9);  // version
  putU32(block, 0xBEEF0004);
  putU32(block, 0);
  putU32(block, 0);
  putU16(block, 0x2E);
  putU16(block, 0);
  block.append(16, '\0');  // file reference, unknown
  putU16(block, 0);        // long string size
  putU32(block, 0);
  putU32(block, 0);
  block += utf16le(longName);
  putU16(block, 0);
  putU16(block, static_cast<std::uint32_t>(blockStart));  // offset of this block in the item
  setU16(block, 0, static_cast<std::uint32_t>(block.size()));
  item += block;
  setU16(item, 0, static_cast<std::uint32_t>(item.size()));
  return item;
}

inline std::string idList(const std::vector<std::string>& path) {
  std::string list;
  // The computer folder.
  putU16(list, 20);
  list.push_back(0x1F);
  list.push_back(0x50);
  const unsigned char computer[16] = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                      0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
  list.append(reinterpret_cast<const char*>(computer), 16);
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i == 0) {
      std::string volume;
      putU16(volume, 25);
      volume.push_back(0x2F);
      volume += path[0];
      volume.resize(25, '\0');
      list += volume;
    } else {
      list += fileEntryItem(path[i], i + 1 < path.size());
    }
  }
  putU16(list, 0);  // terminal id
  return list;
}

inline std::string linkInfo(const LinkSpec& spec) {
  const std::uint32_t headerSize = spec.linkInfoUnicode ? 0x24 : 0x1C;
  std::string body;
  // Volume id: size, drive type, serial, label offset, empty label.
  std::string volume;
  putU32(volume, 0x11);
  putU32(volume, 3);
  putU32(volume, 0x1234);
  putU32(volume, 0x10);
  volume.push_back('\0');
  const std::uint32_t volumeOffset = headerSize;
  const std::uint32_t localOffset = volumeOffset + static_cast<std::uint32_t>(volume.size());
  std::string ansiBase = spec.linkInfoUnicode ? std::string("?") : *spec.localBasePath;
  ansiBase.push_back('\0');
  const std::uint32_t suffixOffset = localOffset + static_cast<std::uint32_t>(ansiBase.size());
  std::string ansiSuffix = spec.linkInfoUnicode ? std::string() : spec.commonPathSuffix;
  ansiSuffix.push_back('\0');
  body = volume + ansiBase + ansiSuffix;
  std::uint32_t localOffsetUnicode = 0;
  std::uint32_t suffixOffsetUnicode = 0;
  if (spec.linkInfoUnicode) {
    localOffsetUnicode = headerSize + static_cast<std::uint32_t>(body.size());
    body += utf16le(*spec.localBasePath);
    putU16(body, 0);
    suffixOffsetUnicode = headerSize + static_cast<std::uint32_t>(body.size());
    body += utf16le(spec.commonPathSuffix);
    putU16(body, 0);
  }
  std::string out;
  putU32(out, headerSize + static_cast<std::uint32_t>(body.size()));
  putU32(out, headerSize);
  putU32(out, 1);  // volume id and local base path
  putU32(out, volumeOffset);
  putU32(out, localOffset);
  putU32(out, 0);
  putU32(out, suffixOffset);
  if (spec.linkInfoUnicode) {
    putU32(out, localOffsetUnicode);
    putU32(out, suffixOffsetUnicode);
  }
  return out + body;
}

inline std::string environmentBlock(const std::string& target) {
  std::string block;
  putU32(block, 0x314);
  putU32(block, 0xA0000001);
  std::string ansi = target;
  ansi.resize(260, '\0');
  std::string unicode = utf16le(target);
  unicode.resize(520, '\0');
  return block + ansi + unicode;
}

inline std::string buildShellLink(const LinkSpec& spec) {
  std::uint32_t flags = 0;
  if (!spec.idListPath.empty()) flags |= 1u << 0;
  if (spec.localBasePath) flags |= 1u << 1;
  if (spec.name) flags |= 1u << 2;
  if (spec.relativePath) flags |= 1u << 3;
  if (spec.workingDir) flags |= 1u << 4;
  if (spec.arguments) flags |= 1u << 5;
  if (spec.iconLocation) flags |= 1u << 6;
  if (spec.unicode) flags |= 1u << 7;
  if (spec.environmentTarget) flags |= 1u << 9;
  std::string out;
  putU32(out, 0x4C);
  const unsigned char clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  out.append(reinterpret_cast<const char*>(clsid), 16);
  putU32(out, flags);
  putU32(out, 0x20);       // file attributes
  out.append(24, '\0');    // creation, access, write times
  putU32(out, 0);          // file size
  putU32(out, static_cast<std::uint32_t>(spec.iconIndex));
  putU32(out, 1);          // show normal
  putU16(out, 0);          // hot key
  out.append(10, '\0');    // reserved
  if (!spec.idListPath.empty()) {
    const std::string list = idList(spec.idListPath);
    putU16(out, static_cast<std::uint32_t>(list.size()));
    out += list;
  }
  if (spec.localBasePath) out += linkInfo(spec);
  for (const auto* field : {&spec.name, &spec.relativePath, &spec.workingDir, &spec.arguments, &spec.iconLocation}) {
    if (!*field) continue;
    if (spec.unicode) {
      const std::string units = utf16le(**field);
      putU16(out, static_cast<std::uint32_t>(units.size() / 2));
      out += units;
    } else {
      putU16(out, static_cast<std::uint32_t>((*field)->size()));
      out += **field;
    }
  }
  if (spec.environmentTarget) out += environmentBlock(*spec.environmentTarget);
  out += spec.extraBlocks;
  if (spec.terminal) putU32(out, 0);
  return out;
}

}  // namespace vellomar::shellitems::testing
