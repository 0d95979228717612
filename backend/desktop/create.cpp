/*
 * Turns a create kind and a wished name into a new desktop item, and renames items without
 * replacing others. A caller gets a spec, cleans the name, asks for a free path and then creates
 * the item there. Finding the path and creating are separate steps, so another process can take
 * the name in between; creation then has to fail rather than overwrite. The functions keep no
 * state and report failures in their results.
 */
#include "desktop/create.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "base/text.h"

namespace vellomar::desktop {
namespace {

// Counted in code points, not bytes, and before a number or an extension is added.
constexpr std::size_t kMaxBaseNameRunes = 80;
constexpr int kMaxNameNumber = 1000;

// Returns a view into the argument, which must outlive it.
std::string_view trimBlanksAndDots(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '.')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.remove_suffix(1);
  return s;
}

std::string_view trimBlanksAndDotsEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.remove_suffix(1);
  return s;
}

// Shared by the early check and the late refusal of a rename, so both read the same.
base::Error existsError() { return base::Error("a file or folder with that name already exists"); }

}  // namespace

std::optional<CreateSpec> createDesktopItemSpecFor(std::string_view kind) {
  const std::string k = base::asciiLower(base::trim(kind));
  // createDesktopItemAt picks its branch from the folder flag and the package pointer: no folder
  // and no package means an empty file.
  if (k == "txt") return CreateSpec{".txt", false, "New Text Document", nullptr};
  if (k == "word") return CreateSpec{".docx", false, "New Word Document", blankWordDocumentParts};
  if (k == "excel") return CreateSpec{".xlsx", false, "New Excel Workbook", blankExcelWorkbookParts};
  if (k == "powerpoint") {
    return CreateSpec{".pptx", false, "New PowerPoint Presentation", blankPowerPointPresentationParts};
  }
  if (k == "folder") return CreateSpec{"", true, "New Folder", nullptr};
  return std::nullopt;
}

std::string sanitizeCreatedItemBaseName(std::string_view name) {
  const std::string trimmed = base::trim(name);
  std::string kept;
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto [cp, len] = base::decodeRune(trimmed, i);
    const std::string_view piece(trimmed.data() + i, static_cast<std::size_t>(len));
    i += static_cast<std::size_t>(len);
    // A negative code point passes both tests, so its bytes are kept unchanged.
    if (cp >= 0 && cp < 0x20) continue;
    // The bound of 0x80 must come before the cast: U+013A would narrow to 0x3A, a colon, and be
    // dropped.
    if (cp >= 0 && cp < 0x80 && std::string_view("<>:\"/\\|?*").find(static_cast<char>(cp)) != std::string_view::npos) {
      continue;
    }
    kept.append(piece);
  }
  // Trimmed after the removal, which can expose new blanks and dots at the ends.
  std::string out(trimBlanksAndDots(kept));
  std::size_t runes = 0;
  for (std::size_t i = 0; i < out.size(); ++runes) {
    // Reached only when an 81st code point starts at byte i; exactly 80 end the loop uncut.
    if (runes == kMaxBaseNameRunes) {
      out.resize(i);
      // The cut can leave a dot or blank last; the front is already trimmed.
      out = std::string(trimBlanksAndDotsEnd(out));
      break;
    }
    i += static_cast<std::size_t>(base::decodeRune(out, i).second);
  }
  return out;
}

base::Result<std::string> nextAvailableDesktopItemPath(const std::string& folder, const std::string& base,
                                                       const std::string& extension) {
  for (int n = 1; n <= kMaxNameNumber; ++n) {
    const std::string name = (n == 1 ? base : base + " " + std::to_string(n)) + extension;
    const std::string path = base::joinPath(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    // Only ENOENT proves the name free. Another error, such as a folder that may not be searched,
    // would repeat for each number, so it ends the search.
    if (errno == ENOENT) return path;
    return base::Error("lstat " + path + ": " + base::errnoText(errno));
  }
  return base::Error("could not find an available name for " + base + extension);
}

base::Status createDesktopItemAt(const CreateSpec& spec, const std::string& path, std::int64_t unixSeconds) {
  if (spec.folder) {
    if (::mkdir(path.c_str(), 0755) != 0) return base::Error("mkdir " + path + ": " + base::errnoText(errno));
    return base::okStatus();
  }
  if (spec.package != nullptr) return writeZipPackage(path, spec.package(unixSeconds), unixSeconds);
  return writeExclusiveFile(path, "");
}

std::string renamedItemName(const std::string& path, const std::string& newName) {
  const std::string lowerPath = base::asciiLower(path);
  const std::string lowerName = base::asciiLower(newName);
  for (const char* ext : {".lnk", ".url", ".appref-ms"}) {
    if (!base::endsWith(lowerPath, ext)) continue;
    if (base::endsWith(lowerName, ext)) return newName;
    // Taken from the path itself to keep its spelling: "Site.URL" renamed to "Docs" gives
    // "Docs.URL".
    return newName + path.substr(path.size() - std::string_view(ext).size());
  }
  return newName;
}

bool isSinglePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Without the cast, UTF-8 bytes could be negative where char is signed and would count as
    // control characters.
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

base::Status renameNoReplace(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return existsError();
  // The flag makes the kernel test and rename in one step, which covers a target that appears
  // after the lstat.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return base::okStatus();
  int err = errno;
  if (err == EINVAL) {
    // A file system without the flag: a hard link cannot replace either.
    struct stat from_st {};
    // Directories cannot be hard-linked, so for them the EINVAL stands and is reported.
    if (::lstat(from.c_str(), &from_st) == 0 && !S_ISDIR(from_st.st_mode)) {
      if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return base::okStatus();
      }
      // Keeps the link's own error, so that EEXIST still becomes the "already exists" message
      // below.
      err = errno;
    }
  }
  if (err == EEXIST) return existsError();
  return base::Error("rename " + from + " " + to + ": " + base::errnoText(err));
}

}  // namespace vellomar::desktop
