#pragma once
// The online tag lookup of the tag editor: a MusicBrainz recording search and a music-store song
// search on a pool task, merged into at most 12 distinct candidates and announced to the editor's
// window within kTagLookupDeadlineMs (the store's search gets what the first one left). Tasks share
// the service's state, so the editor may go away while one still runs; a newer generation or Cancel
// makes a running search deliver nothing.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AppMessages.h"

class ThreadPool;

// wParam: the generation of the request whose candidates are ready; lParam 0.
// (WM_APP_TAG_LOOKUP_DONE, from the message catalogue)

inline constexpr size_t kMaxTagLookupResults = 12;
// The longest a whole lookup (both searches together) may take, however slowly the services send.
inline constexpr int64_t kTagLookupDeadlineMs = 30000;

struct TagLookupResult {
  std::u16string title;
  std::u16string artist;
  std::u16string album;
  std::u16string year;
  std::u16string genre;
  int32_t trackNumber = 0;
  std::u16string source;  // "MusicBrainz" or "iTunes"
};

// "artist — title · album (year)  [source]", each part only when present.
std::u16string FormatTagLookupRow(const TagLookupResult& result);
// Unreserved bytes stay, a space becomes "+", every other byte "%XX".
std::string UrlEncodeQuery(std::string_view utf8);
// A backslash before each Lucene operator character, the double quote and the backslash.
std::string EscapeLuceneQuery(std::string_view utf8);
// The first four bytes when they are digits, else empty.
std::u16string YearFromDate(std::string_view date);

// Appends the candidate unless its title is empty or its title, artist and album (any case) were
// seen before. Texts are trimmed first.
void AddTagLookupResult(std::vector<TagLookupResult>& results, std::set<std::u16string>& seen,
                        TagLookupResult candidate);
void ParseMusicBrainzRecordings(std::string_view reply, std::vector<TagLookupResult>& results,
                                std::set<std::u16string>& seen);
void ParseMusicStoreSongs(std::string_view reply, std::vector<TagLookupResult>& results,
                          std::set<std::u16string>& seen);

struct TagLookupConfig {
  std::string musicBrainzBase;  // "" skips the recording search
  std::string musicStoreBase;   // "" skips the song search
  std::string contactUrl;
};

class TagLookupService {
 public:
  // pool null means ThreadPool::Instance().
  explicit TagLookupService(TagLookupConfig config, ThreadPool* pool = nullptr);
  ~TagLookupService();
  TagLookupService(const TagLookupService&) = delete;
  TagLookupService& operator=(const TagLookupService&) = delete;

  // UI thread. Searches for the trimmed title (and artist) unless the title is empty or the window
  // is gone; the generation becomes the current one either way.
  void Request(MessageTargetRef window, uint32_t message, uint64_t generation, std::u16string title,
               std::u16string artist);
  // UI thread, on the message: the candidates of that generation; true when they were ready.
  bool TakeResults(uint64_t generation, std::vector<TagLookupResult>& out);
  // UI thread. A running search delivers nothing; a delivered list is dropped.
  void Cancel();

  int32_t InFlight() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  ThreadPool* pool_;
};
