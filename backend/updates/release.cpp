/*
 * Turns the release feed's JSON manifest into a single AppRelease. A fetch takes its address and
 * allowed protocols from the ServiceAccess, hands a successful body to the decoder, and derives
 * the release from the result, preferring top-level values to those of the platform's file entry.
 * The nested decoders report into one shared json::Decoder, whose error is checked once after the
 * whole document has been walked.
 */
#include "updates/release.h"

#include "base/json.h"
#include "base/text.h"

namespace vellomar::updates {

namespace json = base::json;

namespace {

// The returned decoder keeps a reference to the field, so the struct it belongs to must outlive
// the decodeFields call.
json::FieldDecoder into(std::string& field) {
  return [&field](json::Decoder& d, const json::Node& n) { json::decode(d, n, field); };
}
json::FieldDecoder into(std::int64_t& field) {
  return [&field](json::Decoder& d, const json::Node& n) { json::decode(d, n, field); };
}

void decodeFile(json::Decoder& d, const json::Node& n, ReleaseFile& f) {
  json::decodeFields(d, n,
                     {{"url", into(f.url)},
                      {"key", into(f.key)},
                      {"objectKey", into(f.objectKey)},
                      {"sha256", into(f.sha256)},
                      {"sizeBytes", into(f.sizeBytes)}},
                     "main.appReleaseFile");
}

void decodeFiles(json::Decoder& d, const json::Node& n, std::map<std::string, ReleaseFile>& files) {
  if (n.isNull()) {
    files.clear();
    return;
  }
  // Null was taken above as an empty map; an array, even an empty one, is a type error and fails
  // the whole manifest.
  if (!n.isObject()) {
    d.typeError(n, "map[string]main.appReleaseFile");
    return;
  }
  for (const json::Member& m : n.members) {
    ReleaseFile f;  // a repeated key starts afresh and wins, as in Go
    decodeFile(d, m.value, f);
    files[m.key] = f;
  }
}

// Go's url.QueryEscape.
std::string queryEscape(std::string_view s) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would index kHex out of range. For '/', 0x2F, the
  // high half gives 2 and the low half F, hence "%2F".
  for (const unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

base::Result<ReleaseManifest> decodeReleaseManifest(std::string_view body) {
  auto doc = json::parse(body);
  if (!doc) return doc.error();
  ReleaseManifest m;
  json::Decoder d;
  json::decodeFields(d, doc.value(),
                     {{"latestVersion", into(m.latestVersion)},
                      {"version", into(m.version)},
                      {"downloadUrl", into(m.downloadUrl)},
                      {"sha256", into(m.sha256)},
                      {"sizeBytes", into(m.sizeBytes)},
                      {"files", [&m](json::Decoder& dd, const json::Node& n) { decodeFiles(dd, n, m.files); }}},
                     "main.appReleaseManifest");
  if (!d.ok()) return *d.error();
  return m;
}

ReleaseFile selectAppReleaseFile(const ReleaseManifest& m) {
  for (const char* key : kPlatformKeys) {
    if (auto it = m.files.find(key); it != m.files.end()) return it->second;
  }
  return {};
}

std::string releaseDownloadURLFromKey(std::string_view baseURL, std::string_view key) {
  std::string k(key);
  // Runs before the checks below, so "app\releases\b.deb" passes as "app/releases/b.deb" and a
  // trailing backslash is refused like a trailing slash.
  for (char& c : k) {
    if (c == '\\') c = '/';
  }
  k = base::trim(k);
  if (k.empty() || k.find("..") != std::string::npos || k.find_first_of("?#") != std::string::npos ||
      k.back() == '/') {
    return {};
  }
  // The last character is known not to be a slash, so the search finds a place to stop;
  // "//app/releases/b.deb" loses both leading slashes before the prefix test.
  k.erase(0, k.find_first_not_of('/'));
  if (!base::startsWith(k, "app/releases/")) return {};
  return std::string(baseURL) + "/app/releases/download?key=" + queryEscape(k);
}

AppRelease deriveAppRelease(const ReleaseManifest& m, std::string_view baseURL, std::string_view currentVersion) {
  const ReleaseFile file = selectAppReleaseFile(m);
  AppRelease r;
  r.currentVersion = std::string(currentVersion);
  r.latestVersion = base::trim(m.latestVersion);
  if (r.latestVersion.empty()) r.latestVersion = base::trim(m.version);
  // The first non-empty address wins: the manifest's own, the file's url, then one built from key
  // and last from objectKey. A refused key gives an empty text and so falls through to objectKey.
  r.downloadURL = base::trim(m.downloadUrl);
  if (r.downloadURL.empty()) r.downloadURL = base::trim(file.url);
  if (r.downloadURL.empty()) r.downloadURL = releaseDownloadURLFromKey(baseURL, file.key);
  if (r.downloadURL.empty()) r.downloadURL = releaseDownloadURLFromKey(baseURL, file.objectKey);
  r.sha256 = base::trim(m.sha256);
  if (r.sha256.empty()) r.sha256 = base::trim(file.sha256);
  // Chosen apart from the hash, so a top-level hash can go with the file's size. A top-level size
  // of zero or less counts as missing.
  r.sizeBytes = m.sizeBytes > 0 ? m.sizeBytes : file.sizeBytes;
  return r;
}

base::Result<AppRelease> fetchLatestAppRelease(httpclient::Client& client, const ServiceAccess& access,
                                               std::string_view currentVersion, const base::StopSignal* cancel) {
  httpclient::Request req;
  req.url = access.baseURL() + kReleaseCheckPath;
  req.headers = {{"Accept", "application/json"}, {"User-Agent", "Vellomar/" + std::string(currentVersion)}};
  req.maxBodyBytes = kManifestMaxBytes;
  req.cancel = cancel;
  // Needs req.url set first, since the answer depends on that address's host and port.
  req.protocols = access.protocolsFor(req.url);
  auto res = client.get(req);
  if (!res) return res.error();
  if (!res->success()) return base::Error("release check returned HTTP " + base::formatInt(res->code));
  // A body cut at the cap no longer parses, which is the failure wanted.
  auto manifest = decodeReleaseManifest(res->body);
  if (!manifest) return manifest.error();
  return deriveAppRelease(manifest.value(), access.baseURL(), currentVersion);
}

}  // namespace vellomar::updates
