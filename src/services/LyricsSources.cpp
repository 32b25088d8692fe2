/*
 * Asks four online lyrics services for a track's words and keeps the best-scoring answer.
 * FetchOnlineLyrics walks the services in an order set by the script preference; a function for
 * each one builds the URLs, gets the JSON replies through Get200 and LyricsHttpGet, and hands back
 * the text with a flag for timed lines. ScoreLyricsText compares the answers, and a timed one in
 * the preferred script ends the walk. Nothing is kept between calls: addresses and the optional
 * transfer registry come in through LyricsWeb. The calls block until a reply or a timeout, so they
 * belong on a worker thread.
 */
#include "services/LyricsSources.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>

#include "platform/net/HttpClient.h"
#include "services/LyricsJson.h"

namespace {

constexpr char kUserAgent[] = "Mozilla/5.0 (compatible; zlvPlayer/1.0)";
constexpr char kBrowserUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";
// Kept in lower case because StartsWithNoCase folds only the text it tests, not the prefix.
constexpr std::string_view kUserAgentHeader = "user-agent:";
constexpr int64_t kResolveTimeoutMs = 8000;
constexpr int64_t kConnectTimeoutMs = 8000;
constexpr int64_t kSendTimeoutMs = 15000;
constexpr int64_t kReceiveTimeoutMs = 15000;
constexpr int kStatusOk = 200;
constexpr int kStatusNotFound = 404;
constexpr int kStatusTooManyRequests = 429;
constexpr double kMinDurationSeconds = 1.0;
constexpr double kMaxDurationSeconds = 3600.0;
constexpr int kMaxDatabaseSearchRecords = 12;
// A shorter body could not hold the key searched for: "songs" with its quotes is 7 bytes and, for
// the limit below, "candidates" with its quotes is 12.
constexpr size_t kMinSongSearchBody = 7;
constexpr size_t kMinCandidateBody = 12;

// Adding a service takes a new value here, a larger ServiceOrder, a place in each order of
// OrderFor and a case in the switch of FetchOnlineLyrics.
enum Service { kDatabase = 0, kMusicSite = 1, kLyricsSearch = 2, kFreeApi = 3 };
using ServiceOrder = std::array<Service, 4>;

// The order matters twice in FetchOnlineLyrics: an early service can end the search before later
// ones are asked, and on equal scores the earlier answer stays.
ServiceOrder OrderFor(LyricsPreference preference) {
  switch (preference) {
    case LyricsPreference::ZhHans:
      return {kMusicSite, kLyricsSearch, kDatabase, kFreeApi};
    case LyricsPreference::ZhHant:
      return {kDatabase, kLyricsSearch, kMusicSite, kFreeApi};
    case LyricsPreference::ZhAny:
      return {kMusicSite, kDatabase, kLyricsSearch, kFreeApi};
    default:
      return {kDatabase, kFreeApi, kMusicSite, kLyricsSearch};
  }
}

// Both limits are included, so 1.0 and 3600.0 pass. Zero, negative and NaN durations fail, and the
// callers then leave the duration out of the query instead of sending a bad one.
bool DurationUsable(double seconds) {
  return seconds >= kMinDurationSeconds && seconds <= kMaxDurationSeconds;
}

// Tells timed text from plain text for services whose replies carry no such flag. It looks only
// for the presence of both brackets, not for a time between them.
bool HasBrackets(std::string_view text) {
  return text.find('[') != std::string_view::npos && text.find(']') != std::string_view::npos;
}

// Folds ASCII letters of s only, so lowerPrefix must already be lower case; an upper-case letter
// in it would never match.
bool StartsWithNoCase(std::string_view s, std::string_view lowerPrefix) {
  if (s.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// A raw string value that is present, non-empty and not null.
bool RawValue(std::string_view json, std::string_view key, std::string& raw) {
  return LyricsJsonRawString(json, key, raw) && !raw.empty() && raw != "null";
}

// Standard Base64; white space skipped, "=" ends the data, any other stray byte fails.
bool DecodeBase64(std::string_view in, std::string& out) {
  out.clear();
  uint32_t buffer = 0;
  int bits = 0;
  // Each character adds 6 bits, and a byte goes out once 8 are waiting. "TW" gives 19 and 22, so
  // buffer is 0x4D6 with 12 bits; shifting right by 4 yields 0x4D, "M", and 4 bits wait for the
  // next character. Older bits that run off the top of buffer have already been written.
  for (const char c : in) {
    int v = -1;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    } else if (c == '=') {
      break;
    } else {
      return false;
    }
    buffer = (buffer << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Input that decodes to nothing counts as a failure, so a caller that gets true has text to use.
  return !out.empty();
}

// "https://host/" of a base address such as "https://host:port/path".
std::string HomePageOf(std::string_view base) {
  // Without "://" the host is taken from the start of the text. A port stays in the result, and
  // the result begins with https whatever scheme the base has.
  size_t start = base.find("://");
  start = start == std::string_view::npos ? 0 : start + 3;
  const size_t end = base.find('/', start);
  return "https://" +
         std::string(base.substr(start, end == std::string_view::npos ? end : end - start)) + "/";
}

// Timed lyrics win over plain ones in the same record. The raw JSON value still holds its escapes,
// so it is unescaped before use. False means the record gave no text, and synced should then be
// ignored.
bool ReadLyricsDatabaseRecord(std::string_view record, std::string& text, bool& synced) {
  text.clear();
  synced = false;
  std::string raw;
  if (RawValue(record, "syncedLyrics", raw)) {
    text = LyricsJsonUnescape(raw);
    synced = true;
  } else if (RawValue(record, "plainLyrics", raw)) {
    text = LyricsJsonUnescape(raw);
  }
  return !text.empty();
}

// Stricter than LyricsHttpGet, which accepts any 2xx status: here only 200 with a non-empty body
// counts.
bool Get200(const LyricsWeb& web, const std::string& url, std::string& body,
            const std::vector<std::string>* headers = nullptr) {
  int status = 0;
  return LyricsHttpGet(web, url, body, &status, headers) && status == kStatusOk && !body.empty();
}

// Database: one get with or without the artist and album.
bool LyricsDatabaseGet(const LyricsWeb& web, std::string_view artist, std::string_view title,
                       std::string_view album, double durationSeconds, bool withArtist,
                       bool withAlbum, std::string& text, bool& synced) {
  std::string url = web.urls.lyricsDatabase + "/api/get?track_name=" + PercentEscape(title, true);
  if (withArtist && !artist.empty()) url += "&artist_name=" + PercentEscape(artist, true);
  if (withAlbum && !album.empty()) url += "&album_name=" + PercentEscape(album, true);
  // Rounded to the nearest whole second: 215.6 + 0.5 is cut to 216.
  if (DurationUsable(durationSeconds)) {
    url += fmt::format("&duration={}", static_cast<int>(durationSeconds + 0.5));
  }
  std::string body;
  return Get200(web, url, body) && ReadLyricsDatabaseRecord(body, text, synced);
}

// Database: a search whose records replace text when they score higher.
bool LyricsDatabaseSearch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                          bool withArtist, LyricsPreference preference, std::string& text,
                          bool& synced) {
  std::string url =
      web.urls.lyricsDatabase + "/api/search?track_name=" + PercentEscape(title, true);
  if (withArtist && !artist.empty()) url += "&artist_name=" + PercentEscape(artist, true);
  // Text handed in by the caller sets the score to beat, so a search can improve an earlier answer
  // but not replace it with an equal or worse one. The result is therefore true whenever text was
  // filled on entry, even if the request fails.
  int best = text.empty() ? kLyricsScoreNone : ScoreLyricsText(text, synced, preference);
  std::string body;
  if (Get200(web, url, body)) {
    size_t pos = 0;
    std::string object;
    std::string candidate;
    bool candidateSynced = false;
    // pos is both the start of the scan and the place where the helper stores the next start,
    // which moves the loop through the reply record by record.
    for (int i = 0; i < kMaxDatabaseSearchRecords && LyricsJsonObjectAt(body, pos, object, &pos);
         ++i) {
      if (!ReadLyricsDatabaseRecord(object, candidate, candidateSynced)) continue;
      const int score = ScoreLyricsText(candidate, candidateSynced, preference);
      if (score > best) {
        best = score;
        // The moved-from candidate can be reused because ReadLyricsDatabaseRecord clears it first.
        text = std::move(candidate);
        synced = candidateSynced;
      }
    }
  }
  return !text.empty();
}

bool MusicSiteSongId(const LyricsWeb& web, std::string_view query,
                     const std::vector<std::string>& headers, int64_t& id) {
  if (query.empty()) return false;
  const std::string url = web.urls.lyricsMusicSite +
                          "/api/search/get/web?csrf_token=&type=1&offset=0&total=true&limit=8&s=" +
                          PercentEscape(query, true);
  std::string body;
  if (!Get200(web, url, body, &headers) || body.size() < kMinSongSearchBody) return false;
  // The id is looked for from the "songs" key onward, so an id earlier in the reply cannot be
  // taken for the song's. The caller's id is written only on success.
  const size_t songs = body.find("\"songs\"");
  if (songs == std::string::npos) return false;
  int64_t value = 0;
  if (!LyricsJsonId(std::string_view(body).substr(songs), value) || value <= 0) return false;
  id = value;
  return true;
}

bool MusicSiteLyricField(std::string_view body, std::string_view name, std::string& text) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  // The quotes make the search match the whole name, not a part of a longer one. The "lyric" value
  // is then read from that place on.
  quoted += '"';
  quoted += name;
  quoted += '"';
  const size_t at = body.find(quoted);
  if (at == std::string_view::npos) return false;
  std::string raw;
  if (!RawValue(body.substr(at), "lyric", raw)) return false;
  text = LyricsJsonUnescape(raw);
  // A lyric made only of line ends and spaces becomes empty here and counts as missing, which lets
  // MusicSiteFetch go on to its second field.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return !text.empty();
}

bool LyricsSearchCandidates(const LyricsWeb& web, std::string_view keyword, double durationSeconds,
                            std::string& body) {
  std::string url = web.urls.lyricsSearch +
                    "/search?ver=1&man=yes&client=pc&keyword=" + PercentEscape(keyword, true);
  if (DurationUsable(durationSeconds)) {
    // This service is sent milliseconds, unlike the database, which gets whole seconds: 215.6 s
    // becomes 215600.
    url += fmt::format("&duration={}", static_cast<int64_t>(durationSeconds * 1000 + 0.5));
  }
  return Get200(web, url, body);
}

}  // namespace

std::string PercentEscape(std::string_view utf8, bool spaceAsPlus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(utf8.size() * 3);
  for (const char ch : utf8) {
    // The unsigned value matters for bytes above 0x7F: a negative char would index kHex out of
    // range. The two UTF-8 bytes of "é" become "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

bool LyricsHttpGet(const LyricsWeb& web, const std::string& url, std::string& body, int* status,
                   const std::vector<std::string>* headers) {
  body.clear();
  // Status is set before any early return, so 0 tells the caller that no reply was received.
  if (status) *status = 0;
  if (!StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "http://")) return false;
  znet::HttpRequest request;
  request.url = url;
  request.userAgent = kUserAgent;
  request.resolveTimeoutMs = kResolveTimeoutMs;
  request.connectTimeoutMs = kConnectTimeoutMs;
  request.sendTimeoutMs = kSendTimeoutMs;
  request.receiveTimeoutMs = kReceiveTimeoutMs;
  request.maxBodyBytes = kMaxLyricsBodyBytes;
  // The client passes every status through, and the checks after the call decide which ones count.
  request.statusPolicy = znet::StatusPolicy::Any;
  request.totalTimeoutMs = kLyricsReplyDeadlineMs;
  if (headers) {
    for (const std::string& line : *headers) {
      // A user-agent line replaces the default agent instead of joining the header list; if
      // several are given, the last one wins.
      if (StartsWithNoCase(line, kUserAgentHeader)) {
        std::string_view value = std::string_view(line).substr(kUserAgentHeader.size());
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.userAgent = value;
      } else {
        request.headers.push_back(line);
      }
    }
  }
  if (web.transfers) {
    request.cancel = web.transfers->Begin();
    if (request.cancel->IsCancelled()) return false;  // the owner is gone: ask nothing more
  }
  znet::HttpResult result = znet::HttpClient::Instance().Get(request);
  if (web.transfers) web.transfers->End(request.cancel);
  if (status) *status = result.status;
  if (result.cancelled || result.status == kStatusTooManyRequests) return false;
  const bool success = result.status >= 200 && result.status <= 299;
  // A 404 gets past this check and leaves its body and status for the caller, though the function
  // still returns false. Other statuses outside 2xx leave body empty.
  if (!success && result.status != kStatusNotFound) return false;
  // A body past the cap fails even when the client handed it over.
  if (result.body.size() > kMaxLyricsBodyBytes) return false;
  if (success && !result.ok) return false;
  body = std::move(result.body);
  return success && !body.empty();
}

bool LyricsDatabaseFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                         std::string_view album, double durationSeconds,
                         LyricsPreference preference, std::string& text, bool& synced) {
  text.clear();
  synced = false;
  if (title.empty() || web.urls.lyricsDatabase.empty()) return false;
  // From the most exact query to the loosest: artist and album, artist alone, then title alone.
  // The first one with lyrics ends the loop.
  static constexpr std::pair<bool, bool> kGets[] = {{true, true}, {true, false}, {false, false}};
  bool got = false;
  for (const auto& [withArtist, withAlbum] : kGets) {
    if (LyricsDatabaseGet(web, artist, title, album, durationSeconds, withArtist, withAlbum, text,
                          synced)) {
      got = true;
      break;
    }
  }
  const bool chinese =
      preference == LyricsPreference::ZhHans || preference == LyricsPreference::ZhHant;
  if (got) {
    if (!chinese) return true;
    // For the two Chinese scripts a direct hit is final only if it is timed and in the right
    // script. Otherwise it stays in text as the score the searches must beat.
    if (synced && MatchesLyricsPreference(text, preference)) return true;
  } else {
    text.clear();
    synced = false;
  }
  // The search without the artist runs only while text is still empty, since LyricsDatabaseSearch
  // returns true as soon as it holds any text, an earlier hit included.
  for (const bool withArtist : {true, false}) {
    if (LyricsDatabaseSearch(web, artist, title, withArtist, preference, text, synced)) {
      return true;
    }
  }
  return !text.empty();
}

bool MusicSiteFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                    std::string& text, bool& synced) {
  text.clear();
  synced = false;
  if (title.empty() || web.urls.lyricsMusicSite.empty()) return false;
  const std::vector<std::string> headers = {"Referer: " + HomePageOf(web.urls.lyricsMusicSite),
                                            kBrowserUserAgent};
  const std::string query =
      artist.empty() ? std::string(title) : std::string(artist) + " " + std::string(title);
  int64_t id = 0;
  // Artist "A" and title "B" are searched as "A B", then as "B". With no artist the first query is
  // already the bare title, so it is not repeated.
  if (!MusicSiteSongId(web, query, headers, id) &&
      (artist.empty() || !MusicSiteSongId(web, title, headers, id))) {
    return false;
  }
  std::string body;
  if (!Get200(web,
              web.urls.lyricsMusicSite + fmt::format("/api/song/lyric?lv=1&kv=1&tv=-1&id={}", id),
              body, &headers)) {
    return false;
  }
  if (!MusicSiteLyricField(body, "lrc", text) && !MusicSiteLyricField(body, "tlyric", text)) {
    text.clear();
    return false;
  }
  synced = HasBrackets(text);
  return true;
}

bool LyricsSearchFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                       double durationSeconds, std::string& text, bool& synced) {
  text.clear();
  synced = false;
  if (title.empty() || web.urls.lyricsSearch.empty()) return false;
  const std::string keyword =
      artist.empty() ? std::string(title) : std::string(artist) + " - " + std::string(title);
  std::string body;
  if (!LyricsSearchCandidates(web, keyword, durationSeconds, body)) {
    // The second try drops both the artist and the duration; 0 is outside the usable range, so no
    // duration is sent.
    if (artist.empty() || !LyricsSearchCandidates(web, title, 0, body)) return false;
  }
  if (body.size() < kMinCandidateBody) return false;
  const size_t at = body.find("\"candidates\"");
  std::string candidate;
  if (at == std::string::npos || !LyricsJsonObjectAt(body, at, candidate)) return false;
  std::string id;
  // The id may come as a JSON string or as a number, so the numeric reader is tried when the
  // string form gives nothing.
  if (!LyricsJsonRawString(candidate, "id", id) || id == "null") id.clear();
  if (id.empty()) {
    int64_t number = 0;
    if (LyricsJsonId(candidate, number) && number > 0) id = std::to_string(number);
  }
  std::string accessKey;
  if (!RawValue(candidate, "accesskey", accessKey) || id.empty()) return false;
  const std::string url =
      web.urls.lyricsSearch +
      "/download?ver=1&client=pc&fmt=lrc&charset=utf8&id=" + PercentEscape(id, true) +
      "&accesskey=" + PercentEscape(accessKey, true);
  std::string raw;
  if (!Get200(web, url, body) || !RawValue(body, "content", raw)) return false;
  // Unescaping comes first because JSON may write "/" as "\/", and the backslash would make the
  // decoder fail.
  if (!DecodeBase64(LyricsJsonUnescape(raw), text)) {
    text.clear();
    return false;
  }
  synced = HasBrackets(text);
  return true;
}

bool FreeLyricsApiFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                        std::string& text, bool& synced) {
  text.clear();
  synced = false;
  if (artist.empty() || title.empty() || web.urls.lyricsFreeApi.empty()) return false;
  // The names are path segments here, where "+" would mean a plus sign, so spaces become "%20". A
  // "/" in a name becomes "%2F" and does not split the path.
  const std::string url = web.urls.lyricsFreeApi + "/v1/" + PercentEscape(artist, false) + "/" +
                          PercentEscape(title, false);
  std::string body;
  std::string raw;
  if (!Get200(web, url, body) || !RawValue(body, "lyrics", raw)) return false;
  // synced stays false, so lyrics from this service are scored as plain text and cannot end the
  // search early by themselves.
  text = LyricsJsonUnescape(raw);
  return !text.empty();
}

bool FetchOnlineLyrics(const LyricsWeb& web, std::string_view artist, std::string_view title,
                       std::string_view album, double durationSeconds, LyricsPreference preference,
                       std::string& text, bool& synced) {
  text.clear();
  synced = false;
  if (title.empty()) return false;
  std::string best;
  int bestScore = kLyricsScoreNone;
  bool bestSynced = false;
  for (const Service service : OrderFor(preference)) {
    // Stops before the next service is asked; an answer already found is still returned.
    if (web.transfers && web.transfers->Cancelled()) break;
    std::string found;
    bool foundSynced = false;
    bool ok = false;
    switch (service) {
      case kDatabase:
        ok = LyricsDatabaseFetch(web, artist, title, album, durationSeconds, preference, found,
                                 foundSynced);
        break;
      case kMusicSite:
        ok = MusicSiteFetch(web, artist, title, found, foundSynced);
        break;
      case kLyricsSearch:
        ok = LyricsSearchFetch(web, artist, title, durationSeconds, found, foundSynced);
        break;
      case kFreeApi:
        ok = FreeLyricsApiFetch(web, artist, title, found, foundSynced);
        break;
    }
    if (ok && !found.empty()) {
      const int score = ScoreLyricsText(found, foundSynced, preference);
      if (score > bestScore) {
        bestScore = score;
        best = std::move(found);
        bestSynced = foundSynced;
      }
    }
    // Only a timed answer in the preferred script ends the search early.
    if (!best.empty() && bestSynced && MatchesLyricsPreference(best, preference)) break;
  }
  if (best.empty()) return false;
  text = std::move(best);
  synced = bestSynced;
  return true;
}
