// Test helper: ZIP archives built in memory with libzip, names stored as given.
#pragma once

#include <sys/stat.h>
#include <zip.h>

#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vellomar::gallery::testing {

// For a symlink, bytes holds the target path; folders leave it empty.
struct ZipEntry {
  std::string name;
  std::string bytes;
  enum class Kind { File, Folder, Symlink } kind = Kind::File;
};

inline ZipEntry zipFolder(std::string name) { return {std::move(name), "", ZipEntry::Kind::Folder}; }
inline ZipEntry zipSymlink(std::string name, std::string target) {
  return {std::move(name), std::move(target), ZipEntry::Kind::Symlink};
}

inline std::string buildZip(const std::vector<ZipEntry>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
  EXPECT_NE(out, nullptr);
  // zip_close gives up the archive's own reference to the buffer. This extra one keeps the
  // finished bytes readable until zip_source_free below.
  zip_source_keep(out);
  zip_t* za = zip_open_from_source(out, ZIP_TRUNCATE, &err);
  EXPECT_NE(za, nullptr) << zip_error_strerror(&err);
  for (const ZipEntry& e : entries) {
    zip_int64_t index = -1;
    if (e.kind == ZipEntry::Kind::Folder) {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      // The final 0 leaves ownership with the caller. libzip reads the bytes only at zip_close, so
      // entries must stay unchanged until then.
      zip_source_t* data = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
      // With ZIP_FL_OVERWRITE a repeated file name replaces the earlier entry instead of failing.
      index = zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    }
    EXPECT_GE(index, 0) << e.name << ": " << zip_strerror(za);
    if (e.kind == ZipEntry::Kind::Symlink) {
      // Unix keeps the file mode in the upper 16 bits of the external attributes; without S_IFLNK
      // there the entry would be an ordinary file containing the target.
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
  }
  EXPECT_EQ(zip_close(za), 0);
  std::string bytes;
  EXPECT_EQ(zip_source_open(out), 0);
  char buf[65536];
  for (;;) {
    const zip_int64_t n = zip_source_read(out, buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  zip_source_close(out);
  zip_source_free(out);
  zip_error_fini(&err);
  return bytes;
}

}  // namespace vellomar::gallery::testing
