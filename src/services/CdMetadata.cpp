/*
 * Moves CD title results from owner to owner and supplies what the lookups have in common: the
 * HTTP GET, the cache file's path and writing, and the log line. A lookup derives the cache path
 * from the disc id, fetches with CdMetaHttpGet when that file does not serve, and can store the
 * body under the same path. The GET keeps no state between calls; its outcome is the return value
 * together with the body and status it fills in.
 */
#include "services/CdMetadata.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/DopDiagLog.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "platform/fs/FileSystem.h"
#include "platform/net/HttpClient.h"

namespace {

constexpr char kProductWord[] = "Zelvo";
constexpr char kVersionText[] = "1.0.0";
constexpr char kAcceptJson[] = "Accept: application/json";
constexpr int64_t kResolveTimeoutMs = 8000;
constexpr int64_t kConnectTimeoutMs = 8000;
constexpr int64_t kSendTimeoutMs = 15000;
constexpr int64_t kReceiveTimeoutMs = 15000;
constexpr int kNotFoundStatus = 404;
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;
constexpr size_t kLogLineBytes = 1024;
constexpr char kCacheExtension[] = ".json";
constexpr std::u16string_view kUnsafeFileChars = u"\"*/:<>?\\|";

// Folds A to Z alone and leaves other code units as they are, so the comparison does not depend on
// the locale.
char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

bool EqualsIgnoringCase(std::u16string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(static_cast<char16_t>(b[i]))) return false;
  }
  return true;
}

}  // namespace

CdMetadataResult::CdMetadataResult(CdMetadataResult&& other) noexcept
    : found(other.found),
      albumTitle(std::move(other.albumTitle)),
      albumArtist(std::move(other.albumArtist)),
      date(std::move(other.date)),
      musicBrainzDiscId(std::move(other.musicBrainzDiscId)),
      releaseId(std::move(other.releaseId)),
      discKey(std::move(other.discKey)),
      tracks(std::move(other.tracks)) {
  // A moved-from string or vector has no guaranteed content, so the source is reset outright. This
  // runs the move assignment below with a temporary.
  other = CdMetadataResult();
}

CdMetadataResult& CdMetadataResult::operator=(CdMetadataResult&& other) noexcept {
  // Without this check a self-move would go on to clear the fields of the very object it should
  // keep.
  if (this == &other) return *this;
  found = other.found;
  albumTitle = std::move(other.albumTitle);
  albumArtist = std::move(other.albumArtist);
  date = std::move(other.date);
  musicBrainzDiscId = std::move(other.musicBrainzDiscId);
  releaseId = std::move(other.releaseId);
  discKey = std::move(other.discKey);
  tracks = std::move(other.tracks);
  // Cleared field by field, because assigning a default CdMetadataResult here would call this
  // operator again without end.
  other.found = false;
  other.albumTitle.clear();
  other.albumArtist.clear();
  other.date.clear();
  other.musicBrainzDiscId.clear();
  other.releaseId.clear();
  other.discKey.clear();
  other.tracks.clear();
  return *this;
}

// For number 7 the two candidates are "Track 07" and "Track 7"; from 10 on both are the same text.
// A number below 1 has no placeholder form, so then just an empty title counts.
bool IsPlaceholderTrackTitle(std::u16string_view title, int32_t number) {
  if (title.empty()) return true;
  if (number < 1) return false;
  char padded[32];
  char plain[32];
  std::snprintf(padded, sizeof(padded), "Track %02d", number);
  std::snprintf(plain, sizeof(plain), "Track %d", number);
  return EqualsIgnoringCase(title, padded) || EqualsIgnoringCase(title, plain);
}

std::string CdMetaUserAgent(std::string_view contactUrl) {
  std::string version = kVersionText;
  for (char& c : version) {
    if (c == ' ') c = '-';
  }
  std::string agent = std::string(kProductWord) + "/" + version + " ( ";
  agent += contactUrl;
  agent += " )";
  return agent;
}

bool CdMetaHttpGet(const std::string& url, std::string_view contactUrl, std::string& body,
                   int& status, znet::TransferGroup* group, int64_t deadlineMs) {
  body.clear();
  status = 0;
  znet::HttpRequest request;
  request.url = url;
  request.userAgent = CdMetaUserAgent(contactUrl);
  request.headers = {kAcceptJson};
  request.resolveTimeoutMs = kResolveTimeoutMs;
  request.connectTimeoutMs = kConnectTimeoutMs;
  request.sendTimeoutMs = kSendTimeoutMs;
  request.receiveTimeoutMs = kReceiveTimeoutMs;
  request.maxBodyBytes = kCdMetaMaxBytes;
  request.statusPolicy = znet::StatusPolicy::Any;
  request.totalTimeoutMs = deadlineMs;
  if (group) {
    request.cancel = group->Begin();
    // With a group cancelled beforehand no request is sent and status stays 0. The token is still
    // given back, as each Begin is paired with an End.
    if (request.cancel->IsCancelled()) {
      group->End(request.cancel);
      return false;
    }
  }
  znet::HttpResult result = znet::HttpClient::Instance().Get(request);
  if (group) group->End(request.cancel);
  // Handed out before the checks, so that callers can log the status of a failed request too.
  status = result.status;
  if (!result.ok || status == kNotFoundStatus) return false;
  if (status < kFirstSuccessStatus || status > kLastSuccessStatus) return false;
  body = std::move(result.body);
  // A 2xx reply without a body, such as a 204, counts as a failure.
  return !body.empty();
}

std::u16string CdMetaCachePath(std::u16string_view folder, std::string_view discId) {
  std::u16string name = Utf8ToWide(discId);
  // An id "a/b:c" gives "a_b_c.json", so a slash in it cannot add a folder level.
  for (char16_t& c : name) {
    if (kUnsafeFileChars.find(c) != std::u16string_view::npos) c = u'_';
  }
  name += Utf8ToWide(kCacheExtension);
  return zfs::JoinPath(folder, name);
}

bool WriteCdMetaCache(std::u16string_view path, std::string_view body) {
  const size_t slash = path.rfind(u'/');
  // A bare file name has no folder part, so nothing is created for it.
  if (slash != std::u16string_view::npos) zfs::CreateDirectories(path.substr(0, slash));
  return zfs::WriteFileAtomic(path, body);
}

void CdMetaLog(const char* format, ...) {
  char line[kLogLineBytes];
  va_list args;
  va_start(args, format);
  // A longer line is cut to 1023 characters plus the ending null. The "CdMeta: " prefix comes from
  // the caller's format.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  RuntimeLog::Instance().WriteLine(line);
  DopDiagLog::Instance().Write(line);
}
