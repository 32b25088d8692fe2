/*
 * These tests run the online lyrics fetchers, and the escaping and JSON helpers under them,
 * against an HTTP fake. A test constructs the fake, registers replies under complete URLs and then
 * calls a fetcher, which is never handed the fake. The assertions cover the returned text and its
 * synced flag, and often the recorded requests too, because the order in which services are asked
 * and the point where the search stops are part of the behaviour. Served URLs must match what the
 * fetchers build down to parameter order and escaping.
 */
#include "services/LyricsSources.h"

#include <gtest/gtest.h>

#include <string>

#include "LyricsFakeHttp.h"
#include "services/LyricsJson.h"

namespace {

using lyricstest::FakeHttp;
using lyricstest::JsonText;
using lyricstest::kUrls;
using lyricstest::Reply;

// Characters such as 们 and 这 differ from their traditional forms 們 and 這, so the text itself shows
// which variant it is.
const std::string kSimplifiedLrc = "[00:01.00]我们的爱\n[00:05.00]这是说\n[00:09.00]为什么";
const std::string kEnglishLrc = "[00:01.00]Hello there\n[00:05.00]General\n[00:09.00]Kenobi";
// Without time tags, this is the case that must come back with synced false.
const std::string kPlain = "Hello there\nGeneral Kenobi";

LyricsWeb Web() {
  LyricsWeb web;
  web.urls = kUrls;
  return web;
}

// The query is form-escaped, so "A T" ends the URL as s=A+T.
std::string MusicSearchUrl(const std::string& query) {
  return kUrls.lyricsMusicSite +
         "/api/search/get/web?csrf_token=&type=1&offset=0&total=true&limit=8&s=" +
         PercentEscape(query, true);
}
std::string MusicLyricUrl(int id) {
  return kUrls.lyricsMusicSite + "/api/song/lyric?lv=1&kv=1&tv=-1&id=" + std::to_string(id);
}
// A lookup takes two requests: the search yields a song id, and the lyric is fetched by that id.
// The 77 in the search reply and in the lyric URL must therefore agree.
void ServeMusicSite(FakeHttp& http, const std::string& query, const std::string& lyricBody) {
  http.Serve(MusicSearchUrl(query), {200, R"({"result":{"songs":[{"name":"x","id":77}]}})"});
  http.Serve(MusicLyricUrl(77), {200, lyricBody});
}
// An empty artist or a duration of 0 leaves its parameter out altogether: ("T", "A", 0) gives
// /api/get?track_name=T&artist_name=A.
std::string DatabaseGetUrl(const std::string& title, const std::string& artist, int duration) {
  std::string url = kUrls.lyricsDatabase + "/api/get?track_name=" + PercentEscape(title, true);
  if (!artist.empty()) url += "&artist_name=" + PercentEscape(artist, true);
  if (duration > 0) url += "&duration=" + std::to_string(duration);
  return url;
}

bool HostAsked(const std::vector<std::string>& urls, const std::string& base) {
  for (const auto& u : urls) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (u.rfind(base, 0) == 0) return true;
  }
  return false;
}

TEST(LyricsSources, SimplifiedPreferenceStopsAtTheMusicSite) {
  FakeHttp http;
  // The raw string after the LRC adds a JSON-escaped line feed and a blank, so the decoded lyric
  // is longer than kSimplifiedLrc until its end is trimmed.
  ServeMusicSite(http, "A T",
                 R"({"lrc":{"version":1,"lyric":")" + JsonText(kSimplifiedLrc) + R"(\n "}})");
  std::string text;
  bool synced = false;
  ASSERT_TRUE(FetchOnlineLyrics(Web(), "A", "T", "", 200, LyricsPreference::ZhHans, text, synced));
  EXPECT_TRUE(synced);
  EXPECT_EQ(text, kSimplifiedLrc);  // line ends and blanks at the end removed
  for (const auto& url : http.Urls()) EXPECT_EQ(url.rfind(kUrls.lyricsMusicSite, 0), 0u) << url;
  // The music site sees a browser's user agent and its own home page as referrer.
  const auto requests = http.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].userAgent.find("Chrome/120"), std::string::npos);
  ASSERT_EQ(requests[0].headers.size(), 1u);
  EXPECT_EQ(requests[0].headers[0], "Referer: https://music.test/");
}

TEST(LyricsSources, UntimedAnswerDoesNotStopTheSearchAndATimedOneWins) {
  FakeHttp http;
  // The database has only plain lyrics; the free API too; the music site has timed ones.
  const std::string record =
      R"({"id":1,"syncedLyrics":null,"plainLyrics":")" + JsonText(kPlain) + R"("})";
  http.Serve(DatabaseGetUrl("T", "A", 200), {200, record});
  http.Serve(kUrls.lyricsFreeApi + "/v1/A/T", {200, R"({"lyrics":"la la\nla la la"})"});
  ServeMusicSite(http, "A T", R"({"lrc":{"lyric":")" + JsonText(kEnglishLrc) + R"("}})");
  std::string text;
  bool synced = false;
  ASSERT_TRUE(FetchOnlineLyrics(Web(), "A", "T", "", 200, LyricsPreference::Default, text, synced));
  EXPECT_TRUE(synced);
  EXPECT_EQ(text, kEnglishLrc);
  const auto urls = http.Urls();
  ASSERT_FALSE(urls.empty());
  EXPECT_EQ(urls.front(), DatabaseGetUrl("T", "A", 200));
  EXPECT_TRUE(HostAsked(urls, kUrls.lyricsFreeApi));
  EXPECT_FALSE(HostAsked(urls, kUrls.lyricsSearch));  // the timed answer ended the search

  // Alone, the database's plain lyrics come back untimed.
  std::string plain;
  // synced is still true from the search above, so the check below also proves that the fetcher
  // writes false.
  ASSERT_TRUE(
      LyricsDatabaseFetch(Web(), "A", "T", "", 200, LyricsPreference::Default, plain, synced));
  EXPECT_FALSE(synced);
  EXPECT_EQ(plain, kPlain);
}

TEST(LyricsSources, DatabaseFallsBackToItsSearchForTheWantedVariant) {
  FakeHttp http;
  const std::string traditional = "[00:01.00]們這說\n[00:05.00]們這說\n[00:09.00]們這說";
  http.Serve(DatabaseGetUrl("T", "A", 0),
             {200, R"({"syncedLyrics":")" + JsonText(traditional) + R"("})"});
  // The first search result repeats the traditional text, so merely taking the first hit would
  // fail; the second has to be chosen for its variant.
  http.Serve(kUrls.lyricsDatabase + "/api/search?track_name=T&artist_name=A",
             {200, R"([{"syncedLyrics":")" + JsonText(traditional) + R"("},)" +
                       R"({"syncedLyrics":")" + JsonText(kSimplifiedLrc) + R"("}])"});
  std::string text;
  bool synced = false;
  ASSERT_TRUE(LyricsDatabaseFetch(Web(), "A", "T", "", 0, LyricsPreference::ZhHans, text, synced));
  EXPECT_EQ(text, kSimplifiedLrc);
}

TEST(LyricsSources, MusicSiteTakesTheTranslationWithoutLrc) {
  FakeHttp http;
  // With lrc null, the text can only come from tlyric. The empty artist reduces the search query
  // to the title.
  ServeMusicSite(http, "T", R"({"lrc":{"lyric":null},"tlyric":{"lyric":"[00:01.00]x"}})");
  std::string text;
  bool synced = false;
  ASSERT_TRUE(MusicSiteFetch(Web(), "", "T", text, synced));
  EXPECT_EQ(text, "[00:01.00]x");
  EXPECT_TRUE(synced);
}

TEST(LyricsSources, LyricsSearchDecodesBase64AndRetriesWithTheTitle) {
  FakeHttp http;
  // The keyword with the artist finds nothing; the title alone (without duration) does.
  http.Serve(kUrls.lyricsSearch + "/search?ver=1&man=yes&client=pc&keyword=T",
             {200, R"({"candidates":[{"id":123,"accesskey":"K y"}]})"});
  // The access key "K y" has to be escaped again for the URL, and the line break inside the base64
  // content has to be skipped.
  http.Serve(
      kUrls.lyricsSearch + "/download?ver=1&client=pc&fmt=lrc&charset=utf8&id=123&accesskey=K+y",
      {200, R"({"content":"WzAwOjAxLjAwXWhp\r\nIQ=="})"});  // "[00:01.00]hi!"
  std::string text;
  bool synced = false;
  ASSERT_TRUE(LyricsSearchFetch(Web(), "A", "T", 100, text, synced));
  EXPECT_EQ(text, "[00:01.00]hi!");
  EXPECT_TRUE(synced);
  const auto urls = http.Urls();
  ASSERT_GE(urls.size(), 1u);
  // The first attempt joins artist and title as "A - T" and sends the duration in milliseconds:
  // 100 becomes 100000.
  EXPECT_EQ(urls[0],
            kUrls.lyricsSearch + "/search?ver=1&man=yes&client=pc&keyword=A+-+T&duration=100000");

  // Serving the same URL again replaces its reply. The asterisk is outside the base64 alphabet,
  // and the fetch must then fail rather than return the part before it.
  http.Serve(
      kUrls.lyricsSearch + "/download?ver=1&client=pc&fmt=lrc&charset=utf8&id=123&accesskey=K+y",
      {200, R"({"content":"WzAw*"})"});
  EXPECT_FALSE(LyricsSearchFetch(Web(), "A", "T", 100, text, synced));
}

TEST(LyricsSources, FreeApiEscapesSpacesAsPercent) {
  FakeHttp http;
  // These names are path segments, where a plus would not mean a space and a bare slash in the
  // title would begin another segment.
  http.Serve(kUrls.lyricsFreeApi + "/v1/A%20B/T%2FU", {200, R"({"lyrics":"one\ntwo"})"});
  std::string text;
  // Starts as true so that the check for false proves the fetcher sets it.
  bool synced = true;
  ASSERT_TRUE(FreeLyricsApiFetch(Web(), "A B", "T/U", text, synced));
  EXPECT_EQ(text, "one\ntwo");
  EXPECT_FALSE(synced);
}

TEST(LyricsSources, PercentEscapeAndUnescape) {
  EXPECT_EQ(PercentEscape("a b/c", true), "a+b%2Fc");
  EXPECT_EQ(PercentEscape("a b/c", false), "a%20b%2Fc");
  // Each UTF-8 byte is escaped on its own, so one character gives three escapes.
  EXPECT_EQ(PercentEscape("\xE4\xB8\xAD", true), "%E4%B8%AD");
  EXPECT_EQ(PercentEscape("-._~Az9", true), "-._~Az9");

  struct Case {
    const char* raw;
    std::string text;
  };
  // The first case joins a surrogate pair: 0x10000 + (0x3C << 10) + 0x3B5 = U+1F3B5, four bytes in
  // UTF-8. An unknown or malformed escape loses only its backslash, while a backslash at the very
  // end stays.
  const Case kCases[] = {
      {R"(\ud83c\udfb5)", "\xF0\x9F\x8E\xB5"},
      {R"(a\"b\/c\\d\ne\rf\tg)", "a\"b/c\\d\ne\rf\tg"},
      {R"(\u4e2d)", "\xE4\xB8\xAD"},
      {R"(\uzz)", "uzz"},
      {R"(\ud83c)", "\xEF\xBF\xBD"},  // a lone surrogate has no UTF-8 form
      {R"(\q)", "q"},
      {"end\\", "end\\"},
  };
  for (const Case& c : kCases) EXPECT_EQ(LyricsJsonUnescape(c.raw), c.text) << c.raw;
}

TEST(LyricsSources, JsonReadersTakeTheFirstOccurrence) {
  std::string raw;
  // The value is returned still escaped, and an escaped quote does not end it.
  EXPECT_TRUE(LyricsJsonRawString(R"({"k" : "a\"b", "k":"c"})", "k", raw));
  EXPECT_EQ(raw, R"(a\"b)");
  // JSON null counts as found and gives the text "null", whereas a number is refused.
  EXPECT_TRUE(LyricsJsonRawString(R"({"k":null})", "k", raw));
  EXPECT_EQ(raw, "null");
  EXPECT_FALSE(LyricsJsonRawString(R"({"k":5})", "k", raw));
  int64_t id = 0;
  EXPECT_TRUE(LyricsJsonId(R"({"id":"-42"})", id));
  EXPECT_EQ(id, -42);
  EXPECT_FALSE(LyricsJsonId(R"({"id":x})", id));
  std::string object;
  size_t next = 0;
  // The object ends at its matching brace, not at the first closing one, and next lets the
  // following call continue with the second object.
  EXPECT_TRUE(LyricsJsonObjectAt(R"([{"a":{"b":1}},{"c":2}])", 0, object, &next));
  EXPECT_EQ(object, R"({"a":{"b":1}})");
  EXPECT_TRUE(LyricsJsonObjectAt(R"([{"a":{"b":1}},{"c":2}])", next, object));
  EXPECT_EQ(object, R"({"c":2})");
  EXPECT_FALSE(LyricsJsonObjectAt(R"([{"a":1)", 0, object));
}

TEST(LyricsSources, GetCapsTheBodyAndEndsOnTooManyRequests) {
  FakeHttp http;
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    // Expected length of the body after the call, also when the call fails.
    size_t bodySize;
  };
  // The limit is inclusive: exactly kMaxLyricsBodyBytes passes, one byte more fails with an empty
  // body. Among the failures here, only 404 leaves its body with the caller.
  const Case kCases[] = {
      {"2 MiB", {200, std::string(kMaxLyricsBodyBytes, 'a')}, true, kMaxLyricsBodyBytes},
      {"2 MiB + 1", {200, std::string(kMaxLyricsBodyBytes + 1, 'a')}, false, 0},
      {"429", {429, "slow down"}, false, 0},
      {"404 body handed back", {404, "gone"}, false, 4},
      {"500", {500, "oops"}, false, 0},
      {"empty", {200, ""}, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    http.Serve("https://x.test/a", c.reply);
    // Old content shows that a failed call clears the body instead of leaving it untouched.
    std::string body = "stale";
    int status = -1;
    EXPECT_EQ(LyricsHttpGet(Web(), "https://x.test/a", body, &status), c.ok);
    EXPECT_EQ(status, c.reply.status);
    EXPECT_EQ(body.size(), c.bodySize);
  }
  const auto requests = http.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].maxBodyBytes, kMaxLyricsBodyBytes);
  EXPECT_EQ(requests[0].userAgent, "Mozilla/5.0 (compatible; zlvPlayer/1.0)");
  EXPECT_EQ(requests[0].receiveTimeoutMs, 15000);
  // Only web addresses are fetched.
  std::string body;
  EXPECT_FALSE(LyricsHttpGet(Web(), "file:///etc/passwd", body, nullptr));
}

TEST(LyricsSources, TooManyRequestsEndsThatServiceOnly) {
  FakeHttp http;
  http.Serve(MusicSearchUrl("A T"), {429, ""});
  http.Serve(MusicSearchUrl("T"), {429, ""});
  // The id is a quoted string here and a bare number in the earlier test; both forms must work.
  // Duration 0 drops that parameter from the URL.
  http.Serve(kUrls.lyricsSearch + "/search?ver=1&man=yes&client=pc&keyword=A+-+T",
             {200, R"({"candidates":[{"id":"9","accesskey":"k"}]})"});
  http.Serve(kUrls.lyricsSearch + "/download?ver=1&client=pc&fmt=lrc&charset=utf8&id=9&accesskey=k",
             {200, R"({"content":")" + std::string("WzAwOjAxLjAwXeaIkeS7rA==") + R"("})"});
  std::string text;
  bool synced = false;
  ASSERT_TRUE(FetchOnlineLyrics(Web(), "A", "T", "", 0, LyricsPreference::ZhHans, text, synced));
  EXPECT_EQ(text, "[00:01.00]\xE6\x88\x91\xE4\xBB\xAC");
  size_t musicSearches = 0;
  // The comparison is evaluated first and adds 0 or 1 for each URL.
  for (const auto& u : http.Urls()) musicSearches += u == MusicSearchUrl("A T");
  EXPECT_EQ(musicSearches, 1u);  // no retry of a refused request
}

}  // namespace
