/*
 * Looks a title and artist up with two web searches and merges the answers into one list of
 * distinct candidates. Request trims the texts, makes its generation current and hands Run to the
 * pool; Run asks the recording service, then the store while the list has room. Both reply parsers
 * feed AddTagLookupResult with the same seen set, so duplicates across services are dropped. The
 * outcome is parked in the shared state under the mutex before the message is posted, and
 * TakeResults moves it out by generation. A task compares its own number with the atomic
 * generation to learn that it was superseded.
 */
#include "services/TagLookup.h"

#include <cstdlib>
#include <cwctype>

#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "platform/sys/Clock.h"
#include "services/CdMetadata.h"
#include "services/CoverDownload.h"
#include "services/MusicStoreSearch.h"
#include "services/ServiceJson.h"

namespace {

constexpr char kTaskName[] = "TagLookupService::Request";
constexpr char kRecordingPath[] = "/ws/2/recording/?query=";
// Asks for at most 8 recordings; with kMaxTagLookupResults at 12, four places are then left for
// store songs.
constexpr char kRecordingQuery[] = "&fmt=json&limit=8";
constexpr char16_t kSourceMusicBrainz[] = u"MusicBrainz";
constexpr char16_t kSourceStore[] = u"iTunes";
constexpr std::string_view kLuceneSpecials = "!&()*+-/:?[]^{|}~\"\\";
constexpr size_t kYearDigits = 4;

bool IsWideSpace(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

// For a text of white space alone b runs up to e, and substr gives an empty string.
void Trim(std::u16string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsWideSpace(s[b])) ++b;
  while (e > b && IsWideSpace(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

// Folds one UTF-16 unit at a time by the C locale, so the length stays the same and a surrogate
// pair is not treated as one character.
std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  return out;
}

// A missing key, null and a value that is no string all become empty text, the same as "".
std::u16string WideString(std::string_view object, const char* key) {
  std::string value;
  return ServiceJson::GetString(object, key, value) ? Utf8ToWide(value) : std::u16string();
}

// The first object of an array value, or empty.
std::string FirstObject(std::string_view object, const char* key) {
  std::vector<std::string> objects;
  // GetObjectArray is true only with at least one object, so front() has an element to return.
  return ServiceJson::GetObjectArray(object, key, objects) ? objects.front() : std::string();
}

// Takes the number bare or quoted: 7 and "7" both give 7. A missing key, null or a value below 1
// gives 0, the field's default.
int32_t TrackNumber(std::string_view song) {
  size_t pos = 0;
  // The text may end right after the colon, so pos is checked before song[pos] is read.
  if (!ServiceJson::FindKey(song, "trackNumber", pos) || pos >= song.size()) return 0;
  long value = 0;
  if (song[pos] == '"') {
    std::string text;
    if (ServiceJson::GetString(song, "trackNumber", text) && !text.empty()) {
      value = std::atoi(text.c_str());
    }
  } else {
    // strtol needs a terminated string, hence the copy of up to 16 bytes; it stops at the first
    // character that is no digit, so 7,"trackCount" gives 7.
    const std::string rest(song.substr(pos, 16));
    value = std::strtol(rest.c_str(), nullptr, 10);
  }
  return value < 1 ? 0 : static_cast<int32_t>(value);
}

// The GET of both searches: the metadata services' user agent and JSON header, 2 MiB at most,
// ended at the lookup's deadline (on the process clock, in ms); nothing is sent once it passed.
bool TagLookupHttpGet(const std::string& url, std::string_view contactUrl, int64_t deadlineMs,
                      std::string& body) {
  const int64_t leftMs = deadlineMs - zsys::Clock::Instance().NowMs();
  if (leftMs <= 0) return false;
  int status = 0;
  return CdMetaHttpGet(url, contactUrl, body, status, nullptr, leftMs);
}

}  // namespace

// Each separator belongs to its optional part, so a missing part leaves no stray punctuation:
// artist Band, title Song and year 1999 without an album or source give "Band — Song (1999)".
std::u16string FormatTagLookupRow(const TagLookupResult& r) {
  std::u16string row;
  if (!r.artist.empty()) row += r.artist + u" \u2014 ";
  row += r.title;
  if (!r.album.empty()) row += u" \u00B7 " + r.album;
  if (!r.year.empty()) row += u" (" + r.year + u")";
  if (!r.source.empty()) row += u"  [" + r.source + u"]";
  return row;
}

std::string UrlEncodeQuery(std::string_view utf8) { return PercentEncodeTerm(utf8); }

// Must run before UrlEncodeQuery, which then encodes the added backslashes too. The specials are
// ASCII, so no multi-byte UTF-8 character is split; AC/DC becomes AC\/DC.
std::string EscapeLuceneQuery(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (const char c : utf8) {
    if (kLuceneSpecials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::u16string YearFromDate(std::string_view date) {
  if (date.size() < kYearDigits) return {};
  for (size_t i = 0; i < kYearDigits; ++i) {
    if (date[i] < '0' || date[i] > '9') return {};
  }
  return Utf8ToWide(date.substr(0, kYearDigits));
}

// The key leaves out year, genre, track number and source, so the first arrival wins: a store song
// equal to a recording is dropped together with its genre and track number.
void AddTagLookupResult(std::vector<TagLookupResult>& results, std::set<std::u16string>& seen,
                        TagLookupResult c) {
  Trim(c.title);
  Trim(c.artist);
  Trim(c.album);
  Trim(c.year);
  Trim(c.genre);
  if (c.title.empty()) return;
  const std::u16string key = Lower(c.title) + u"|" + Lower(c.artist) + u"|" + Lower(c.album);
  if (!seen.insert(key).second) return;
  results.push_back(std::move(c));
}

// Artist comes from the first credit, album and year from the first release. Without releases the
// release text is empty, and album and year stay empty.
void ParseMusicBrainzRecordings(std::string_view reply, std::vector<TagLookupResult>& results,
                                std::set<std::u16string>& seen) {
  std::vector<std::string> recordings;
  if (!ServiceJson::GetObjectArray(reply, "recordings", recordings)) return;
  for (const std::string& recording : recordings) {
    if (results.size() >= kMaxTagLookupResults) break;
    std::string title;
    if (!ServiceJson::GetString(recording, "title", title)) continue;
    TagLookupResult c;
    c.title = Utf8ToWide(title);
    c.artist = WideString(FirstObject(recording, "artist-credit"), "name");
    const std::string release = FirstObject(recording, "releases");
    c.album = WideString(release, "title");
    std::string date;
    if (ServiceJson::GetString(release, "date", date)) c.year = YearFromDate(date);
    c.source = kSourceMusicBrainz;
    AddTagLookupResult(results, seen, std::move(c));
  }
}

void ParseMusicStoreSongs(std::string_view reply, std::vector<TagLookupResult>& results,
                          std::set<std::u16string>& seen) {
  std::vector<std::string> songs;
  if (!ServiceJson::GetObjectArray(reply, "results", songs)) return;
  for (const std::string& song : songs) {
    // The list may already hold recordings, and they count towards the cap: after 8 of them at
    // most 4 songs are added.
    if (results.size() >= kMaxTagLookupResults) break;
    std::string title;
    if (!ServiceJson::GetString(song, "trackName", title)) continue;
    TagLookupResult c;
    c.title = Utf8ToWide(title);
    c.artist = WideString(song, "artistName");
    c.album = WideString(song, "collectionName");
    std::string date;
    if (ServiceJson::GetString(song, "releaseDate", date)) c.year = YearFromDate(date);
    c.genre = WideString(song, "primaryGenreName");
    c.trackNumber = TrackNumber(song);
    c.source = kSourceStore;
    AddTagLookupResult(results, seen, std::move(c));
  }
}

// Owned jointly by the service and its queued tasks. config is filled in the constructor, before a
// task exists, and read afterwards without the lock.
struct TagLookupService::Shared {
  TagLookupConfig config;
  std::atomic<int32_t> inFlight{0};
  std::atomic<uint64_t> generation{0};
  std::mutex mutex;  // guards results, ready, resultGeneration
  std::vector<TagLookupResult> results;
  bool ready = false;
  // 0 stands for nothing parked; a take for generation 0 then matches but still returns false,
  // because ready is false.
  uint64_t resultGeneration = 0;

  bool Current(uint64_t g) const { return generation.load() == g; }
  void Run(const MessageTargetRef& window, uint32_t message, uint64_t g,
           const std::u16string& title, const std::u16string& artist);
};

// Runs on a pool thread. The generation is checked between the steps, so a cancel takes effect
// once the request under way has returned.
void TagLookupService::Shared::Run(const MessageTargetRef& window, uint32_t message, uint64_t g,
                                   const std::u16string& title, const std::u16string& artist) {
  std::vector<TagLookupResult> found;
  std::set<std::u16string> seen;
  const std::string title8 = WideToUtf8(title);
  const std::string artist8 = WideToUtf8(artist);
  // One deadline for the whole lookup: a slow first service leaves the second only the rest.
  const int64_t deadlineMs = zsys::Clock::Instance().NowMs() + kTagLookupDeadlineMs;
  if (Current(g) && !config.musicBrainzBase.empty()) {
    // Title Hi! with artist AC/DC gives recording:"Hi\!" AND artist:"AC\/DC"; the whole query is
    // percent-encoded afterwards.
    std::string query = "recording:\"" + EscapeLuceneQuery(title8) + "\"";
    if (!artist8.empty()) query += " AND artist:\"" + EscapeLuceneQuery(artist8) + "\"";
    std::string body;
    const std::string url =
        config.musicBrainzBase + kRecordingPath + UrlEncodeQuery(query) + kRecordingQuery;
    if (TagLookupHttpGet(url, config.contactUrl, deadlineMs, body))
      ParseMusicBrainzRecordings(body, found, seen);
  }
  if (Current(g) && found.size() < kMaxTagLookupResults && !config.musicStoreBase.empty()) {
    // The store gets plain words, artist first, without the Lucene quoting and escapes.
    const std::string term = artist8.empty() ? title8 : artist8 + " " + title8;
    std::string body;
    if (TagLookupHttpGet(MusicStoreSongSearchUrl(config.musicStoreBase, UrlEncodeQuery(term)),
                         config.contactUrl, deadlineMs, body)) {
      ParseMusicStoreSongs(body, found, seen);
    }
  }
  if (!Current(g)) return;
  {
    // An empty list is published as well: when both searches fail, the window is still told and
    // TakeResults returns true with no candidates.
    std::lock_guard<std::mutex> lock(mutex);
    results = std::move(found);
    ready = true;
    resultGeneration = g;
  }
  // Posted after the results are in place and the lock is released, as the receiver may call
  // TakeResults at once.
  PostToWindow(window, message, g, 0);
}

TagLookupService::TagLookupService(TagLookupConfig config, ThreadPool* pool)
    : shared_(std::make_shared<Shared>()), pool_(pool ? pool : &ThreadPool::Instance()) {
  shared_->config = std::move(config);
}

// Neither waits nor cancels: a running task keeps the shared state alive through its own
// reference.
TagLookupService::~TagLookupService() = default;

void TagLookupService::Request(MessageTargetRef window, uint32_t message, uint64_t generation,
                               std::u16string title, std::u16string artist) {
  Trim(title);
  Trim(artist);
  // Stored before the early return, so a request with an empty title also silences the search
  // before it. The number is set outright, so callers must not reuse one: after Cancel, passing
  // the old number would make the old search current again.
  shared_->generation.store(generation);
  if (window.expired() || title.empty()) return;
  // Raised before Submit, because the task may finish before Submit returns.
  shared_->inFlight.fetch_add(1);
  std::shared_ptr<Shared> shared = shared_;
  auto done = [shared] { shared->inFlight.fetch_sub(1); };
  const bool queued = pool_->Submit(
      kTaskName,
      [shared, window = std::move(window), message, generation, title = std::move(title),
       artist = std::move(artist), done] {
        shared->Run(window, message, generation, title, artist);
        done();
      },
      done);
  if (!queued) shared_->inFlight.fetch_sub(1);
}

// Works once per delivery: the list is moved out and the state reset, so a second call returns
// false. Another generation's list stays parked, though out is cleared in either case.
bool TagLookupService::TakeResults(uint64_t generation, std::vector<TagLookupResult>& out) {
  out.clear();
  std::lock_guard<std::mutex> lock(shared_->mutex);
  if (shared_->resultGeneration != generation) return false;
  out = std::move(shared_->results);
  const bool ready = shared_->ready;
  shared_->results.clear();
  shared_->ready = false;
  shared_->resultGeneration = 0;
  return ready;
}

void TagLookupService::Cancel() {
  shared_->generation.fetch_add(1);
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->results.clear();
  shared_->ready = false;
  shared_->resultGeneration = 0;
}

int32_t TagLookupService::InFlight() const { return shared_->inFlight.load(); }
