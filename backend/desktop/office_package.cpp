/*
 * Builds the parts common to the Office packages, packs a part map into a ZIP archive in memory,
 * and writes the bytes to a new file. The blank-document functions start from officeCommonParts
 * and add their own parts to the map. writeZipPackage then finishes the whole archive before it
 * touches the path, so a packing error leaves no file behind. One Unix time, handed down by the
 * caller, dates both the core properties and the archive entries.
 */
#include "desktop/office_package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <ctime>
#include <memory>

namespace vellomar::desktop {
namespace {

constexpr const char* kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// The type's last word is appended to this base. The core-properties type lies under the package
// namespace instead, so it is written out in full.
constexpr const char* kRelTypeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Formats in UTC, as the closing Z claims: 1700000000 gives 2023-11-14T22:13:20Z. That is 20
// characters, well within the buffer.
std::string utcStamp(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Call it before zip_error_fini, which releases the text that zip_error_strerror returns.
base::Error zipError(zip_error_t* err) { return base::Error(zip_error_strerror(err)); }

}  // namespace

std::string officeCorePropertiesXML(std::int64_t unixSeconds) {
  const std::string now = utcStamp(unixSeconds);
  return std::string(kXmlDeclaration) +
         "<cp:coreProperties "
         "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<dc:creator>Vellomar</dc:creator><cp:lastModifiedBy>Vellomar</cp:lastModifiedBy>"
         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
         now + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now +
         "</dcterms:modified></cp:coreProperties>";
}

// mainPart has no leading slash, since the target is resolved from the package root. The part
// names in the content types do begin with one.
std::string officePackageRelationshipsXML(const std::string& mainPart) {
  return std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + kRelsNs + "\">" +
         "<Relationship Id=\"rId1\" Type=\"" + kRelTypeBase + "officeDocument\" Target=\"" + mainPart + "\"/>" +
         "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
         "Target=\"docProps/core.xml\"/>" +
         "<Relationship Id=\"rId3\" Type=\"" + kRelTypeBase + "extended-properties\" Target=\"docProps/app.xml\"/>" +
         "</Relationships>";
}

// Names and types are inserted without XML escaping, so they must not hold quotes, & or <. An
// override wins over the default for its extension, so the main parts get their own type while any
// other .xml part counts as plain application/xml.
std::string officeContentTypesXML(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::string out = std::string(kXmlDeclaration) +
                    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                    "<Override PartName=\"/docProps/app.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                    "<Override PartName=\"/docProps/core.xml\" "
                    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
  for (const auto& [part, type] : overrides) {
    out += "<Override PartName=\"" + part + "\" ContentType=\"" + type + "\"/>";
  }
  return out + "</Types>";
}

PackageParts officeCommonParts(const std::string& mainPart,
                               const std::vector<std::pair<std::string, std::string>>& overrides,
                               std::int64_t unixSeconds) {
  return {
      {"[Content_Types].xml", officeContentTypesXML(overrides)},
      {"_rels/.rels", officePackageRelationshipsXML(mainPart)},
      {"docProps/app.xml",
       std::string(kXmlDeclaration) +
           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Vellomar</Application></Properties>"},
      {"docProps/core.xml", officeCorePropertiesXML(unixSeconds)},
  };
}

// libzip writes the archive into a growable memory source, which is then reopened and read back
// into a string.
base::Result<std::string> zipPackageBytes(const PackageParts& parts, std::int64_t unixSeconds) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (buffer == nullptr) {
    base::Error e = zipError(&err);
    zip_error_fini(&err);
    return e;
  }
  // The archive takes over one reference to the source and drops it on closing. This second one
  // keeps the buffer alive so that the finished bytes can still be read.
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (archive == nullptr) {
    base::Error e = zipError(&err);
    zip_error_fini(&err);
    zip_source_free(buffer);
    return e;
  }
  zip_error_fini(&err);
  // The error is built first because its text belongs to the archive, which zip_discard frees.
  // Discarding also drops the archive's reference to the buffer, and zip_source_free then drops
  // the kept one.
  auto failed = [&](zip_t* z) {
    base::Error e(zip_strerror(z));
    zip_discard(z);
    zip_source_free(buffer);
    return e;
  };
  for (const auto& [name, content] : parts) {
    // The final 0 leaves the content with the caller. libzip reads it only in zip_close, so parts
    // must stay unchanged until then.
    zip_source_t* src = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (src == nullptr) return failed(archive);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // The archive owns src only once the add has succeeded; after a failure it must be freed here.
    if (index < 0) {
      zip_source_free(src);
      return failed(archive);
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), static_cast<time_t>(unixSeconds), 0) != 0) {
      return failed(archive);
    }
  }
  // The compression and writing happen here, so errors from them appear only now. A failed close
  // leaves the archive open, and failed() still has to discard it.
  if (zip_close(archive) != 0) return failed(archive);

  std::string bytes;
  if (zip_source_open(buffer) != 0) {
    zip_source_free(buffer);
    return base::Error("read the finished archive");
  }
  char chunk[4096];
  // Reads until 0 marks the end: 10000 bytes can arrive as 4096, 4096 and 1808.
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(buffer);
      zip_source_free(buffer);
      return base::Error("read the finished archive");
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  zip_source_free(buffer);
  return bytes;
}

base::Status writeExclusiveFile(const std::string& path, const std::string& bytes) {
  // O_EXCL makes the open fail if the name exists, even as a symbolic link, so the removals below
  // can only concern a file created by this call.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return base::Error("open " + path + ": " + base::errnoText(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved because close and unlink may overwrite errno before the message is built.
      const int e = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return base::Error("write " + path + ": " + base::errnoText(e));
    }
    // A write may take only part of the data; the next one goes on from this offset.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a delayed write error only on close, so the file counts as written
  // only after this succeeds.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    return base::Error("close " + path + ": " + base::errnoText(e));
  }
  return base::okStatus();
}

base::Status writeZipPackage(const std::string& path, const PackageParts& parts, std::int64_t unixSeconds) {
  auto bytes = zipPackageBytes(parts, unixSeconds);
  if (!bytes.ok()) return bytes.error();
  return writeExclusiveFile(path, *bytes);
}

}  // namespace vellomar::desktop
