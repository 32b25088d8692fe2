// The track and tag functions of the engine table. A script may read the tags of any audio path
// it names, but writes only the current track: a downloaded skin's script must not rewrite the
// user's files. Reading and writing run inside the script's frame; the frame's budget grows by
// the time they really took, once a frame, and the budget is checked when they return.
#include "scripting/LuaUiEngineTags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/AudioFileTypes.h"
#include "media/CdLocations.h"
#include "media/NetworkLocations.h"
#include "media/PlayableAudio.h"
#include "metadata/TagService.h"
#include "platform/sys/Clock.h"
#include "scripting/LuaUiEngineCommon.h"
#include "scripting/UiScriptApp.h"

namespace {

using Impl = LuaUiScriptHost::Impl;

constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxTextBytes = 4096;
constexpr size_t kMaxYearBytes = 32;
constexpr size_t kMaxLyricsBytes = 262144;
constexpr lua_Integer kMaxTrackNumber = 9999;
constexpr uint64_t kTagReadBudgetMs = 2000;
constexpr uint64_t kTagWriteBudgetMs = 8000;
constexpr int64_t kMaxSampleRate = 768000;
constexpr int64_t kMaxChannels = 32;
constexpr int64_t kMaxBitrate = 100000000;
constexpr double kMaxSeconds = 604800;

enum class TagClass { None, ReadWrite, Session };
constexpr const char* kTagClassNames[] = {"none", "readwrite", "session"};

enum class PathStatus { Ok, InvalidUtf8, NoCurrentFile };

// The string keys of the tags table with their write limits, in the order they are parsed.
enum TagKey { kTitle, kArtist, kAlbum, kAlbumArtist, kYear, kComment, kGenre, kLyrics, kKeyCount };
struct TagField {
  const char* key;
  size_t limit;
};
constexpr TagField kTagFields[kKeyCount] = {
    {"title", kMaxTextBytes},        {"artist", kMaxTextBytes},  {"album", kMaxTextBytes},
    {"album_artist", kMaxTextBytes}, {"year", kMaxYearBytes},    {"comment", kMaxTextBytes},
    {"genre", kMaxTextBytes},        {"lyrics", kMaxLyricsBytes}};
constexpr char kAlbumArtistAlias[] = "albumArtist";

TagClass Capability(const std::u16string& path) {
  if (path.empty()) return TagClass::None;
  std::u16string slashed = path;
  std::replace(slashed.begin(), slashed.end(), u'\\', u'/');
  if (MediaSource::IsNetworkUrlText(slashed) || MediaSource::IsNetworkUrlText(path))
    return TagClass::None;
  if (CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path)) return TagClass::Session;
  if (!IsAudioFile(path)) return TagClass::None;
  // The file's content decides, as for every other tag road: MP3 and FLAC are written whatever the
  // name, other audio keeps the script's tags in the session.
  switch (TagSupportLevel(path)) {
    case kTagsReadWrite:
      return TagClass::ReadWrite;
    case kTagsNone:
      return TagClass::None;
    default:
      return TagClass::Session;
  }
}

// Checks the path argument's bytes (raising the function's messages); null when it is absent.
const char* PathArgBytes(lua_State* L, int index, const char* name, size_t* n) {
  *n = 0;
  if (lua_isnoneornil(L, index)) return nullptr;
  const int t = lua_type(L, index);
  if (t != LUA_TSTRING && t != LUA_TNUMBER) luaL_error(L, "%s: path must be a string", name);
  const char* s = lua_tolstring(L, index, n);
  if (*n == 0) luaL_error(L, "%s: path is empty", name);
  if (*n > kMaxPathBytes)
    luaL_error(L, "%s: path too long (>%d)", name, static_cast<int>(kMaxPathBytes));
  if (std::memchr(s, 0, *n)) luaL_error(L, "%s: path contains NUL", name);
  return s;
}

// The argument's path, else the current track's.
std::u16string ResolvePath(const Impl* h, const char* bytes, size_t n, bool requireCurrent,
                           PathStatus* status) {
  *status = PathStatus::Ok;
  if (bytes) {
    std::u16string path = PathFromBytes(std::string_view(bytes, n));
    if (path.empty()) *status = PathStatus::InvalidUtf8;
    return path;
  }
  std::u16string path = h->CurrentTrackPath();
  if (requireCurrent && path.empty()) *status = PathStatus::NoCurrentFile;
  return path;
}

void RaisePathStatus(lua_State* L, PathStatus status, const char* name) {
  if (status == PathStatus::InvalidUtf8) luaL_error(L, "%s: invalid utf-8 path", name);
  if (status == PathStatus::NoCurrentFile) luaL_error(L, "%s: no current file", name);
}

int64_t NowNs() { return zsys::Clock::Instance().NowNs(); }

// Raises the messages of ParseTagTable for the tags table at index, then pushes a plain copy of
// its keys (read through its metatable), so that merging it runs no script code.
void ValidateTagTable(lua_State* L, int index, const char* name) {
  if (!lua_istable(L, index)) luaL_error(L, "%s: tags must be a table", name);
  lua_createtable(L, 0, kKeyCount + 2);
  const int copy = lua_gettop(L);
  auto take = [&](const char* key, size_t limit) {
    lua_getfield(L, index, key);
    const int t = lua_type(L, -1);
    size_t n = 0;
    if (t == LUA_TSTRING || t == LUA_TNUMBER) lua_tolstring(L, -1, &n);
    if (n > limit)
      luaL_error(L, "%s: field '%s' too long (>%d)", name, key, static_cast<int>(limit));
    lua_setfield(L, copy, key);
  };
  for (const TagField& f : kTagFields) take(f.key, f.limit);
  take(kAlbumArtistAlias, kMaxTextBytes);
  lua_getfield(L, index, "track");
  if (!lua_isnil(L, -1)) {
    if (!lua_isnumber(L, -1)) luaL_error(L, "%s: track must be a number", name);
    if (!std::isfinite(lua_tonumber(L, -1))) luaL_error(L, "%s: track is not finite", name);
  }
  lua_setfield(L, copy, "track");
}

// table[key] as wide text: numbers become text, other non-strings empty (limits checked before).
std::u16string TagStringField(lua_State* L, int index, const char* key) {
  lua_getfield(L, index, key);
  const int t = lua_type(L, -1);
  std::u16string text;
  if (t == LUA_TSTRING || t == LUA_TNUMBER) {
    size_t n = 0;
    const char* s = lua_tolstring(L, -1, &n);
    text = Utf8ToWide(std::string_view(s, n));
  }
  lua_pop(L, 1);
  return text;
}

bool FieldPresent(lua_State* L, int index, const char* key) {
  const bool present = lua_getfield(L, index, key) != LUA_TNIL;
  lua_pop(L, 1);
  return present;
}

int32_t TrackField(lua_State* L, int index) {
  lua_getfield(L, index, "track");
  const double v = lua_isnil(L, -1) ? 0 : lua_tonumber(L, -1);
  lua_pop(L, 1);
  return static_cast<int32_t>(std::clamp<double>(std::round(v), 0, kMaxTrackNumber));
}

// The script's table merged over base: every key present in the table replaces the file's value.
void MergeTagTable(lua_State* L, int index, TrackTags& base) {
  SharedText* texts[kKeyCount] = {&base.title, &base.artist, &base.album, &base.albumArtist,
                                  &base.year,  nullptr,      &base.genre, nullptr};
  for (int k = 0; k < kKeyCount; ++k) {
    const char* key = kTagFields[k].key;
    bool present = FieldPresent(L, index, key);
    std::u16string value = TagStringField(L, index, key);
    if (k == kAlbumArtist) {
      present = present || FieldPresent(L, index, kAlbumArtistAlias);
      if (value.empty()) value = TagStringField(L, index, kAlbumArtistAlias);
    }
    if (!present) continue;
    if (k == kComment)
      base.comment = std::move(value);
    else if (k == kLyrics)
      base.lyrics = std::move(value);
    else
      AssignSharedText(*texts[k], std::move(value));
  }
  if (FieldPresent(L, index, "track")) base.trackNumber = TrackField(L, index);
}

void SetStringField(lua_State* L, const char* key, std::u16string_view value) {
  const std::string utf8 = WideToUtf8(value);
  lua_pushlstring(L, utf8.data(), utf8.size());
  lua_setfield(L, -2, key);
}

void PushTagsTable(lua_State* L, const TrackTags& tags) {
  lua_createtable(L, 0, kKeyCount + 1);
  SetStringField(L, "title", SharedTextView(tags.title));
  SetStringField(L, "artist", SharedTextView(tags.artist));
  SetStringField(L, "album", SharedTextView(tags.album));
  SetStringField(L, "album_artist", SharedTextView(tags.albumArtist));
  SetStringField(L, "year", SharedTextView(tags.year));
  SetStringField(L, "comment", tags.comment);
  SetStringField(L, "genre", SharedTextView(tags.genre));
  SetStringField(L, "lyrics", tags.lyrics);
  lua_pushinteger(L, std::clamp<lua_Integer>(tags.trackNumber, 0, kMaxTrackNumber));
  lua_setfield(L, -2, "track");
}

bool KeyEqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view TagValue(const TrackInfo& info, std::string_view key) {
  for (const TrackInfoTag& t : info.tags) {
    if (KeyEqualsIgnoringCase(t.key, key)) return t.value;
  }
  return {};
}

// The leading decimal integer of a "track" entry ("3/12" gives 3); 0 without digits or when it
// does not fit an int.
lua_Integer LeadingTrackNumber(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data()) return 0;
  return std::clamp<lua_Integer>(value, 0, kMaxTrackNumber);
}

}  // namespace

std::u16string LuaUiScriptHost::Impl::CurrentTrackPath() const {
  if (!app) return {};
  std::u16string path = app->PlayerPath();
  return path.empty() ? app->QueueCurrentPath() : path;
}

int LuaUiFilePath(lua_State* L) {
  Impl* h = UiLoadedHost(L, "file_path");
  const std::string utf8 = PathToBytes(h->CurrentTrackPath());
  if (utf8.empty() || utf8.size() > kMaxPathBytes)
    lua_pushnil(L);
  else
    lua_pushlstring(L, utf8.data(), utf8.size());
  return 1;
}

int LuaUiTrackInfo(lua_State* L) {
  Impl* h = UiLoadedHost(L, "track_info");
  const bool open = h->app && h->app->IsTrackOpen();
  const std::u16string path = h->CurrentTrackPath();
  if (path.empty() && !open) {
    lua_pushnil(L);
    return 1;
  }
  const TrackInfo info = h->app->CurrentTrackInfo();
  lua_createtable(L, 0, 16);
  SetStringField(L, "path", path);
  SetStringField(L, "title", h->app->NowPlayingTitleText());
  lua_pushlstring(L, info.codecName.data(), info.codecName.size());
  lua_setfield(L, -2, "codec");
  lua_pushinteger(L, std::clamp<int64_t>(info.sampleRate, 0, kMaxSampleRate));
  lua_setfield(L, -2, "sample_rate");
  lua_pushinteger(L, std::clamp<int64_t>(info.channels, 0, kMaxChannels));
  lua_setfield(L, -2, "channels");
  lua_pushinteger(L, std::clamp<int64_t>(info.bitRate, 0, kMaxBitrate));
  lua_setfield(L, -2, "bitrate");
  double duration = open ? h->app->Duration() : info.duration;
  if (!std::isfinite(duration) || duration < 0) duration = 0;
  lua_pushnumber(L, std::min(duration, kMaxSeconds));
  lua_setfield(L, -2, "duration");
  for (const char* key : {"artist", "album", "album_artist"}) {
    const std::string_view v = TagValue(info, key);
    lua_pushlstring(L, v.data(), v.size());
    lua_setfield(L, -2, key);
  }
  const std::string_view date = TagValue(info, "date");
  const std::string_view year = date.empty() ? TagValue(info, "year") : date;
  lua_pushlstring(L, year.data(), year.size());
  lua_setfield(L, -2, "year");
  for (const char* key : {"genre", "comment"}) {
    const std::string_view v = TagValue(info, key);
    lua_pushlstring(L, v.data(), v.size());
    lua_setfield(L, -2, key);
  }
  lua_pushinteger(L, LeadingTrackNumber(TagValue(info, "track")));
  lua_setfield(L, -2, "track");
  return 1;
}

int LuaUiTagCapability(lua_State* L) {
  Impl* h = UiLoadedHost(L, "tag_capability");
  constexpr char kName[] = "engine.tag_capability";
  size_t n = 0;
  const char* bytes = PathArgBytes(L, 1, kName, &n);
  PathStatus status = PathStatus::Ok;
  TagClass c = TagClass::None;
  {
    const std::u16string path = ResolvePath(h, bytes, n, false, &status);
    c = Capability(path);
  }
  RaisePathStatus(L, status, kName);
  lua_pushstring(L, kTagClassNames[static_cast<int>(c)]);
  return 1;
}

namespace {

// engine.tag_read after its checks: reads the tags (the frame gets the time that took) and pushes
// the two results. Its C++ values are gone when it returns, so the budget check after it may raise.
int ReadTagsOf(lua_State* L, Impl* h, const char* bytes, size_t n) {
  PathStatus status = PathStatus::Ok;
  const std::u16string path = ResolvePath(h, bytes, n, true, &status);
  TrackTags tags;
  std::string error;
  const int64_t start = NowNs();
  const bool read = (h->app && h->app->ReadTagsForEditor(path, tags)) ||
                    ReadFileTagsOrNone(path, tags, &error, true);
  h->GrantCallTime(start, kTagReadBudgetMs);
  if (read) {
    PushTagsTable(L, tags);
    lua_pushnil(L);
  } else {
    lua_pushnil(L);
    lua_pushstring(L, error.empty() ? "tag load failed" : error.c_str());
  }
  return 2;
}

}  // namespace

int LuaUiTagRead(lua_State* L) {
  Impl* h = UiLoadedHost(L, "tag_read");
  constexpr char kName[] = "engine.tag_read";
  size_t n = 0;
  const char* bytes = PathArgBytes(L, 1, kName, &n);
  PathStatus status = PathStatus::Ok;
  TagClass c = TagClass::None;
  {
    const std::u16string path = ResolvePath(h, bytes, n, true, &status);
    c = Capability(path);
  }
  RaisePathStatus(L, status, kName);
  int results = 2;
  if (c == TagClass::None) {
    lua_pushnil(L);
    lua_pushstring(L, "unsupported format");
  } else {
    results = ReadTagsOf(L, h, bytes, n);
  }
  // However the script calls it, its time stays bounded: past the deadline the call raises.
  LuaBudgetCheck(L);
  return results;
}

namespace {

// engine.tag_write after its checks: merges the checked tags table at index over the file's tags,
// writes them to the file (fileTags) or the library (the frame gets the time that took) and
// pushes the two results. Its C++ values are gone when it returns.
void WriteTagsOf(lua_State* L, Impl* h, const char* bytes, size_t n, bool fileTags, int index) {
  PathStatus status = PathStatus::Ok;
  const std::u16string path = ResolvePath(h, bytes, n, true, &status);
  const int64_t start = NowNs();
  TrackTags record;
  if (!ReadFileTagsOrNone(path, record, nullptr, true)) record = TrackTags();
  MergeTagTable(L, index, record);
  bool ok = false;
  std::string error;
  if (fileTags) {
    h->app->ReleaseTrackForTagWrite(path);
    ok = WriteFileTags(path, record, &error);
    if (ok) {
      h->app->OnTrackTagsWritten(path, true, true);
    } else {
      h->app->ReopenAfterTagWrite(true);
      if (error.empty()) error = "tag save failed";
    }
  } else {
    ok = h->app->StoreTagsInLibrary(path, record);
    if (ok)
      h->app->OnTrackTagsWritten(path, true, false);
    else
      error = "session tag save failed";
  }
  h->GrantCallTime(start, kTagWriteBudgetMs);
  lua_pushboolean(L, ok);
  if (ok)
    lua_pushnil(L);
  else
    lua_pushstring(L, error.c_str());
}

}  // namespace

int LuaUiTagWrite(lua_State* L) {
  Impl* h = UiLoadedHost(L, "tag_write");
  constexpr char kName[] = "engine.tag_write";
  if (!lua_istable(L, 1)) return luaL_error(L, "%s: first argument must be tags table", kName);
  size_t n = 0;
  const char* bytes = PathArgBytes(L, 2, kName, &n);
  PathStatus status = PathStatus::Ok;
  TagClass c = TagClass::None;
  bool target = false;
  {
    const std::u16string path = ResolvePath(h, bytes, n, true, &status);
    c = Capability(path);
    // Only the track that plays (or is current in the queue) may be rewritten.
    target = !path.empty() && h->app && path == h->CurrentTrackPath();
  }
  RaisePathStatus(L, status, kName);
  if (c == TagClass::None || !target) {
    lua_pushboolean(L, false);
    lua_pushstring(L, "not writable");
  } else {
    ValidateTagTable(L, 1, kName);
    WriteTagsOf(L, h, bytes, n, c == TagClass::ReadWrite, lua_gettop(L));
  }
  LuaBudgetCheck(L);
  return 2;
}
