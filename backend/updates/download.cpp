/*
 * Downloads an installer package, checks it against the release feed and later confirms that a
 * given file is still that package. Updater::download checks the request's form, admits one
 * download at a time and passes on to downloadChecked, which takes the address, digest and size
 * from the feed. downloadInstaller then streams the body into a temporary file while hashing it,
 * and renames it once size and digest agree. The result is kept in verified_ under the mutex, and
 * verifiedInstaller compares a path and a fresh digest with that record.
 */
#include "updates/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/folders.h"
#include "base/text.h"
#include "updates/install.h"
#include "updates/release.h"

namespace vellomar::updates {

namespace json = base::json;

namespace {

// Compares against ASCII ranges directly, so the answer does not depend on the locale. Bytes of
// 0x80 and above, and so the parts of a multi-byte UTF-8 character, are refused.
bool isSafeNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Writes the high half of a byte first, so 0xAF becomes "af". The digits are lower case because
// digests are compared as plain strings with values that were lower-cased before.
std::string hex(const unsigned char* bytes, unsigned int n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < n; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

// Computes a SHA-256 piece by piece: update for the data in order, then finish once. A failed
// setup is remembered in ok_ and reported by the first update or finish, since the constructor has
// no return value. The object owns its OpenSSL context, which is why copying is disabled.
class Sha256 {
 public:
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    ok_ = ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1;
  }
  ~Sha256() { EVP_MD_CTX_free(ctx_); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  base::Status update(std::string_view bytes) {
    if (!ok_ || EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) return base::Error("sha256 digest failed");
    return {};
  }
  base::Result<std::string> finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, out, &n) != 1) return base::Error("sha256 digest failed");
    // OpenSSL sets n to the digest's length, 32 bytes for SHA-256, which gives the 64 digits that
    // isHexDigest expects.
    return hex(out, n);
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// A write may take fewer bytes than offered, so the loop drops the part that was written and
// offers the rest again. An interruption by a signal before anything was written is retried, and
// other errors end the loop.
base::Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::fromErrno(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Removes the temporary file unless the download reached its rename.
class TempFile {
 public:
  // Only remembers the path. The file is created by open(), which downloadInstaller calls once the
  // response headers have been accepted.
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  // Runs on every way out of downloadInstaller, so the early returns there need no cleanup of
  // their own. After a successful rename kept_ is set and nothing is unlinked.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  base::Status open() {
    ::unlink(path_.c_str());
    // O_NOFOLLOW makes the open fail if the last path element is a symbolic link, instead of
    // writing to the link's target. Mode 0600 keeps the unfinished file private to its owner.
    fd_ = ::open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return base::Error::fromErrno(errno);
    return {};
  }
  int fd() const { return fd_; }
  base::Status close() {
    // Clears the member before closing, so the destructor does not close the same number a second
    // time, when it might already belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::fsync(fd) != 0 || ::close(fd) != 0) return base::Error::fromErrno(errno);
    return {};
  }
  base::Status renameTo(const std::string& target) {
    // The temporary file lies in the same folder as the target, so the rename stays on one file
    // system and replaces an older file of that name in a single step.
    if (::rename(path_.c_str(), target.c_str()) != 0) return base::Error::fromErrno(errno);
    kept_ = true;
    return {};
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool kept_ = false;
};

base::Error unsizedTooLarge(std::int64_t limit) {
  // Converts the limit to whole MiB for the message: 536870912 bytes becomes 512.
  return base::Error("update download exceeds " + base::formatInt(limit / (1024 * 1024)) +
                     " MiB and the release feed gives no size");
}

// Upper-case digits are refused, so callers lower-case the text first, as checkSHA256 and
// downloadChecked do.
bool isHexDigest(const std::string& s) {
  if (s.size() != 64) return false;
  for (const char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

base::Result<AppUpdateDownloadRequest> decodeDownloadRequest(const json::Node& n) {
  AppUpdateDownloadRequest r;
  // Builds a decoder callback bound to one field of r by reference. A key that is absent leaves
  // its field empty, and the checks in download() then report a missing address or digest.
  const auto text = [](std::string& field) {
    return [&field](json::Decoder& d, const json::Node& v) { json::decode(d, v, field); };
  };
  json::Decoder d;
  json::decodeFields(d, n,
                     {{"downloadUrl", text(r.DownloadURL)},
                      {"version", text(r.Version)},
                      {"sha256", text(r.SHA256)},
                      {"fileName", text(r.FileName)}},
                     "main.AppUpdateDownloadRequest");
  if (!d.ok()) return *d.error();
  return r;
}

json::Ordered toJson(const AppUpdateDownloadResult& r) {
  json::Ordered o = json::Ordered::object();
  o["path"] = r.Path;
  o["fileName"] = r.FileName;
  o["sizeBytes"] = r.SizeBytes;
  o["sha256"] = r.SHA256;
  return o;
}

// An unknown length goes out as total -1 with percent 0, so the receiver can tell it from a
// download that has just begun.
json::Ordered toJson(const DownloadProgress& p) {
  json::Ordered o = json::Ordered::object();
  o["version"] = p.version;
  o["received"] = p.received;
  o["total"] = p.total;
  o["percent"] = p.percent;
  o["done"] = p.done;
  return o;
}

// The fraction is cut off, not rounded: 999 of 1000 bytes is 99.9 and gives 99. With no known
// length the value stays 0 until the final event, where done gives 100 whatever the counts are.
int progressPercent(std::int64_t received, std::int64_t total, bool done) {
  if (done) return 100;
  if (total <= 0) return 0;
  const double pct = static_cast<double>(received) / static_cast<double>(total) * 100.0;
  if (pct <= 0) return 0;
  if (pct >= 100) return 100;
  return static_cast<int>(pct);
}

// For example "C:\tmp\My Setup (1).deb" loses its folders and becomes "My-Setup-1-.deb": the
// space, the pair " (" and the ")" each turn into one dash.
std::string sanitizeUpdateInstallerName(std::string_view wished, std::string_view version) {
  std::string name = base::trim(wished);
  // The default name goes through the same steps below, because the version in it comes from the
  // caller and may contain slashes or other unwanted bytes.
  if (name.empty()) name = "Vellomar-Setup-" + base::trim(version) + ".deb";
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // Backslashes were turned into slashes just before, so this one cut removes folders written in
  // either style. A name ending in a slash becomes empty here.
  if (const auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  std::string clean;
  bool inRun = false;
  for (const char c : name) {
    if (isSafeNameByte(static_cast<unsigned char>(c))) {
      clean += c;
      inRun = false;
    } else if (!inRun) {
      clean += '-';
      inRun = true;
    }
  }
  name = clean;
  // The suffix also turns a name such as ".." into the ordinary file name "...deb", so the result
  // cannot point to a parent folder. An empty name becomes ".deb" and is replaced on the next
  // line.
  if (!base::endsWith(base::asciiLower(name), ".deb")) name += ".deb";
  if (name == ".deb") name = "Vellomar-Setup.deb";
  return name;
}

// A cache folder that is unavailable or blank leads to the configuration folder instead. When both
// lookups fail, the cache's error is returned, and the configuration's error is used if the cache
// lookup succeeded with a blank path.
base::Result<std::string> appUpdateDownloadDir(const base::EnvLookup& env) {
  auto cache = base::userCacheDir(env);
  std::string root;
  if (cache && !base::trim(cache.value()).empty()) {
    root = cache.value();
  } else {
    auto config = base::userConfigDir(env);
    if (!config) return cache ? config.error() : cache.error();
    root = config.value();
  }
  if (base::trim(root).empty()) return base::Error("update download directory is unavailable");
  return root + "/Vellomar/updates";
}

base::Status ensurePrivateDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return base::Error(ec.message());
  // Set explicitly because create_directories follows the umask and leaves an existing folder's
  // mode alone. The parent folders keep the modes they have.
  if (::chmod(dir.c_str(), 0700) != 0) return base::Error::fromErrno(errno);
  return {};
}

base::Status checkDownloadURL(std::string_view url, const ServiceAccess& access) {
  const std::string trimmed = base::trim(url);
  if (trimmed.empty()) return base::Error("download url is required");
  auto parts = parseURL(trimmed);
  if (!parts) return base::Error("invalid download url");
  if (parts->scheme == "https") return {};
  // Plain http passes only where the access settings answer with something other than "https" for
  // this very address. Other schemes fall through to the error.
  if (parts->scheme == "http" && access.protocolsFor(trimmed) != "https") return {};
  return base::Error("unsupported download url");
}

// Returns the cleaned digest rather than a yes or no, so that later comparisons work on the same
// lower-case form.
base::Result<std::string> checkSHA256(std::string_view sha256) {
  const std::string digest = base::asciiLower(base::trim(sha256));
  if (digest.empty()) return base::Error("installer sha256 is required");
  if (!isHexDigest(digest)) return base::Error("installer sha256 must be 64 hexadecimal digits");
  return digest;
}

// Reads the file in chunks, so memory use does not grow with its size. The size is counted from
// the bytes that were hashed, so both values describe the same data.
base::Result<FileDigest> digestFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Error::fromErrno(errno);
  Sha256 sha;
  FileDigest out;
  std::string buf(kDownloadChunkBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return base::Error::fromErrno(err);
    }
    if (n == 0) break;
    out.size += n;
    if (auto st = sha.update(std::string_view(buf.data(), static_cast<std::size_t>(n))); !st) {
      ::close(fd);
      return st.error();
    }
  }
  ::close(fd);
  auto digest = sha.finish();
  if (!digest) return digest.error();
  out.sha256 = digest.value();
  return out;
}

base::Result<AppUpdateDownloadResult> downloadInstaller(const DownloadContext& ctx, const InstallerSource& source,
                                                        const std::string& fileName, const std::string& version) {
  const std::string target = ctx.folder + "/" + fileName;
  // Placed ahead of the failure paths, so that its destructor takes the partial file away when one
  // of them returns.
  TempFile temp(target + ".download");
  ::unlink((target + ".download").c_str());
  Sha256 sha;
  std::int64_t received = 0;
  // Stays -1 until the headers arrive. It feeds the progress events alone, and the size checks use
  // the feed's value.
  std::int64_t total = -1;
  std::optional<base::TimePoint> lastEvent;
  const auto emit = [&](bool done) {
    if (!ctx.emit) return;
    ctx.emit(DownloadProgress{version, received, total, progressPercent(received, total, done), done});
  };

  httpclient::DownloadRequest req;
  req.url = source.url;
  req.headers = {{"Accept", "application/octet-stream"}, {"User-Agent", ctx.userAgent}};
  // No cap is given to the client because onChunk enforces the limit itself, with messages that
  // tell a size mismatch from an unsized download that grew too large.
  req.maxBodyBytes = httpclient::kNoBodyCap;
  req.cancel = ctx.cancel;
  req.protocols = ctx.protocols;
  req.bufferSize = kDownloadChunkBytes;
  req.handlers.onHeaders = [&](int code, const std::string&, std::int64_t length) -> base::Status {
    // Checked before the temporary file is opened, so the body of an error page has no file to go
    // to.
    if (code < 200 || code > 299) return base::Error("download failed with status " + base::formatInt(code));
    total = length;
    return temp.open();
  };
  req.handlers.onChunk = [&](std::string_view chunk) -> base::Status {
    // The new sum is tested before anything is written. With 1000 bytes promised and 900 received,
    // a chunk of 200 would make 1100 and is refused whole, so the file on disk does not exceed the
    // limit.
    const std::int64_t after = received + static_cast<std::int64_t>(chunk.size());
    if (source.sizeBytes > 0 && after > source.sizeBytes) return base::Error("download size mismatch");
    if (source.sizeBytes <= 0 && after > ctx.unsizedLimit) return unsizedTooLarge(ctx.unsizedLimit);
    if (auto st = writeAll(temp.fd(), chunk); !st) return st;
    // Hashes the same bytes that were just written, in the same order. A chunk counts as received
    // after both steps succeed.
    if (auto st = sha.update(chunk); !st) return st;
    received += static_cast<std::int64_t>(chunk.size());
    const base::TimePoint now = ctx.clock->now();
    // The first chunk reports at once because lastEvent is still empty. Later chunks report when
    // more than 120 ms have passed since the last event, which keeps a fast download from flooding
    // the receiver.
    if (!lastEvent || now - *lastEvent > kProgressInterval) {
      lastEvent = now;
      emit(false);
    }
    return {};
  };
  if (auto st = ctx.client->download(req); !st) return st.error();
  // The descriptor is still -1 if the client reported success without onHeaders having opened the
  // file.
  if (temp.fd() < 0) return base::Error("download failed: no answer");
  // Closing also syncs the data to disk, so this comes before the rename gives the file its final
  // name.
  if (auto st = temp.close(); !st) return st.error();
  auto digest = sha.finish();
  if (!digest) return digest.error();
  // A plain string comparison, so source.sha256 must already be lower case. It stands before the
  // rename, and a mismatch leaves an earlier file of that name in place.
  if (digest.value() != source.sha256) return base::Error("download checksum mismatch");
  // Catches a body that ended early. One that was too long has already been stopped in onChunk.
  if (source.sizeBytes > 0 && received != source.sizeBytes) return base::Error("download size mismatch");
  if (auto st = temp.renameTo(target); !st) return st.error();
  // Sent after the rename, so a receiver that sees done can expect the file under its final name.
  // A failed download sends no such event.
  emit(true);
  return AppUpdateDownloadResult{target, fileName, received, digest.value()};
}

// ---- Updater -------------------------------------------------------------------

base::Result<AppUpdateDownloadResult> Updater::download(const AppUpdateDownloadRequest& request,
                                                        const base::StopSignal* cancel) {
  // The request is checked before running_ is touched, so a malformed one gets its own error even
  // while another download is in progress.
  if (auto st = checkDownloadURL(request.DownloadURL, deps_.access); !st) return st.error();
  auto sha256 = checkSHA256(request.SHA256);
  if (!sha256) return sha256.error();
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (running_) return base::Error("update download already in progress");
    // The flag marks the long download so that the mutex need not be held through it. A second
    // call is refused at once instead of waiting, and verifiedInstaller can still read the record.
    running_ = true;
  }
  auto result = downloadChecked(request, sha256.value(), cancel);
  std::lock_guard<std::mutex> lock(mu_);
  running_ = false;
  // A failed download leaves the earlier record as it was, so a previously verified installer can
  // still be handed over.
  if (result) verified_ = result.value();
  return result;
}

base::Result<AppUpdateDownloadResult> Updater::downloadChecked(const AppUpdateDownloadRequest& request,
                                                               const std::string& sha256,
                                                               const base::StopSignal* cancel) {
  // The feed, not the page, says what to fetch and what it must hash to.
  auto release = fetchLatestAppRelease(*deps_.feedClient, deps_.access, deps_.currentVersion, cancel);
  if (!release) return release.error();
  const std::string feedSHA = base::asciiLower(release->sha256);
  // The request's digest must equal the feed's, which catches a page that offers an older release
  // than the feed does now. The address in the request is checked for form but not used for
  // fetching.
  if (!isHexDigest(feedSHA) || feedSHA != sha256) return base::Error("update does not match the release feed");
  // The feed's address has to pass the same scheme rules as the one in the request, since this is
  // the address that is fetched.
  if (auto st = checkDownloadURL(release->downloadURL, deps_.access); !st) return st.error();

  // The request's version serves the default file name and the progress events. It has no part in
  // deciding what is downloaded.
  std::string version = base::trim(request.Version);
  if (version.empty()) version = deps_.currentVersion;
  const std::string fileName = sanitizeUpdateInstallerName(request.FileName, version);
  auto folder = appUpdateDownloadDir(deps_.env);
  if (!folder) return folder.error();
  if (auto st = ensurePrivateDir(folder.value()); !st) return st.error();

  DownloadContext ctx;
  ctx.client = deps_.downloadClient.get();
  ctx.folder = folder.value();
  // Derived from the feed's address, the one being fetched, so a permission for plain http applies
  // to that address and not to the one in the request.
  ctx.protocols = deps_.access.protocolsFor(release->downloadURL);
  ctx.userAgent = "Vellomar/" + deps_.currentVersion;
  ctx.clock = deps_.clock;
  ctx.cancel = cancel;
  ctx.emit = deps_.emit;
  ctx.unsizedLimit = deps_.unsizedLimit;
  return downloadInstaller(ctx, InstallerSource{base::trim(release->downloadURL), feedSHA, release->sizeBytes},
                           fileName, version);
}

// Confirms in three steps that the path lies in the update folder, that it names the recorded
// download, and that the content is unchanged. The record lives in memory, so after a restart
// nothing is accepted until a new download has succeeded.
base::Result<std::string> Updater::verifiedInstaller(std::string_view path) {
  auto folder = appUpdateDownloadDir(deps_.env);
  if (!folder) return folder.error();
  auto checked = validateAppUpdateInstallerPath(path, folder.value());
  if (!checked) return checked.error();
  std::optional<AppUpdateDownloadResult> record;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Copies the record so that the lock is released before the file is hashed, which can take a
    // while for a large installer.
    record = verified_;
  }
  const base::Error notVerified("installer is not the verified download");
  // The recorded path is resolved in the same way as the checked one, so a symbolic link in a
  // parent folder does not make two spellings of one file look different.
  if (!record || std::filesystem::weakly_canonical(record->Path).string() != checked.value()) return notVerified;
  // Hashes the file again instead of relying on the digest from the download, because the file may
  // have been changed or replaced on disk since then.
  auto digest = digestFile(checked.value());
  if (!digest) return digest.error();
  if (digest->size != record->SizeBytes || digest->sha256 != record->SHA256) return notVerified;
  return checked.value();
}

}  // namespace vellomar::updates
