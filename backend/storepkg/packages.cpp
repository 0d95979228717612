/*
 * Installs by downloading an archive, unpacking it into a ".tmp" sibling folder, checking it there
 * and swapping that folder into place. Install and Delete hold the type folder's lock while they
 * change folders; List, Inspect and ReadTextFile take no lock. Those that are given an id,
 * installPackage aside, trim it and have it checked before they build a path from it. Install ends
 * with Inspect once the download was tried, so its outcome shows what is on disk beside any
 * failure.
 */
#include "storepkg/packages.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/files.h"
#include "base/text.h"
#include "gallery/fs_ops.h"
#include "storepkg/package_type.h"

namespace vellomar::storepkg {

namespace {

constexpr std::string_view kIDEmpty = "store package id is empty";

// The extractor builds its messages from these phrases, for example "unsafe store package entry:
// ../x.css".
gallery::ArchiveWording storeWording() {
  gallery::ArchiveWording w;
  w.open = "open store package zip";
  w.unsafeEntry = "unsafe store package entry";
  w.package = "store package";
  return w;
}

// The manifest at the top: everything as it is. Else exactly one top-level
// folder with a manifest of its own: that folder's content alone. Else as
// it is, which the manifest read then refuses.
std::string packageRoot(const std::vector<gallery::ArchiveName>& names) {
  // A set, so a folder counts once. "pkg/manifest.json" with "readme.txt" gives {"pkg"} and the
  // result "pkg/"; "p/manifest.json" with "q/manifest.json" gives two roots and the result "".
  std::set<std::string> roots;
  for (const gallery::ArchiveName& n : names) {
    if (n.isFolder) continue;
    if (n.cleaned == kManifestFile) return "";
    const auto slash = n.cleaned.find('/');
    // The split is at the first slash, so a manifest two levels down, "a/b/manifest.json", leaves
    // "b/manifest.json" and does not count.
    if (slash != std::string::npos && n.cleaned.substr(slash + 1) == kManifestFile) {
      roots.insert(n.cleaned.substr(0, slash));
    }
  }
  return roots.size() == 1 ? *roots.begin() + "/" : "";
}

LocalInstall refusedID(std::string_view type, const std::string& id, const base::Error& why) {
  LocalInstall out;
  out.ID = id;
  out.Type = std::string(type);
  out.Error = why.text();
  return out;
}

base::Result<std::string> download(const std::string& url, const ProgressFunc& progress,
                                   const InstallOptions& options) {
  std::shared_ptr<gallery::PackageTransport> transport =
      options.transport ? options.transport : gallery::newCurlPackageTransport();
  gallery::DownloadLimits limits;
  limits.maxBytes = kDownloadLimitBytes;
  limits.maxMB = kDownloadLimitMB;
  limits.noun = "store package";
  return gallery::downloadPackage(*transport, url, progress, limits);
}

}  // namespace

base::Status installPackage(const std::string& packageDir, std::string_view bytes, std::string_view type,
                            std::string_view id, const InstallOptions& options) {
  // Staging lies in the same parent folder as the package, and List skips names with this ending.
  const std::string staging = packageDir + ".tmp";
  gallery::ExtractOptions extract;
  extract.limits = options.limits;
  extract.wording = storeWording();
  extract.selectRoot = packageRoot;
  if (auto st = gallery::extractArchive(bytes, staging, extract); !st) return st;
  // From here on each return, a refused manifest or a failed swap included, leaves no staging
  // folder behind.
  gallery::RemoveOnExit cleanup(staging);
  auto manifest = loadManifest(staging, type, id);
  if (!manifest) return manifest.error();
  // The comparison is exact, so an archive for "X" is refused when "x" was asked for.
  if (manifest->ID != id) {
    return base::Error("store package manifest id " + base::quote(manifest->ID) + " does not match " +
                       base::quote(id));
  }
  if (auto st = validateInstalledFiles(staging, type, *manifest); !st) return st;
  // The swap comes last: until this call the package already in place has not been touched.
  return options.swap(staging, packageDir);
}

InstallOutcome Install(const std::string& typeDir, std::string_view rawType, std::string_view rawID,
                       const std::string& downloadURL, const ProgressFunc& progress, const InstallOptions& options) {
  const std::string type = NormalizePackageType(rawType);
  if (type.empty()) return {{}, base::Error("unknown store package type")};
  const std::string id = base::trim(rawID);
  if (id.empty()) return {{}, base::Error(std::string(kIDEmpty))};
  // Checked before the address is looked at, so a refused id causes no request and no folder work.
  if (auto st = checkNewPackageID(id); !st) return {refusedID(type, id, st.error()), st};
  const std::string folder = id;
  if (base::trimView(downloadURL).empty()) {
    LocalInstall current = Inspect(typeDir, type, id);
    if (current.Ready) return {current, base::okStatus()};
    return {current, base::Error("store package download url is empty")};
  }
  base::Status status;
  // The download runs outside the lock; only the folder work is serialised.
  if (auto bytes = download(downloadURL, progress, options); !bytes) {
    status = bytes.error();
  } else if (auto lock = base::FileLock::acquire(typeDir); !lock) {
    status = lock.error();
  } else {
    status = installPackage(base::joinPath(typeDir, folder), *bytes, type, id, options);
  }
  // Also reached after a failure: an older valid version then shows as ready beside the error.
  return {Inspect(typeDir, type, id), status};
}

std::vector<LocalInstall> List(const std::string& typeDir, std::string_view rawType) {
  std::vector<LocalInstall> out;
  const std::string type = NormalizePackageType(rawType);
  if (type.empty()) return out;
  auto entries = gallery::listDirSorted(typeDir);
  if (!entries) return out;
  for (const gallery::DirEntry& e : *entries) {
    // The ending is compared with its case, so a folder "y.TMP" is listed.
    if (!e.isDir || base::endsWith(e.name, ".tmp")) continue;
    out.push_back(inspectDir(base::joinPath(typeDir, e.name), type, e.name));
  }
  // The folder names came sorted, but a manifest may carry another id: folder "y.TMP" with the id
  // "a-y" has to come before "b".
  std::stable_sort(out.begin(), out.end(), [](const LocalInstall& a, const LocalInstall& b) { return a.ID < b.ID; });
  return out;
}

LocalInstall Inspect(const std::string& typeDir, std::string_view rawType, std::string_view rawID) {
  const std::string type = NormalizePackageType(rawType);
  const std::string id = base::trim(rawID);
  // A record that is not ready and has no error text, unlike the one for a refused id.
  if (type.empty() || id.empty()) {
    LocalInstall out;
    out.ID = id;
    out.Type = type;
    return out;
  }
  auto folder = installedPackageFolder(typeDir, id);
  if (!folder) return refusedID(type, id, folder.error());
  return inspectDir(base::joinPath(typeDir, *folder), type, id);
}

base::Result<std::string> ReadTextFile(const std::string& typeDir, std::string_view rawID,
                                       std::string_view relativePath) {
  const std::string id = base::trim(rawID);
  if (id.empty()) return base::Error(std::string(kIDEmpty));
  auto folder = installedPackageFolder(typeDir, id);
  if (!folder) return folder.error();
  auto safe = safeRelativePath(relativePath);
  if (!safe) return safe.error();
  const std::string packageDir = base::joinPath(typeDir, *folder);
  const std::string path = base::joinPath(packageDir, *safe);
  struct stat st{};
  // stat follows links, so the directory and size checks below apply to a link's target.
  if (::stat(path.c_str(), &st) != 0) return gallery::fsError("stat", path, errno);
  if (S_ISDIR(st.st_mode)) return base::Error("store package file is a directory: " + std::string(relativePath));
  const auto tooLarge = [] { return base::Error("store package file exceeds " + base::formatInt(kReadLimitMB) + " MB"); };
  if (st.st_size > kReadLimitBytes) return tooLarge();
  // safeRelativePath judges the text alone; a link inside the package can still lead out, so the
  // resolved path is checked before any content is read.
  if (!resolvesInside(packageDir, path)) return base::Error("unsafe relative path");
  auto bytes = base::readFile(path, static_cast<std::size_t>(kReadLimitBytes));
  if (!bytes) return bytes.error();
  // The file may have grown since the stat, so the bytes actually read are measured again.
  if (static_cast<std::int64_t>(bytes->size()) > kReadLimitBytes) return tooLarge();
  return bytes;
}

base::Status Delete(const std::string& typeDir, std::string_view rawID) {
  const std::string id = base::trim(rawID);
  if (id.empty()) return base::Error(std::string(kIDEmpty));
  // An id that does not own the folder fails here, before anything is removed.
  auto folder = installedPackageFolder(typeDir, id);
  if (!folder) return folder.error();
  auto lock = base::FileLock::acquire(typeDir);
  if (!lock) return lock.error();
  const std::string packageDir = base::joinPath(typeDir, *folder);
  if (auto st = gallery::removeAll(packageDir); !st) return st;
  return gallery::removeAll(packageDir + ".tmp");
}

}  // namespace vellomar::storepkg
