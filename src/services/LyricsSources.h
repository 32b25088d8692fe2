#pragma once
// The four online lyrics sources and how one (artist, title) candidate is asked of them: an open
// lyrics database, a music site, a lyrics search service and a free lyrics API, in an order chosen
// by the script preference; every answer is scored and the search stops early on a timed answer in
// the preferred script. Runs on the lookup's pool thread; reaches the web through the process's
// HTTP client.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Settings.h"
#include "platform/net/CancelToken.h"
#include "services/LyricsScript.h"

// Base addresses of the four services ("https://host", no trailing '/'): the "webServices" settings
// "lyricsDatabase", "lyricsMusicSite", "lyricsSearch" and "lyricsFreeApi". An empty address turns
// that service off.
struct LyricsSourceUrls {
  std::string lyricsDatabase;
  std::string lyricsMusicSite;
  std::string lyricsSearch;
  std::string lyricsFreeApi;
};

// The lyrics addresses of the settings' web services.
inline LyricsSourceUrls LyricsSourceUrlsOf(const WebServiceUrls& web) {
  return {web.lyricsDatabase, web.lyricsMusicSite, web.lyricsSearch, web.lyricsFreeApi};
}

// What the sources need to reach the web.
struct LyricsWeb {
  LyricsSourceUrls urls;
  // The owner's transfers (may be null: transfers are then not cancellable by an owner).
  znet::TransferGroupPtr transfers;
};

// Largest reply body of a lyrics service (2 MiB).
inline constexpr size_t kMaxLyricsBodyBytes = 2097152;
// The longest one reply may take as a whole, however its bytes come.
inline constexpr int64_t kLyricsReplyDeadlineMs = 30000;

// Asks the services in preference order; true with the best non-empty text and whether it is timed.
bool FetchOnlineLyrics(const LyricsWeb& web, std::string_view artist, std::string_view title,
                       std::string_view album, double durationSeconds, LyricsPreference preference,
                       std::string& text, bool& synced);

// One GET: true for status 200-299 with a non-empty body of at most 2 MiB within
// kLyricsReplyDeadlineMs. status (may be null)
// receives the status, also for failures; a 404 body is still handed back. headers are extra header
// lines; a "User-Agent:" line among them replaces the default user agent.
bool LyricsHttpGet(const LyricsWeb& web, const std::string& url, std::string& body, int* status,
                   const std::vector<std::string>* headers = nullptr);

// Every byte but A-Z, a-z, 0-9, '-', '.', '_' and '~' as "%XX"; a space as "+" or "%20".
std::string PercentEscape(std::string_view utf8, bool spaceAsPlus);

bool LyricsDatabaseFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                         std::string_view album, double durationSeconds,
                         LyricsPreference preference, std::string& text, bool& synced);
bool MusicSiteFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                    std::string& text, bool& synced);
bool LyricsSearchFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                       double durationSeconds, std::string& text, bool& synced);
bool FreeLyricsApiFetch(const LyricsWeb& web, std::string_view artist, std::string_view title,
                        std::string& text, bool& synced);
