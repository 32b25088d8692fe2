#pragma once
// The playing track's title, artist and album as the "main.track" role and the other painters
// show them: library display first, then the Player's tags passed through the garbled-text guard,
// then the file stem. Kept in a small cache whose fast path does no lookup. UI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/TrackInfo.h"

// Longest field kept (UTF-16 units); longer tag texts are cut at a character boundary.
inline constexpr size_t kMaxNowPlayingFieldChars = 1024;

// The value of the first tag whose name equals name ignoring ASCII case, as wide text; empty when
// missing, empty or not valid UTF-8.
std::u16string TrackInfoTagText(const TrackInfo& info, std::string_view name);
// The repaired text when it is GBK read as Latin-1; empty when it looks garbled; else unchanged.
std::u16string DropIfMojibake(std::u16string text);
// "a - b", or whichever is not empty.
std::u16string JoinWithDash(std::u16string_view a, std::u16string_view b);
// Index of the first character that is not space, tab, CR or LF; -1 when none.
int64_t FirstNonBlankIndex(std::u16string_view text);

struct NowPlayingFields {
  std::u16string title;
  std::u16string artist;
  std::u16string album;
};

// What resolving needs from the library and the Player.
class NowPlayingSource {
 public:
  virtual ~NowPlayingSource() = default;
  // The library's display title, artist and album of a path (no display cache).
  virtual NowPlayingFields ResolveTrackDisplay(std::u16string_view path) = 0;
  // A copy of the open track's info; nullopt when no track is open (or its lock is busy).
  virtual std::optional<TrackInfo> CurrentTrackInfo() = 0;
  // The display title of a network stream.
  virtual std::u16string UrlDisplayTitle(std::u16string_view path) = 0;
};

NowPlayingFields ResolveNowPlayingFields(NowPlayingSource& source, std::u16string_view path);

class NowPlayingTextCache {
 public:
  // Brings the cache in step with the queue's current entry (empty: none).
  void Ensure(NowPlayingSource& source, std::u16string_view currentEntry);
  // Clears everything (the playing track closed or changed).
  void Invalidate() { valid_ = false, path_.clear(), fields_ = {}; }
  // Marks the texts stale but keeps them, so a field that resolves empty keeps its text.
  void MarkStale(std::u16string_view path);
  // Re-resolves at once (after the current track's tags changed).
  void Refresh(NowPlayingSource& source, std::u16string_view currentEntry);

  bool Valid() const { return valid_; }
  const std::u16string& Path() const { return path_; }
  const NowPlayingFields& Fields() const { return fields_; }
  int Resolves() const { return resolves_; }

 private:
  bool valid_ = false;
  std::u16string path_;
  NowPlayingFields fields_;
  int resolves_ = 0;
};

// The state shared by the two title forms.
struct TitleRoleInput {
  int32_t state = 0;             // Player state: 1 playing, 2 paused
  std::u16string currentEntry;   // empty when the index is outside the queue
  // The synced lyrics line at the position when the lyrics line applies (track open, not a stream,
  // a skin asking for "--lyrics", synced lines, index found); nullopt otherwise.
  std::optional<std::u16string> lyricsLine;
  std::u16string idleText;  // Localize("msg.title_idle")
};

// The open track's texts as every place shows them (the main window's title line and the media
// overlay alike): the cache's title, or the idle text when it has none, with its artist and
// album; all empty unless playing or paused. The lyrics line is left out.
NowPlayingFields ShownNowPlayingFields(const TitleRoleInput& in, NowPlayingTextCache& cache,
                                       NowPlayingSource& source);
std::u16string NowPlayingTitleText(const TitleRoleInput& in, NowPlayingTextCache& cache,
                                   NowPlayingSource& source);
void TitleAndArtistTexts(const TitleRoleInput& in, NowPlayingTextCache& cache,
                         NowPlayingSource& source, std::u16string& first, std::u16string& second);
