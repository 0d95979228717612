// The installed store packages of one type folder: install from a download
// address (a ZIP archive, with progress), list, inspect, read a text file
// for the pages, and delete. A package folder is replaced whole, and only
// once the new content is complete and valid; installs and deletes in one
// type folder are serialised by the lock file "<type folder>.lock" beside
// it, across processes too.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gallery/download.h"
#include "gallery/zip_extract.h"
#include "storepkg/manifest.h"

namespace vellomar::storepkg {

inline constexpr std::int64_t kDownloadLimitBytes = 20'971'520;  // 20 MiB
inline constexpr std::int64_t kDownloadLimitMB = 20;
inline constexpr std::int64_t kReadLimitBytes = 2'097'152;  // 2 MiB
inline constexpr std::int64_t kReadLimitMB = 2;

using ProgressFunc = gallery::ProgressFunc;

struct InstallOptions {
  // null: the program's HTTP client, https only, 60 s for the whole request.
  std::shared_ptr<gallery::PackageTransport> transport;
  gallery::ExtractLimits limits{128ull * 1024 * 1024, 10000};
  gallery::FolderSwap swap = gallery::swapFolderIntoPlace;
  const base::StopSignal* cancel = nullptr;  // closing it aborts the download
};

// The package as Inspect sees it afterwards, beside the failure if any.
struct InstallOutcome {
  LocalInstall install;
  base::Status status;
};

// Downloads the address (passed on as received) and installs it; a blank
// address succeeds only when the package is already there and ready.
InstallOutcome Install(const std::string& typeDir, std::string_view type, std::string_view id,
                       const std::string& downloadURL, const ProgressFunc& progress,
                       const InstallOptions& options = {});

// Installs archive bytes into the package folder of the (trimmed) id.
base::Status installPackage(const std::string& packageDir, std::string_view bytes, std::string_view type,
                            std::string_view id, const InstallOptions& options = {});

// Every real folder not ending ".tmp", inspected with its name as the id,
// sorted by id as bytes; [] for an unknown type or an unreadable folder.
std::vector<LocalInstall> List(const std::string& typeDir, std::string_view type);
LocalInstall Inspect(const std::string& typeDir, std::string_view type, std::string_view id);

// The file's bytes unchanged, at most 2 MiB, from inside the package folder.
base::Result<std::string> ReadTextFile(const std::string& typeDir, std::string_view id, std::string_view relativePath);

// Removes the package folder and its staging sibling; a missing one is fine.
base::Status Delete(const std::string& typeDir, std::string_view id);

}  // namespace vellomar::storepkg
