// Blank Office Open XML packages (transitional) written by the program
// itself: a word-processing document, a workbook and a presentation.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace vellomar::desktop {

// Part name to content; std::map keeps the byte order of the names, so
// "[Content_Types].xml" comes first and "_rels/.rels" second.
using PackageParts = std::map<std::string, std::string>;

// The XML declaration every part begins with, and its line feed.
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The core properties with created and modified at the Unix time (UTC,
// "YYYY-MM-DDTHH:MM:SSZ").
std::string officeCorePropertiesXML(std::int64_t unixSeconds);
// The package relationships to the main part and the two property parts.
std::string officePackageRelationshipsXML(const std::string& mainPart);
// The content types: the defaults, the two property parts, then the
// kind's own overrides (part name with its leading "/", content type).
std::string officeContentTypesXML(const std::vector<std::pair<std::string, std::string>>& overrides);
// The parts every kind shares: content types, relationships, properties.
PackageParts officeCommonParts(const std::string& mainPart,
                               const std::vector<std::pair<std::string, std::string>>& overrides,
                               std::int64_t unixSeconds);

PackageParts blankWordDocumentParts(std::int64_t unixSeconds);
PackageParts blankExcelWorkbookParts(std::int64_t unixSeconds);
PackageParts blankPowerPointPresentationParts(std::int64_t unixSeconds);

// The ZIP archive of the parts (Deflate, each entry's time the given one),
// built in memory.
base::Result<std::string> zipPackageBytes(const PackageParts& parts, std::int64_t unixSeconds);
// Writes the bytes into a file created exclusively (0644): a file that
// took the name meanwhile is never replaced. On a failure after the
// creation the file is removed.
base::Status writeExclusiveFile(const std::string& path, const std::string& bytes);
// zipPackageBytes then writeExclusiveFile.
base::Status writeZipPackage(const std::string& path, const PackageParts& parts, std::int64_t unixSeconds);

}  // namespace vellomar::desktop
