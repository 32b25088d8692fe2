/*
 * Turns a SessionState into JSON text and back, and loads and saves that text at one path. Saving
 * completes the per-skin layouts, then streams the keys through Writer into DataFile::Save.
 * Loading finds each key by name in the text, without building a document tree, and then repairs
 * what it read, so that flags, indexes and lists agree with each other. The order inside ParseText
 * matters, because later repairs rely on earlier ones. A key added to the writer needs its
 * counterpart in the reader, and the last key written must stay without a trailing comma.
 */
#include "media/SessionStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/SessionJson.h"
#include "foundation/SessionPackedList.h"
#include "lib/text/PathBytes.h"
#include "media/AudioFileTypes.h"
#include "media/CdLocations.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "platform/fs/FileSystem.h"

namespace {

using namespace SessionJson;

constexpr char16_t kSessionFileName[] = u"session.json";
constexpr int32_t kSessionVersion = 1;
constexpr int32_t kMaxPlayMode = 3;
constexpr int32_t kMaxViewMode = 14;
constexpr int32_t kDefaultViewMode2 = 6;
constexpr int32_t kMaxCategorySort = 3;
constexpr int32_t kMaxTrackSort = 7;
constexpr int32_t kMaxCrossfeedStrength = 2;
// ParseText knows these four sources only; another number in the file, such as 3, becomes
// kSourceTemporary.
constexpr int32_t kSourceTemporary = 0;
constexpr int32_t kSourceSavedPlaylist = 1;
constexpr int32_t kSourceLibrary = 2;
constexpr int32_t kSourceUrls = 5;

// Locale keys of the failure texts.
constexpr char kErrMissing[] = "error.session.missing";
constexpr char kErrOpen[] = "error.session.open";
constexpr char kErrEmpty[] = "error.session.empty";
constexpr char kErrVersion[] = "error.session.version";  // {0}: the file's version
constexpr char kErrTempCreate[] = "error.session.temp_create";
constexpr char kErrWrite[] = "error.session.write";
constexpr char kErrReplace[] = "error.session.replace";
constexpr DataFile::SaveErrorTexts kSaveErrors{kErrTempCreate, kErrWrite, kErrReplace};

// ---- writing ----

class Writer {
 public:
  // ready (when given) is called after each entry of a list: a save passes on what is made so far.
  explicit Writer(std::string& out, const std::function<void()>* ready = nullptr)
      : out_(out), ready_(ready) {}

  void Key(std::string_view key) {
    out_ += "  \"";
    AppendJsonEscapedUtf8(out_, key);
    out_ += "\": ";
  }
  // Every entry ends with a comma, so one entry has to follow each End(). AppendText closes the
  // object after a value written without it.
  void End() { out_ += ",\n"; }
  void Int(std::string_view key, int64_t v) {
    Key(key);
    fmt::format_to(std::back_inserter(out_), "{}", v);
    End();
  }
  void Bool(std::string_view key, bool v) {
    Key(key);
    out_ += v ? "true" : "false";
    End();
  }
  void Number(std::string_view key, double v) {
    Key(key);
    AppendNumber(out_, v);
    End();
  }
  void Quoted(std::string_view utf8) {
    out_ += '"';
    AppendJsonEscapedUtf8(out_, utf8);
    out_ += '"';
  }
  // A wide text written as escaped UTF-8 in one pass, NUL characters included: the escaper writes
  // them as \u0000, which the reader turns back into NUL, and a byte of a name that is not UTF-8
  // as the escape of its surrogate, so every text and path reads back as it was written.
  void QuotedWide(std::u16string_view text) {
    out_ += '"';
    AppendJsonEscapedPath(out_, text);
    out_ += '"';
  }
  void String(std::string_view key, std::string_view utf8) {
    Key(key);
    Quoted(utf8);
    End();
  }
  // Bytes that are UTF-8 where they can be (a key or a path's bytes): written as the path they
  // stand for, so the file stays UTF-8.
  void Bytes(std::string_view key, std::string_view bytes) {
    Key(key);
    QuotedWide(PathFromBytes(bytes));
    End();
  }
  void Wide(std::string_view key, const std::u16string& s) {
    Key(key);
    QuotedWide(s);
    End();
  }
  // A multi-line list of wide strings; indent is that of the key.
  // A vector of wide texts, or a view of the queue's list.
  template <typename List>
  void WideListValue(const List& items, std::string_view indent) {
    // An empty list still gives a bracket pair on two lines, and the comma goes between entries
    // only, since JSON allows none after the last.
    out_ += "[\n";
    for (size_t i = 0; i < items.size(); ++i) {
      out_ += indent;
      out_ += "  ";
      QuotedWide(items[i]);
      if (i + 1 < items.size()) out_ += ',';
      out_ += '\n';
      Ready();
    }
    out_ += indent;
    out_ += ']';
  }
  template <typename List>
  void WideList(std::string_view key, const List& items) {
    Key(key);
    WideListValue(items, "  ");
    End();
  }
  // The same written from a packed list.
  void PackedList(std::string_view key, const SessionPackedList& items) {
    Key(key);
    out_ += "[\n";
    // ForEach hands over items without their position, so a countdown tells which one is last and
    // takes no comma.
    size_t left = items.size();
    items.ForEach([&](const std::u16string& item) {
      out_ += "    ";
      QuotedWide(item);
      if (--left > 0) out_ += ',';
      out_ += '\n';
      Ready();
    });
    out_ += "  ]";
    End();
  }
  // Writes the values on one line, as in [3, 1, 2]. It does not call Ready(), so a number list is
  // passed on together with whatever is written next.
  template <typename T>
  void NumberList(std::string_view key, const T& values) {
    Key(key);
    out_ += '[';
    bool first = true;
    for (const auto v : values) {
      if (!first) out_ += ", ";
      first = false;
      // Floating-point values take the same route as Number(); integers are formatted directly.
      // The choice is made at compile time from the element type.
      if constexpr (std::is_floating_point_v<std::remove_cvref_t<decltype(v)>>) {
        AppendNumber(out_, v);
      } else {
        fmt::format_to(std::back_inserter(out_), "{}", v);
      }
    }
    out_ += ']';
    End();
  }
  std::string& Out() { return out_; }

 private:
  void Ready() {
    // Without a callback, as in BuildText, the whole text simply gathers in out_.
    if (ready_) (*ready_)();
  }

  std::string& out_;
  const std::function<void()>* ready_;
};

// One first flag runs through all the calls, so that the separators come out right across the
// lists. AppendText calls this only for a filter that is not empty.
void WriteLibraryFilter(Writer& w, const LibraryFilter& f) {
  std::string& out = w.Out();
  out += "  \"libraryPlayFilter\": {";
  bool first = true;
  WriteStringList(out, first, "gender", f.gender);
  WriteStringList(out, first, "kind", f.kind);
  WriteStringList(out, first, "genre", f.genre);
  WriteStringList(out, first, "decade", f.decade);
  WriteStringList(out, first, "rating", f.rating);
  WriteStringList(out, first, "fileType", f.fileType);
  WriteStringList(out, first, "bitrate", f.bitrate);
  out += "\n  }";
  w.End();
}

// Each archive becomes an object with its own item list. The nested list is given an indent of six
// spaces, that of its "items" key, which puts the entries at eight.
void WriteZipPlaylists(Writer& w, const std::vector<ZipPlaylistState>& lists) {
  std::string& out = w.Out();
  w.Key("zipPlaylists");
  out += "[\n";
  for (size_t i = 0; i < lists.size(); ++i) {
    const auto& z = lists[i];
    out += "    {\n      \"archive\": ";
    w.QuotedWide(z.archive);
    out += ",\n      \"name\": ";
    w.QuotedWide(z.name);
    fmt::format_to(std::back_inserter(out), ",\n      \"index\": {},\n      \"mode\": {},\n",
                   z.index, z.mode);
    out += "      \"items\": ";
    w.WideListValue(z.items, "      ");
    out += "\n    }";
    if (i + 1 < lists.size()) out += ',';
    out += '\n';
  }
  out += "  ]";
  w.End();
}

void WriteSkinLayouts(Writer& w, const SkinLayoutMap& layouts) {
  std::string& out = w.Out();
  w.Key("skinLayouts");
  out += "{\n";
  bool first = true;
  for (const auto& [id, layout] : layouts) {
    // A layout without an id could not be matched to a skin, and ReadSkinLayouts would drop it as
    // well.
    if (id.empty()) continue;
    // The comma is put before an entry, not after it, because skipped ids make it unknown in
    // advance which entry is the last.
    if (!first) out += ",\n";
    first = false;
    out += "    ";
    w.Quoted(id);
    out += ": ";
    SkinWindowLayout::WriteJson(out, layout);
  }
  if (!first) out += '\n';
  out += "  }";
  w.End();
}

// ---- reading ----

void ClampOr(int32_t& v, int32_t lo, int32_t hi, int32_t fallback) {
  // A value out of range becomes the fallback, not the nearest bound: a play mode of 9 with range
  // 0 to 3 and fallback 0 gives 0, not 3.
  if (v < lo || v > hi) v = fallback;
}
void NotNegative(int32_t& v) {
  if (v < 0) v = 0;
}
bool RectEmpty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // A rectangle with equal or swapped edges counts as empty: left 100 and right 100 is empty
  // whatever the height.
  return !(left < right) || !(top < bottom);
}
// The sign is tested before the cast; otherwise -1 would turn into a huge unsigned number. An
// empty list has no valid index.
bool InList(int32_t index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }
float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A non-empty value replaces out.
void ReadWideNonEmpty(std::string_view text, std::string_view key, std::u16string& out) {
  std::string utf8;
  // A missing or empty value leaves out as the caller set it, which is how a default name survives
  // an empty string in the file.
  if (FindString(text, key, utf8) && !utf8.empty()) out = PathFromJsonString(utf8);
}
void ReadUtf8(std::string_view text, std::string_view key, std::string& out) {
  std::string utf8;
  // Unlike ReadWideNonEmpty, an empty string that is present in the file does replace out.
  if (FindString(text, key, utf8)) out = std::move(utf8);
}
// What Writer::Bytes wrote.
void ReadBytes(std::string_view text, std::string_view key, std::string& out) {
  std::string utf8;
  if (FindString(text, key, utf8)) out = PathToBytes(PathFromJsonString(utf8));
}
template <typename Keep>
void ReadWideList(std::string_view text, std::string_view key, std::vector<std::u16string>& out,
                  Keep keep) {
  // The result is cleared even when the key is missing. Entries that keep refuses are dropped and
  // the rest close up, so callers check their saved index against the size of the filtered list.
  std::vector<std::string> raw;
  FindStringArray(text, key, raw);
  out.clear();
  for (const auto& s : raw) {
    std::u16string w = PathFromJsonString(s);
    if (keep(w)) out.push_back(std::move(w));
  }
}
// A play mode that is present must lie within 0 to 3.
void ReadMode(std::string_view text, std::string_view key, int32_t& mode) {
  // The range is tested only when the key was found; otherwise the value already in mode stays.
  if (FindInt(text, key, mode)) ClampOr(mode, 0, kMaxPlayMode, 0);
}
// Ten band gains: the first ten values of the array when it reads, missing ones 0.
void ReadBands(std::string_view text, std::string_view key,
               std::array<float, kSessionEqBandCount>& bands) {
  std::vector<float> values;
  // An array that does not read leaves all the bands as they were, while a short one overwrites
  // every band.
  if (!FindFloatArray(text, key, values)) return;
  for (size_t i = 0; i < bands.size(); ++i) bands[i] = i < values.size() ? Finite(values[i]) : 0;
}

// Walks the map as pairs of a quoted id and an object. Anything malformed ends the walk, and the
// layouts read up to then are kept.
void ReadSkinLayouts(std::string_view text, SessionState& s) {
  const std::string_view kKey = "\"skinLayouts\"";
  const size_t at = text.find(kKey);
  if (at == std::string_view::npos) return;
  size_t mapOpen = 0;
  size_t mapClose = 0;
  if (!FindObjectSpan(text, at + kKey.size(), mapOpen, mapClose)) return;
  size_t i = mapOpen + 1;
  while (i < mapClose) {
    const size_t quote = text.find('"', i);
    // A quote past the closing brace belongs to a later key of the session, not to another skin.
    if (quote == std::string_view::npos || quote >= mapClose) break;
    // Ids are written escaped; quote-aware reading keeps an id holding '"' or braces whole.
    const size_t afterId = SkipQuoted(text, quote);
    if (afterId == std::string_view::npos || afterId > mapClose) break;
    // afterId lies one past the closing quote. For "abc" with its opening quote at 10, afterId is
    // 15, so three characters are taken from position 11.
    const std::string id = DecodeString(text.substr(quote + 1, afterId - quote - 2));
    size_t open = 0;
    size_t close = 0;
    // An object that starts behind the map's end belongs to another key; taking it would give this
    // id a stranger's values.
    if (!FindObjectSpan(text, afterId, open, close) || open >= mapClose) break;
    if (!id.empty()) {
      SkinWindowLayout layout;
      SkinWindowLayout::ReadJson(text.substr(open, close - open + 1), layout);
      // When an id appears twice in the file, the later layout wins.
      s.skinLayouts.insert_or_assign(id, std::move(layout));
    }
    // Continuing behind the whole object keeps the quoted keys inside a layout from being taken
    // for skin ids.
    i = close + 1;
  }
}

// Reads the array element by element. Each object is cut out first and its keys are searched only
// within that piece, because every archive uses the same key names.
void ReadZipPlaylists(std::string_view text, std::vector<ZipPlaylistState>& out) {
  const std::string_view kKey = "\"zipPlaylists\"";
  const size_t at = text.find(kKey);
  if (at == std::string_view::npos) return;
  size_t i = text.find('[', at + kKey.size());
  if (i == std::string_view::npos) return;
  ++i;
  while (i < text.size()) {
    const char c = text[i];
    // This is the end of the outer array. The bracket that closes an element's "items" is never
    // seen here, since whole objects are jumped over.
    if (c == ']') break;
    if (c != '{') {
      ++i;  // white space, commas and stray bytes
      continue;
    }
    size_t open = 0;
    size_t close = 0;
    if (!FindObjectSpan(text, i, open, close)) break;
    const std::string_view element = text.substr(open, close - open + 1);
    ZipPlaylistState z;
    ReadWideNonEmpty(element, "archive", z.archive);
    ReadWideNonEmpty(element, "name", z.name);
    FindInt(element, "index", z.index);
    ReadMode(element, "mode", z.mode);
    ReadWideList(element, "items", z.items,
                 [](const std::u16string& p) { return ZipAudio::IsZipAudioUrl(p); });
    // An archive without a name of its own file, or with no entry left after filtering, is
    // dropped, so every list in out has something to play.
    if (!z.archive.empty() && !z.items.empty()) {
      // Filtering may have shortened the list, so the index is tested against what is left: index
      // 5 with three items becomes 0.
      if (!InList(z.index, z.items.size())) z.index = 0;
      out.push_back(std::move(z));
    }
    i = close + 1;
  }
}

// The top-level window keys, the per-skin layouts and the loaded skin's layout applied to the
// top level (or captured from it when the file has none for that skin).
void ReadWindowLayout(std::string_view text, SessionState& s) {
  FindBool(text, "hasWindow", s.hasWindow);
  FindInt(text, "windowLeft", s.windowLeft);
  FindInt(text, "windowTop", s.windowTop);
  FindInt(text, "windowRight", s.windowRight);
  FindInt(text, "windowBottom", s.windowBottom);
  FindInt(text, "showCmd", s.showCmd);
  FindFloat(text, "layoutResolutionScale", s.layoutResolutionScale);
  // Only a scale above 0 is ever written, so a negative one can only come from a file changed
  // elsewhere; it is treated like 0.
  if (s.layoutResolutionScale < 0) s.layoutResolutionScale = 0;
  ReadUtf8(text, "skinId", s.skinId);
  FindBool(text, "playlistVisible", s.playlistVisible);
  FindBool(text, "playlistLayoutEmbedded", s.playlistLayoutEmbedded);
  FindBool(text, "playlistDocked", s.playlistDocked);
  FindInt(text, "playlistLibraryWidth", s.playlistLibraryWidth);
  // Sizes and positions of panes may be 0 but not negative; a negative one becomes 0.
  NotNegative(s.playlistLibraryWidth);
  ReadSeparatorSizes(text, s.separatorBeforeSizes);
  FindInt(text, "regionLyricsWidth", s.regionLyricsWidth);
  NotNegative(s.regionLyricsWidth);
  FindInt(text, "regionPlaylistTop", s.regionPlaylistTop);
  NotNegative(s.regionPlaylistTop);
  FindBool(text, "eqVisible", s.eqVisible);
  FindBool(text, "lyricsVisible", s.lyricsVisible);
  FindBool(text, "lyricsLayoutEmbedded", s.lyricsLayoutEmbedded);
  FindBool(text, "hasPlaylistWindow", s.hasPlaylistWindow);
  FindInt(text, "playlistLeft", s.playlistLeft);
  FindInt(text, "playlistTop", s.playlistTop);
  FindInt(text, "playlistRight", s.playlistRight);
  FindInt(text, "playlistBottom", s.playlistBottom);
  // The flag may stay set only with a rectangle that has an area; the equalizer and lyrics windows
  // below follow the same rule. The main window is settled later, in ParseText.
  if (RectEmpty(s.playlistLeft, s.playlistTop, s.playlistRight, s.playlistBottom)) {
    s.hasPlaylistWindow = false;
  }
  FindBool(text, "hasEqWindow", s.hasEqWindow);
  FindInt(text, "eqLeft", s.eqLeft);
  FindInt(text, "eqTop", s.eqTop);
  FindInt(text, "eqRight", s.eqRight);
  FindInt(text, "eqBottom", s.eqBottom);
  if (RectEmpty(s.eqLeft, s.eqTop, s.eqRight, s.eqBottom)) s.hasEqWindow = false;
  FindBool(text, "hasLyricsWindow", s.hasLyricsWindow);
  FindInt(text, "lyricsLeft", s.lyricsLeft);
  FindInt(text, "lyricsTop", s.lyricsTop);
  FindInt(text, "lyricsRight", s.lyricsRight);
  FindInt(text, "lyricsBottom", s.lyricsBottom);
  if (RectEmpty(s.lyricsLeft, s.lyricsTop, s.lyricsRight, s.lyricsBottom)) {
    s.hasLyricsWindow = false;
  }

  // This has to follow the top-level keys: the layout found for the loaded skin is applied over
  // them, and a captured one is made from them.
  ReadSkinLayouts(text, s);
  if (!s.skinId.empty()) {
    if (const auto it = s.skinLayouts.find(s.skinId); it != s.skinLayouts.end()) {
      it->second.ApplyTo(s);
    } else {
      // After this the loaded skin has an entry in the map, even when the file held only the
      // top-level keys.
      s.skinLayouts[s.skinId].CaptureFrom(s);
    }
  }
}

// The layouts a full load of the stored file would give (version 1 only), without reading its
// lists: saving a long queue must not pay for parsing the previous one.
bool ReadStoredLayouts(const std::u16string& path, SkinLayoutMap& out) {
  std::string text;
  if (!zfs::ReadWholeFile(path, &text) || text.empty()) return false;
  // Starts at the current version, so a text that lacks the key is read as version 1.
  int32_t version = kSessionVersion;
  FindInt(text, "version", version);
  if (version != kSessionVersion) return false;
  SessionState stored;
  // Going through the same reader as a full load also captures the top-level layout for a skin
  // that has no entry yet. Reading the map alone would lose that one.
  ReadWindowLayout(text, stored);
  // out is touched only on success, so a caller may go on using its own map after a false.
  out = std::move(stored.skinLayouts);
  return true;
}

}  // namespace

std::u16string DefaultSessionPath() { return zfs::JoinPath(GetAppDataDir(true), kSessionFileName); }

bool IsLocalAudioPath(std::u16string_view path) {
  // URLs of a CD, a ZIP entry or a stream are refused before the file type is asked, so that only
  // plain paths reach IsAudioFile. ParseText uses this as the filter of the play queue and the
  // temporary list, and as the test for extra queue items.
  return !path.empty() && !CdRom::IsCdAudioUrl(path) && !ZipAudio::IsZipAudioUrl(path) &&
         !MediaSource::IsNetworkStream(path) && IsAudioFile(path);
}

SessionStore::SessionStore(std::u16string path) : path_(std::move(path)) {
  // ResolvedPath, Load and SaveWith repeat this test, so a default path that came out empty here
  // is asked for again on use.
  if (path_.empty()) path_ = DefaultSessionPath();
}

// Writes the layouts as they stand in the state. Completing them from the stored file and the
// current window fields is done only on the way through SaveWith.
std::string SessionStore::BuildText(const SessionState& s) { return BuildText(s, s.skinLayouts); }

std::string SessionStore::BuildText(const SessionState& s, const SkinLayoutMap& layouts,
                                    const SessionPackedList* packed) {
  // The packed snapshot, when given, stands in for s.items, so the estimate must count that one.
  const size_t itemCount = packed ? packed->size() : s.items.size();
  // A temporary list that is the queue itself is still written out under its own key, so the
  // queue's entries count twice.
  const size_t temporaryCount = s.temporaryItemsAreItems ? itemCount : s.temporaryItems.size();
  // Room for the worst case costs address space; only the bytes written are touched.
  std::string out;
  // A queue of 1000 entries that is also the temporary list reserves 4096 + 96 * 2000 = 196096
  // bytes, if the other lists are empty. This is only an estimate; the string grows when paths are
  // longer.
  out.reserve(4096 +
              96 * (itemCount + temporaryCount + s.cdItems.size() + s.urlItems.size() +
                    s.libraryQueueExtraItems.size()) +
              8 * s.libraryQueueOrder.size());
  AppendText(out, s, layouts, packed, nullptr, nullptr);
  return out;
}

// The queue can come from three places: the packed snapshot first, then queueItems, then s.items.
// Text is appended to out, and ready, when given, is called after each entry of the text lists.
void SessionStore::AppendText(std::string& out, const SessionState& s, const SkinLayoutMap& layouts,
                              const SessionPackedList* packed, const CompactPaths* queueItems,
                              const std::function<void()>* ready) {
  const PathsView queue = queueItems ? PathsView(*queueItems) : PathsView(s.items);
  // When the flag is set, s.temporaryItems is not looked at and the queue is written under both
  // keys.
  const PathsView temporaryItems = s.temporaryItemsAreItems ? queue : PathsView(s.temporaryItems);
  Writer w(out, ready);
  // The queue's list from its packed snapshot when given (also as the temporary list it is).
  const auto queueList = [&](std::string_view key, PathsView items, bool isQueue) {
    // A temporary list of its own must not be replaced by the queue's snapshot, hence the second
    // condition.
    if (packed && isQueue) {
      w.PackedList(key, *packed);
    } else {
      w.WideList(key, items);
    }
  };
  out += "{\n";
  w.Int("version", kSessionVersion);
  w.Int("mode", s.mode);
  w.Int("index", s.index);
  w.Number("position", s.position);
  w.Number("volume", s.volume);
  w.Bool("wasPlaying", s.wasPlaying);
  w.Bool("zipWasActive", s.zipWasActive);
  w.Bool("wasapiExclusive", s.wasapiExclusive);
  w.String("wasapiDeviceId", s.wasapiDeviceId);
  w.Int("playlistSource", s.playlistSource);
  w.String("playlistId", s.playlistId);
  w.Wide("playlistName", s.playlistName);
  w.Int("libraryViewMode", s.libraryViewMode);
  w.Int("libraryNavigationCollapsed", s.libraryNavigationCollapsed);
  w.Int("libraryCatalogViewMode", s.libraryCatalogViewMode);
  w.Int("libraryViewMode2", s.libraryViewMode2);
  w.Int("librarySelected2", s.librarySelected2);
  w.Int("libraryScroll2", s.libraryScroll2);
  w.Int("libraryPlayViewMode", s.libraryPlayViewMode);
  w.Bytes("libraryBrowseCategoryKey", s.libraryBrowseCategoryKey);
  // An empty value is left out here, which the reader takes as the default. The played category
  // below must not be treated this way.
  if (!s.libraryBrowseList.empty()) w.Bytes("libraryBrowseList", s.libraryBrowseList);
  // Negative means unset and is not written; the reader accepts -1 to 1 and turns anything else
  // into -1.
  if (s.libraryNowPlayingView >= 0) w.Int("libraryNowPlayingView", s.libraryNowPlayingView);
  // Written even when empty. ParseText takes a missing key as the sign of an older file and would
  // then move the browse key into the played category.
  w.Bytes("libraryPlayCategoryKey", s.libraryPlayCategoryKey);
  w.Bytes("libraryResumePath", s.libraryResumePath);
  if (!s.libraryPlayFilter.IsEmpty()) WriteLibraryFilter(w, s.libraryPlayFilter);
  // Signature, size and order belong together: on reading, all of them and the extra items are
  // dropped when one of the three is missing or invalid.
  w.String("libraryQueueBaseSignature", s.libraryQueueBaseSignature);
  w.Int("libraryQueueBaseSize", s.libraryQueueBaseSize);
  w.NumberList("libraryQueueOrder", s.libraryQueueOrder);
  w.WideList("libraryQueueExtraItems", s.libraryQueueExtraItems);
  w.Int("libraryCategorySort", s.libraryCategorySort);
  w.Int("browseTrackSort", s.browseTrackSort);
  w.Bool("browseTrackSortReverse", s.browseTrackSortReverse);
  w.Bool("hasWindow", s.hasWindow);
  w.Int("windowLeft", s.windowLeft);
  w.Int("windowTop", s.windowTop);
  w.Int("windowRight", s.windowRight);
  w.Int("windowBottom", s.windowBottom);
  w.Int("showCmd", s.showCmd);
  if (s.layoutResolutionScale > 0) w.Number("layoutResolutionScale", s.layoutResolutionScale);
  w.String("skinId", s.skinId);
  w.Bool("playlistVisible", s.playlistVisible);
  w.Bool("playlistLayoutEmbedded", s.playlistLayoutEmbedded);
  w.Bool("playlistDocked", s.playlistDocked);
  w.Int("playlistLibraryWidth", s.playlistLibraryWidth);
  // The sizes have their own writer, so the key and the closing comma are put around it by hand.
  w.Key("separatorBeforeSizes");
  WriteSeparatorSizes(out, s.separatorBeforeSizes);
  w.End();
  w.Int("regionLyricsWidth", s.regionLyricsWidth);
  w.Int("regionPlaylistTop", s.regionPlaylistTop);
  w.Bool("eqVisible", s.eqVisible);
  w.Bool("lyricsVisible", s.lyricsVisible);
  w.Bool("lyricsLayoutEmbedded", s.lyricsLayoutEmbedded);
  w.Bool("hasPlaylistWindow", s.hasPlaylistWindow);
  w.Int("playlistLeft", s.playlistLeft);
  w.Int("playlistTop", s.playlistTop);
  w.Int("playlistRight", s.playlistRight);
  w.Int("playlistBottom", s.playlistBottom);
  w.Bool("hasEqWindow", s.hasEqWindow);
  w.Int("eqLeft", s.eqLeft);
  w.Int("eqTop", s.eqTop);
  w.Int("eqRight", s.eqRight);
  w.Int("eqBottom", s.eqBottom);
  w.Bool("hasLyricsWindow", s.hasLyricsWindow);
  w.Int("lyricsLeft", s.lyricsLeft);
  w.Int("lyricsTop", s.lyricsTop);
  w.Int("lyricsRight", s.lyricsRight);
  w.Int("lyricsBottom", s.lyricsBottom);
  // Takes the layouts from the parameter, not from s, because SaveWith passes a completed copy and
  // leaves the state unchanged.
  WriteSkinLayouts(w, layouts);
  w.Bool("eqEnabled", s.eqEnabled);
  w.Number("eqPreamp", s.eqPreamp);
  w.Int("eqPreset", s.eqPreset);
  w.NumberList("eqBands", s.eqBands);
  w.Bool("eqAutoHeadroom", s.eqAutoHeadroom);
  w.Bool("eqLimiter", s.eqLimiter);
  // Snapshot 0 is A and snapshot 1 is B; kSnapshotKeys in ParseText relies on the same order.
  w.Bool("eqSnapshotAValid", s.eqSnapshotValid[0]);
  w.Number("eqSnapshotAPreamp", s.eqSnapshotPreamp[0]);
  w.NumberList("eqSnapshotABands", s.eqSnapshotBands[0]);
  w.Bool("eqSnapshotBValid", s.eqSnapshotValid[1]);
  w.Number("eqSnapshotBPreamp", s.eqSnapshotPreamp[1]);
  w.NumberList("eqSnapshotBBands", s.eqSnapshotBands[1]);
  w.Bool("crossfeedEnabled", s.crossfeedEnabled);
  w.Int("crossfeedStrength", s.crossfeedStrength);
  queueList("items", queue, true);
  w.Bool("hasTemporaryPlaylist", s.hasTemporaryPlaylist);
  w.Int("temporaryIndex", s.temporaryIndex);
  w.Int("temporaryMode", s.temporaryMode);
  queueList("temporaryItems", temporaryItems, s.temporaryItemsAreItems);
  w.Bool("hasCdPlaylist", s.hasCdPlaylist);
  w.String("cdDiscId", s.cdDiscId);
  w.Int("cdDrive", s.cdDrive);
  w.Wide("cdName", s.cdName);
  w.Int("cdIndex", s.cdIndex);
  w.Int("cdMode", s.cdMode);
  w.WideList("cdItems", s.cdItems);
  WriteZipPlaylists(w, s.zipPlaylists);
  // The single-ZIP keys mirror the first entry of the list.
  const ZipPlaylistState firstZip = s.zipPlaylists.empty() ? ZipPlaylistState{} : s.zipPlaylists[0];
  // The flag comes from the list, not from s.hasZipPlaylist. The single-ZIP fields of the state
  // are not written at all, so a change made only to them is lost on saving.
  w.Bool("hasZipPlaylist", !s.zipPlaylists.empty());
  w.Wide("zipArchive", firstZip.archive);
  w.Wide("zipName", firstZip.name);
  w.Int("zipIndex", firstZip.index);
  w.Int("zipMode", firstZip.mode);
  w.WideList("zipItems", firstZip.items);
  w.Bool("hasUrlPlaylist", s.hasUrlPlaylist);
  w.Bool("urlWasActive", s.urlWasActive);
  w.Int("urlIndex", s.urlIndex);
  w.Int("urlMode", s.urlMode);
  w.WideList("urlItems", s.urlItems);
  // One title per URL.
  std::vector<std::u16string> titles(s.urlItems.size());
  // Titles are cut or padded to the number of URLs: three URLs with one title give that title and
  // two empty strings, so the positions in both lists match on reading.
  for (size_t i = 0; i < titles.size() && i < s.urlTitles.size(); ++i) titles[i] = s.urlTitles[i];
  w.Key("urlTitles");
  // This is the last entry, written without End() because no comma may stand before the closing
  // brace. A new key belongs above it.
  w.WideListValue(titles, "  ");
  out += "\n}\n";
}

bool SessionStore::ParseText(std::string_view text, SessionState& s, std::string& error) {
  // Starting from a fresh state means nothing of an earlier session survives, and a refused text
  // leaves the defaults.
  s = SessionState{};
  if (text.empty()) {
    error = LocalizeUtf8(kErrEmpty);
    return false;
  }
  int32_t version = kSessionVersion;
  FindInt(text, "version", version);
  // Stored before the test, so a caller can still see which version was refused.
  s.version = version;
  if (version != kSessionVersion) {
    error = LocalizeUtf8(kErrVersion, {std::to_string(version)});
    return false;
  }

  // Play queue scalars and the list source.
  FindInt(text, "mode", s.mode);
  ClampOr(s.mode, 0, kMaxPlayMode, 0);
  FindInt(text, "index", s.index);
  FindDouble(text, "position", s.position);
  FindFloat(text, "volume", s.volume);
  FindBool(text, "wasPlaying", s.wasPlaying);
  FindBool(text, "zipWasActive", s.zipWasActive);
  FindBool(text, "urlWasActive", s.urlWasActive);
  FindBool(text, "wasapiExclusive", s.wasapiExclusive);
  ReadUtf8(text, "wasapiDeviceId", s.wasapiDeviceId);
  FindInt(text, "playlistSource", s.playlistSource);
  if (s.playlistSource != kSourceSavedPlaylist && s.playlistSource != kSourceLibrary &&
      s.playlistSource != kSourceUrls) {
    s.playlistSource = kSourceTemporary;
  }
  ReadUtf8(text, "playlistId", s.playlistId);
  ReadWideNonEmpty(text, "playlistName", s.playlistName);
  // A saved playlist cannot be found again without its id, so its queue is kept as a temporary
  // list under the temporary name.
  if (s.playlistSource == kSourceSavedPlaylist && s.playlistId.empty()) {
    s.playlistSource = kSourceTemporary;
    s.playlistName = kTemporaryPlaylistName;
  }

  // Library panes.
  FindInt(text, "libraryNavigationCollapsed", s.libraryNavigationCollapsed);
  FindInt(text, "libraryViewMode", s.libraryViewMode);
  ClampOr(s.libraryViewMode, 0, kMaxViewMode, 0);
  FindInt(text, "libraryCatalogViewMode", s.libraryCatalogViewMode);
  // Unlike the other view modes this one starts at 1, so a stored 0 becomes 1.
  ClampOr(s.libraryCatalogViewMode, 1, kMaxViewMode, 1);
  FindInt(text, "libraryViewMode2", s.libraryViewMode2);
  ClampOr(s.libraryViewMode2, 0, kMaxViewMode, kDefaultViewMode2);
  FindInt(text, "librarySelected2", s.librarySelected2);
  NotNegative(s.librarySelected2);
  FindInt(text, "libraryScroll2", s.libraryScroll2);
  NotNegative(s.libraryScroll2);
  FindInt(text, "libraryPlayViewMode", s.libraryPlayViewMode);
  ClampOr(s.libraryPlayViewMode, 0, kMaxViewMode, 0);
  ReadBytes(text, "libraryBrowseCategoryKey", s.libraryBrowseCategoryKey);
  ReadBytes(text, "libraryBrowseList", s.libraryBrowseList);
  FindInt(text, "libraryNowPlayingView", s.libraryNowPlayingView);
  ClampOr(s.libraryNowPlayingView, -1, 1, -1);
  std::string playKey;
  // Whether the key is present matters here, not only its value: an empty string means that no
  // category was played, while a missing key leads to the fallback below. ReadBytes would hide
  // that difference.
  if (FindString(text, "libraryPlayCategoryKey", playKey)) {
    s.libraryPlayCategoryKey = PathToBytes(PathFromJsonString(playKey));
  } else {
    // Older files kept the played category under the browse key.
    s.libraryPlayCategoryKey = std::move(s.libraryBrowseCategoryKey);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    s.libraryBrowseCategoryKey.clear();
  }
  ReadBytes(text, "libraryResumePath", s.libraryResumePath);
  ReadLibraryFilter(text, s.libraryPlayFilter);

  // Library play queue.
  ReadUtf8(text, "libraryQueueBaseSignature", s.libraryQueueBaseSignature);
  FindInt(text, "libraryQueueBaseSize", s.libraryQueueBaseSize);
  FindIntArray(text, "libraryQueueOrder", s.libraryQueueOrder);
  {
    std::vector<std::string> raw;
    FindStringArray(text, "libraryQueueExtraItems", raw);
    // The extra items count as a whole: a single entry that is not a local audio path discards
    // them all, together with the order. The empty order then makes the next check drop the
    // signature and the size too.
    bool allLocal = true;
    for (const auto& r : raw) {
      std::u16string p = PathFromJsonString(r);
      allLocal = allLocal && IsLocalAudioPath(p);
      s.libraryQueueExtraItems.push_back(std::move(p));
    }
    if (!allLocal) {
      s.libraryQueueExtraItems.clear();
      s.libraryQueueOrder.clear();
    }
  }
  // The saved library order is kept complete or not at all. A size of 0, an empty signature or an
  // empty order clears all four fields.
  if (s.libraryQueueBaseSize < 1 || s.libraryQueueBaseSignature.empty() ||
      s.libraryQueueOrder.empty()) {
    s.libraryQueueBaseSignature.clear();
    s.libraryQueueBaseSize = 0;
    s.libraryQueueOrder.clear();
    s.libraryQueueExtraItems.clear();
  }

  // Sorts and the top-level window layout.
  FindInt(text, "libraryCategorySort", s.libraryCategorySort);
  ClampOr(s.libraryCategorySort, 0, kMaxCategorySort, 0);
  FindInt(text, "browseTrackSort", s.browseTrackSort);
  ClampOr(s.browseTrackSort, 0, kMaxTrackSort, 0);
  FindBool(text, "browseTrackSortReverse", s.browseTrackSortReverse);
  ReadWindowLayout(text, s);

  // Equalizer and crossfeed.
  FindBool(text, "eqEnabled", s.eqEnabled);
  FindFloat(text, "eqPreamp", s.eqPreamp);
  // A gain that is not finite becomes 0; its size is not limited here.
  s.eqPreamp = Finite(s.eqPreamp);
  FindInt(text, "eqPreset", s.eqPreset);
  ReadBands(text, "eqBands", s.eqBands);
  FindBool(text, "eqAutoHeadroom", s.eqAutoHeadroom);
  FindBool(text, "eqLimiter", s.eqLimiter);
  constexpr const char* kSnapshotKeys[kSessionEqSnapshotCount][3] = {
      {"eqSnapshotAValid", "eqSnapshotAPreamp", "eqSnapshotABands"},
      {"eqSnapshotBValid", "eqSnapshotBPreamp", "eqSnapshotBBands"},
  };
  for (size_t k = 0; k < kSessionEqSnapshotCount; ++k) {
    bool valid = false;
    // The stored flag changes only when the key was read, so a file without it keeps the default.
    if (FindBool(text, kSnapshotKeys[k][0], valid)) s.eqSnapshotValid[k] = valid;
    FindFloat(text, kSnapshotKeys[k][1], s.eqSnapshotPreamp[k]);
    s.eqSnapshotPreamp[k] = Finite(s.eqSnapshotPreamp[k]);
    ReadBands(text, kSnapshotKeys[k][2], s.eqSnapshotBands[k]);
  }
  FindBool(text, "crossfeedEnabled", s.crossfeedEnabled);
  FindInt(text, "crossfeedStrength", s.crossfeedStrength);
  // Here the nearest bound is taken, unlike ClampOr: 5 becomes 2 and -1 becomes 0.
  s.crossfeedStrength = std::clamp(s.crossfeedStrength, 0, kMaxCrossfeedStrength);

  // A usable rectangle is enough to set the flag, even when the file says otherwise. This runs
  // after ReadWindowLayout, so it sees the rectangle as it stands once the loaded skin's layout
  // has been applied.
  if (!s.hasWindow && !RectEmpty(s.windowLeft, s.windowTop, s.windowRight, s.windowBottom)) {
    s.hasWindow = true;
  }
  if (s.showCmd == 0) s.showCmd = 1;
  // NaN compares false with everything, so the range test alone would let it through.
  if (!std::isfinite(s.position) || s.position < 0) s.position = 0;
  // Any volume outside 0 to 1 becomes full volume, so -0.2 gives 1 just as 1.5 does.
  if (!std::isfinite(s.volume) || s.volume < 0 || s.volume > 1) s.volume = 1;

  ReadWideList(text, "items", s.items, IsLocalAudioPath);

  // Temporary list.
  FindBool(text, "hasTemporaryPlaylist", s.hasTemporaryPlaylist);
  FindInt(text, "temporaryIndex", s.temporaryIndex);
  ReadMode(text, "temporaryMode", s.temporaryMode);
  // The file does not record that the temporary list was the queue itself, so both lists are read
  // back separately, each into its own vector.
  ReadWideList(text, "temporaryItems", s.temporaryItems, IsLocalAudioPath);
  // The list decides, not the stored flag: after this the flag is true exactly when there are
  // entries, and the index is then valid, or else -1.
  if (s.temporaryItems.empty()) {
    s.hasTemporaryPlaylist = false;
    s.temporaryIndex = -1;
  } else {
    s.hasTemporaryPlaylist = true;
    if (!InList(s.temporaryIndex, s.temporaryItems.size())) s.temporaryIndex = 0;
  }

  // CD list.
  FindBool(text, "hasCdPlaylist", s.hasCdPlaylist);
  ReadUtf8(text, "cdDiscId", s.cdDiscId);
  FindInt(text, "cdDrive", s.cdDrive);
  // Drive letters are kept as character codes in upper case: 'd' is 100 and becomes 100 - 32 = 68,
  // which is 'D'. Anything that is neither a letter nor 0 becomes 0 on the next line.
  if (s.cdDrive >= 'a' && s.cdDrive <= 'z') s.cdDrive -= 'a' - 'A';
  if (s.cdDrive != 0 && (s.cdDrive < 'A' || s.cdDrive > 'Z')) s.cdDrive = 0;
  ReadWideNonEmpty(text, "cdName", s.cdName);
  FindInt(text, "cdIndex", s.cdIndex);
  ReadMode(text, "cdMode", s.cdMode);
  ReadWideList(text, "cdItems", s.cdItems,
               [](const std::u16string& p) { return CdRom::IsCdAudioUrl(p); });
  // Here the stored flag counts too: without the flag, the disc id or at least one track the CD
  // list is cleared with everything that identifies it. Only its mode is left.
  if (s.hasCdPlaylist && !s.cdDiscId.empty() && !s.cdItems.empty()) {
    if (!InList(s.cdIndex, s.cdItems.size())) s.cdIndex = 0;
  } else {
    s.hasCdPlaylist = false;
    s.cdItems.clear();
    s.cdIndex = -1;
    s.cdDiscId.clear();
    s.cdName.clear();
    s.cdDrive = 0;
  }

  // ZIP lists: the list of archives, else the single list of older files.
  FindBool(text, "hasZipPlaylist", s.hasZipPlaylist);
  ReadWideNonEmpty(text, "zipArchive", s.zipArchive);
  ReadWideNonEmpty(text, "zipName", s.zipName);
  FindInt(text, "zipIndex", s.zipIndex);
  ReadMode(text, "zipMode", s.zipMode);
  ReadWideList(text, "zipItems", s.zipItems,
               [](const std::u16string& p) { return ZipAudio::IsZipAudioUrl(p); });
  // The single list is checked completely before it may serve as a substitute below, so
  // hasZipPlaylist then vouches for an archive, some items and a valid index.
  if (s.hasZipPlaylist && !s.zipArchive.empty() && !s.zipItems.empty()) {
    if (!InList(s.zipIndex, s.zipItems.size())) s.zipIndex = 0;
  } else {
    s.hasZipPlaylist = false;
    s.zipItems.clear();
    s.zipIndex = -1;
    s.zipArchive.clear();
    s.zipName.clear();
  }
  ReadZipPlaylists(text, s.zipPlaylists);
  // The single list is used only when the list of archives gave nothing; otherwise the same
  // archive would appear twice.
  if (s.zipPlaylists.empty() && s.hasZipPlaylist) {
    s.zipPlaylists.push_back({s.zipArchive, s.zipName, s.zipItems, s.zipIndex, s.zipMode});
  }
  // With at least one archive this overwrites the single-ZIP fields read above, so both forms
  // agree. Without one, the fields were already cleared.
  MirrorFirstZipPlaylist(s);

  // URL list: only streams whose URL normalises, each with the title at its position in the file.
  FindBool(text, "hasUrlPlaylist", s.hasUrlPlaylist);
  FindInt(text, "urlIndex", s.urlIndex);
  ReadMode(text, "urlMode", s.urlMode);
  {
    // Both arrays are read raw, because titles are matched by position in the file. If the first
    // of two URLs is refused, the second still gets the second title, not the first.
    std::vector<std::string> titles;
    std::vector<std::string> urls;
    FindStringArray(text, "urlTitles", titles);
    FindStringArray(text, "urlItems", urls);
    for (size_t i = 0; i < urls.size(); ++i) {
      const std::u16string url = PathFromJsonString(urls[i]);
      if (!MediaSource::IsNetworkStream(url)) continue;
      std::u16string normalized;
      // The text with forward slashes is tried first, then the text as stored; an entry that fails
      // both ways is skipped.
      if (!MediaSource::NormalizeNetworkUrl(ToForwardSlashes(url), normalized) &&
          !MediaSource::NormalizeNetworkUrl(url, normalized)) {
        continue;
      }
      s.urlItems.push_back(std::move(normalized));
      // Pushed together with its URL, with an empty title where the file has none, so both vectors
      // keep the same length.
      s.urlTitles.push_back(i < titles.size() ? PathFromJsonString(titles[i]) : std::u16string());
    }
  }
  if (s.urlItems.empty()) {
    s.hasUrlPlaylist = false;
    s.urlIndex = -1;
    // Without URLs the stream list cannot have been the active one. The queue check below depends
    // on this being settled first.
    s.urlWasActive = false;
  } else {
    s.hasUrlPlaylist = true;
    if (!InList(s.urlIndex, s.urlItems.size())) s.urlIndex = 0;
  }

  // The play queue's entry and position.
  const bool streamListActive = s.zipWasActive || s.urlWasActive;
  // While a ZIP or URL list was active, the position is left alone in the repairs below, since it
  // need not belong to the queue.
  if (s.items.empty()) {
    // A queue taken from the library may be stored without its items. With a played category or a
    // resume path the index, position and playing flag are kept, and only a negative index is
    // raised to 0.
    const bool libraryRebuild = s.playlistSource == kSourceLibrary &&
                                (!s.libraryPlayCategoryKey.empty() || !s.libraryResumePath.empty());
    if (libraryRebuild) {
      if (s.index < 0) s.index = 0;
    } else {
      s.index = -1;
      if (!streamListActive) {
        s.position = 0;
        s.wasPlaying = false;
      }
    }
  } else if (!InList(s.index, s.items.size())) {
    // The entry the index meant is gone, so playback starts at the first one, and an offset into
    // the old entry would make no sense there.
    s.index = 0;
    if (!streamListActive) s.position = 0;
  }
  return true;
}

const std::u16string& SessionStore::ResolvedPath() {
  if (path_.empty()) path_ = DefaultSessionPath();
  return path_;
}

bool SessionStore::Load(SessionState& out) { return Load(out, nullptr); }

bool SessionStore::Load(SessionState& out, std::string* fileText) {
  // Cleared first, so that fileText is empty whenever no text is handed out.
  if (fileText) fileText->clear();
  lastError_.clear();
  out = SessionState{};
  if (path_.empty()) path_ = DefaultSessionPath();
  // A save interrupted after the old file was gone leaves the new text in the temporary sibling.
  std::u16string source = path_;
  if (!zfs::IsRegularFile(source)) {
    const std::u16string temp = DataFile::TempPath(path_);
    // The temporary sibling is used only when nothing at all exists at path_. A directory or
    // another kind of object there counts as a missing session.
    if (zfs::Exists(path_) || !zfs::IsRegularFile(temp)) {
      lastError_ = LocalizeUtf8(kErrMissing);
      return false;
    }
    source = temp;
  }
  std::string text;
  if (!zfs::ReadWholeFile(source, &text)) {
    lastError_ = LocalizeUtf8(kErrOpen);
    return false;
  }
  const bool parsed = ParseText(text, out, lastError_);
  // Handed out even when parsing failed, but not when it came from the temporary sibling: a caller
  // may rely on it being the content of path_. The move must wait until ParseText has finished
  // with its view of text.
  if (fileText && source == path_) *fileText = std::move(text);
  return parsed;
}

// With a null items the queue is taken from state.items; otherwise the packed snapshot is written
// in its place.
bool SessionStore::Save(const SessionState& state, const SessionPackedList* items) {
  return SaveWith(state, items, nullptr);
}

// Here queueItems replaces state.items, and also the temporary list when the state marks the two
// as the same.
bool SessionStore::Save(const SessionState& state, const CompactPaths& queueItems) {
  return SaveWith(state, nullptr, &queueItems);
}

bool SessionStore::SaveWith(const SessionState& state, const SessionPackedList* items,
                            const CompactPaths* queueItems) {
  lastError_.clear();
  if (path_.empty()) path_ = DefaultSessionPath();
  // Only the layouts are completed here: the record's lists (a large queue) are not copied.
  SkinLayoutMap layouts = state.skinLayouts;
  // A state that never had layouts loaded would otherwise wipe the stored ones. The file is read
  // only in that case, and a failure to read it does not stop the save.
  if (layouts.empty() && zfs::IsRegularFile(path_)) {
    SkinLayoutMap stored;
    if (ReadStoredLayouts(path_, stored) && !stored.empty()) layouts = std::move(stored);
  }
  // Done after the stored layouts are taken over, so the current skin's entry always reflects the
  // present window fields and not an older stored copy.
  if (!state.skinId.empty()) layouts[state.skinId].CaptureFrom(state);
  // Written in pieces as it is made: a long queue's text is never held whole.
  return DataFile::Save(
      path_,
      [&](std::string& piece, const std::function<void()>& ready) {
        AppendText(piece, state, layouts, items, queueItems, &ready);
      },
      kSaveErrors, lastError_);
}

void MirrorFirstZipPlaylist(SessionState& s) {
  // An empty list leaves the single-ZIP fields as they are; it does not clear them. Code that
  // removes the last archive has to reset those fields itself.
  if (s.zipPlaylists.empty()) return;
  const ZipPlaylistState& first = s.zipPlaylists.front();
  s.hasZipPlaylist = true;
  s.zipArchive = first.archive;
  s.zipName = first.name;
  s.zipItems = first.items;
  s.zipIndex = first.index;
  s.zipMode = first.mode;
}
