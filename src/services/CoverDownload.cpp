/*
 * Fetches search replies and pictures over HTTP into memory and turns search replies into artwork
 * addresses. CoverHttpGet checks the address, sets the limits, runs the transfer under an optional
 * group and copies the body out; CoverHttpGetText wraps it and hands the same bytes over as a
 * string. The other helpers touch no network: they escape a term for a query, pull addresses out
 * of a reply and rewrite one to a larger size. Nothing is kept here between calls.
 */
#include "services/CoverDownload.h"

#include <cstring>

#include "foundation/Failure.h"
#include "lib/text/Utf.h"
#include "platform/net/HttpClient.h"

namespace {

constexpr char kUserAgent[] = "zlvPlayerSkinUI/1.0";
constexpr int64_t kResolveTimeoutMs = 8000;
constexpr int64_t kConnectTimeoutMs = 8000;
constexpr int64_t kSendTimeoutMs = 15000;
constexpr int64_t kReceiveTimeoutMs = 15000;
constexpr size_t kMaxHostChars = 256;
constexpr size_t kMaxPathChars = 2048;
constexpr char kDownloadTag[] = "CoverArt.HttpGet";

constexpr char kArtworkKey[] = "\"artworkUrl100\"";
constexpr std::string_view kSmallArtwork = "100x100bb";
constexpr std::string_view kLargeArtwork = "600x600bb";
// The length of "100x100bb": a shorter address cannot contain it, so UpscaleArtworkUrl returns it
// unchanged without searching.
constexpr size_t kShortestUpscaledUrl = 9;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// True when the URL has a scheme, a host of 1 to kMaxHostChars characters and a path with query
// of at most kMaxPathChars.
bool UrlSplits(const std::string& url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  const size_t hostStart = schemeEnd + 3;
  size_t hostEnd = url.find_first_of("/?#", hostStart);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  const std::string_view authority(url.data() + hostStart, hostEnd - hostStart);
  // Without a colon rfind gives npos, and substr then keeps the whole authority.
  const std::string_view host = authority.substr(0, authority.rfind(':'));
  return !host.empty() && host.size() <= kMaxHostChars && url.size() - hostEnd <= kMaxPathChars;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

bool CoverHttpGet(const std::u16string& url, PoolBuf& out, std::string* error,
                  znet::TransferGroup* group, int64_t deadlineMs) {
  // Emptied before the checks, so an early return leaves no bytes of an earlier call.
  out.Release();
  out.category = MemCategory::CoverCache;
  out.tag = kDownloadTag;
  znet::HttpRequest request;
  request.url = WideToUtf8(url);
  if (!UrlSplits(request.url)) {
    if (error) *error = MakeFailure("error.download.bad_address");
    return false;
  }
  request.userAgent = kUserAgent;
  request.resolveTimeoutMs = kResolveTimeoutMs;
  request.connectTimeoutMs = kConnectTimeoutMs;
  request.sendTimeoutMs = kSendTimeoutMs;
  request.receiveTimeoutMs = kReceiveTimeoutMs;
  request.maxBodyBytes = kCoverMaxBytes;
  // An error page is no reply and no picture: only 200-299 counts.
  request.statusPolicy = znet::StatusPolicy::Success2xx;
  request.totalTimeoutMs = group ? group->BoundMs(deadlineMs) : deadlineMs;
  // The group's bound can leave no time at all. Returning before Begin means there is no token to
  // give back.
  if (request.totalTimeoutMs <= 0) {
    if (error) *error = MakeFailure("error.download.timed_out");
    return false;
  }
  if (group) {
    request.cancel = group->Begin();
    // The token can be cancelled before the transfer starts; it still goes back through End, so
    // Begin and End stay paired on both paths.
    if (request.cancel->IsCancelled()) {
      group->End(request.cancel);
      if (error) *error = MakeFailure("error.download.cancelled");
      return false;
    }
  }
  const znet::HttpResult result = znet::HttpClient::Instance().Get(request);
  if (group) group->End(request.cancel);
  if (!result.ok || result.body.empty()) {
    // An ok result gets here only with an empty body; otherwise the client's own error text is
    // passed on.
    if (error) *error = result.ok ? MakeFailure("error.download.empty") : OutsideText(result.error);
    return false;
  }
  if (!out.Reserve(result.body.size())) {
    if (error) *error = MakeFailure("error.download.no_memory");
    return false;
  }
  std::memcpy(out.data, result.body.data(), result.body.size());
  return true;
}

bool CoverHttpGetText(const std::u16string& url, std::string& out, std::string* error,
                      znet::TransferGroup* group, int64_t deadlineMs) {
  out.clear();
  PoolBuf body;
  if (!CoverHttpGet(url, body, error, group, deadlineMs)) return false;
  out.assign(reinterpret_cast<const char*>(body.data), body.size);
  return true;
}

std::string PercentEncodeTerm(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    // Without the cast a byte from 0x80 up could be negative, and the shift below would index
    // outside kHexDigits.
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    }
  }
  return out;
}

void ExtractArtworkUrls(std::string_view reply, std::vector<std::string>& out) {
  out.clear();
  size_t pos = 0;
  // This is a text scan, not a JSON parse: key, colon, opening quote, closing quote. A reply cut
  // off inside an entry ends the scan and keeps the addresses found before it.
  while ((pos = reply.find(kArtworkKey, pos)) != std::string_view::npos) {
    const size_t colon = reply.find(':', pos + std::strlen(kArtworkKey));
    if (colon == std::string_view::npos) return;
    const size_t open = reply.find('"', colon + 1);
    if (open == std::string_view::npos) return;
    const size_t close = reply.find('"', open + 1);
    if (close == std::string_view::npos) return;
    std::string url;
    const std::string_view raw = reply.substr(open + 1, close - open - 1);
    url.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      // Only the backslash is dropped; the slash is added on the next turn. Other escapes are
      // copied as they stand.
      if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '/') continue;
      url += raw[i];
    }
    out.push_back(std::move(url));
    pos = close + 1;
  }
}

std::string UpscaleArtworkUrl(std::string_view url) {
  std::string out(url);
  if (url.size() < kShortestUpscaledUrl) return out;
  const size_t at = out.find(kSmallArtwork);
  if (at != std::string::npos) out.replace(at, kSmallArtwork.size(), kLargeArtwork);
  return out;
}
