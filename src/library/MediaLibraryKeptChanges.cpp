// Changes another process's lock kept from the library when the program ended: saved beside the
// library in a small file, which the next opening for writing takes back into its pending sets
// and writes with its first flush.
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/JsonScan.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/PathBytes.h"
#include "library/LibraryPaths.h"
#include "library/MediaLibrary.h"
#include "library/MediaLibraryImpl.h"
#include "platform/fs/FileSystem.h"

namespace {

// One text member, escaped so that every UTF-16 unit (a raw byte of a name included) reads back.
void AppendText(std::string& out, const char* key, std::u16string_view text) {
  // Each member ends in a comma and a space, so another can follow directly. An object whose last
  // member is written here has to cut those two characters before its closing brace.
  out += '"';
  out += key;
  out += "\": \"";
  AppendJsonEscapedPath(out, text);
  out += "\", ";
}

// Numbers are written as quoted strings, since NumberOf looks them up as strings and parses the
// digits itself: an mtime of 1700000000 becomes "mtime": "1700000000".
void AppendNumber(std::string& out, const char* key, std::string_view number) {
  out += '"';
  out += key;
  out += "\": \"";
  out += number;
  out += "\", ";
}

// A missing member reads as empty text. The loader relies on this to skip items that have no path
// or key.
std::u16string TextOf(std::string_view item, const char* key) {
  std::string decoded;
  return JsonFindString(item, key, decoded) ? PathFromJsonString(decoded) : std::u16string();
}

// The whole text must be a number that fits T. "12x", an empty text and a value out of range all
// give the fallback, never a partly read number.
template <typename T>
T NumberOf(std::string_view item, const char* key, T fallback) {
  std::string text;
  T value = fallback;
  if (!JsonFindString(item, key, text)) return fallback;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : fallback;
}

// The value starts as false, so a lookup that stores nothing reads as a cleared flag.
bool FlagOf(std::string_view item, const char* key) {
  bool value = false;
  JsonFindBool(item, key, value);
  return value;
}

// Without a precision argument, to_chars gives the shortest text that from_chars reads back to the
// same double. The "-1" on failure matches the loader's fallback for a duration.
std::string DoubleText(double value) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("-1");
}

}  // namespace

// Empty while no database path is set; saving, loading and dropping all take that as nothing to
// do.
std::u16string MediaLibrary::KeptChangesPath() const {
  const std::u16string& db = impl_->dbPath;
  return db.empty() ? std::u16string() : zfs::JoinPath(zfs::ParentPath(db), kKeptChangesFileName);
}

// Reads state guarded by the library mutex without locking it, so the caller must hold it.
bool MediaLibrary::HasKeptChanges() const {
  const Impl& d = *impl_;
  return !d.dirty.empty() || !d.pendingDelete.empty() || !d.pendingMeta.empty() || d.foldersUnsaved;
}

// Builds the JSON by hand from the pending sets, which stay as they are. True means nothing was
// lost: either the file was saved or there was nothing to keep. False means the save failed.
bool MediaLibrary::SaveKeptChanges() {
  Impl& d = *impl_;
  const std::u16string path = KeptChangesPath();
  if (path.empty() || !HasKeptChanges()) return true;
  std::string text = "{\"version\": 1,\n\"tracks\": [";
  size_t tracks = 0;
  for (const std::u16string& key : d.dirty) {
    const auto held = d.hot.find(key);
    // A dirty key without a cached record has no values to save. It is passed over before the
    // counter moves, so the commas and the logged total stay right.
    if (held == d.hot.end()) continue;
    const TrackRecord& r = held->second;
    text += tracks++ == 0 ? "\n  {" : ",\n  {";
    AppendText(text, "path", r.path);
    AppendNumber(text, "mtime", std::to_string(r.mtime));
    AppendText(text, "title", SharedTextView(r.tags.title));
    AppendText(text, "artist", SharedTextView(r.tags.artist));
    AppendText(text, "album", SharedTextView(r.tags.album));
    AppendText(text, "albumArtist", SharedTextView(r.tags.albumArtist));
    AppendText(text, "year", SharedTextView(r.tags.year));
    AppendText(text, "genre", SharedTextView(r.tags.genre));
    AppendText(text, "comment", r.tags.comment);
    AppendText(text, "lyrics", r.tags.lyrics);
    AppendText(text, "fileType", r.fileType);
    AppendNumber(text, "track", std::to_string(r.tags.trackNumber));
    AppendNumber(text, "rating", std::to_string(r.tags.rating));
    AppendNumber(text, "bitRate", std::to_string(r.tags.bitRate));
    AppendNumber(text, "duration", DoubleText(r.duration));
    text += r.tagsReady ? "\"tagsReady\": true, " : "\"tagsReady\": false, ";
    text += r.userAdded ? "\"userAdded\": true, " : "\"userAdded\": false, ";
    // The last member closes the object itself, so unlike the lists below there is no trailing
    // comma to cut.
    text += r.sessionTags ? "\"sessionTags\": true}" : "\"sessionTags\": false}";
  }
  text += "],\n\"deleted\": [";
  size_t deleted = 0;
  for (const std::u16string& key : d.pendingDelete) {
    text += deleted++ == 0 ? "\n  {" : ",\n  {";
    // This is the path key, not the path as spelled; the loader passes it through PathKey again.
    AppendText(text, "path", key);
    // Cuts the comma and space AppendText left, so {"path": "x",  becomes {"path": "x" before the
    // brace closes it.
    text.resize(text.size() - 2);
    text += '}';
  }
  text += "],\n\"meta\": [";
  size_t meta = 0;
  for (const auto& [key, value] : d.pendingMeta) {
    text += meta++ == 0 ? "\n  {" : ",\n  {";
    // Meta keys and values are byte strings, widened here to share the path escaping; the loader
    // turns them back with PathToBytes.
    AppendText(text, "key", PathFromBytes(key));
    AppendText(text, "value", PathFromBytes(value));
    text.resize(text.size() - 2);
    text += '}';
  }
  text += "]";
  // The member is written only when the list itself is unsaved. Its absence tells the loader to
  // leave the current folders alone.
  if (d.foldersUnsaved) {
    text += ",\n\"folders\": [";
    for (size_t i = 0; i < d.folders.size(); ++i) {
      text += i == 0 ? "\n  {" : ",\n  {";
      AppendText(text, "path", d.folders[i].path);
      text += d.folders[i].recursive ? "\"recursive\": true}" : "\"recursive\": false}";
    }
    text += "]";
  }
  text += "}\n";
  std::string error;
  if (DataFile::Save(path, text, {}, error)) {
    RuntimeLog::Instance().Printf(
        "media library: %zu changes the lock of another process refused are kept for the next "
        "start",
        tracks + deleted + meta + (d.foldersUnsaved ? 1 : 0));
    return true;
  }
  RuntimeLog::Instance().Printf(
      "media library: %zu changes the lock of another process refused are lost: %s",
      tracks + deleted + meta + (d.foldersUnsaved ? 1 : 0), error.c_str());
  return false;
}

// Stages the file's contents in memory and leaves the file in place, so changes not yet flushed
// survive another abrupt end. DropKeptChangesFile removes it later.
void MediaLibrary::LoadKeptChanges() {
  Impl& d = *impl_;
  const std::u16string path = KeptChangesPath();
  if (path.empty() || d.keptChangesLoaded) return;
  std::string text;
  // A failed read with neither the file nor its temporary copy present is the ordinary case of
  // nothing kept, and returns silently.
  if (!DataFile::Read(path, &text)) {
    // One there that cannot be read is kept aside and told, once.
    if (zfs::Exists(path) || zfs::Exists(DataFile::TempPath(path))) {
      DataFile::KeepAside(zfs::Exists(path) ? path : DataFile::TempPath(path),
                          "changes kept for the library");
      DataFile::NoteUnreadable(path);
    }
    return;
  }
  const JsonMembers members(text);
  std::vector<std::string> tracks, deleted, meta, folders;
  // The three arrays are required even when empty, and all are checked before any library state
  // changes, so a damaged file is never half applied.
  if (!JsonIsWellFormedObject(text) ||
      !JsonFindObjectArray(members.Find("tracks"), "tracks", tracks) ||
      !JsonFindObjectArray(members.Find("deleted"), "deleted", deleted) ||
      !JsonFindObjectArray(members.Find("meta"), "meta", meta)) {
    DataFile::KeepAside(path, "changes kept for the library");
    DataFile::NoteUnreadable(path);
    return;
  }
  const std::string_view folderMember = members.Find("folders");
  if (!folderMember.empty() && JsonFindObjectArray(folderMember, "folders", folders)) {
    std::vector<LibraryFolder> list;
    for (const std::string& item : folders) {
      LibraryFolder folder{TextOf(item, "path"), FlagOf(item, "recursive")};
      // Each folder is tested against those already accepted, so the order in the file matters and
      // the earlier entry takes precedence.
      if (RefusedFolder(folder.path, "changes kept for the library").empty() &&
          AcceptsLibraryFolder(list, folder.path))
        list.push_back(std::move(folder));
    }
    // The kept list replaces the current one whole. Marking it unsaved makes it a pending change
    // again, so HasKeptChanges reports it until it is written.
    d.folders = std::move(list);
    d.foldersSet = true;
    d.foldersUnsaved = true;
  }
  for (const std::string& item : deleted) {
    const std::u16string key = PathKey(TextOf(item, "path"));
    if (!key.empty()) d.pendingDelete.insert(key);
  }
  for (const std::string& item : tracks) {
    TrackRecord r;
    r.path = TextOf(item, "path");
    // A track is identified by its path alone; other members that are missing or unreadable just
    // take their defaults.
    if (r.path.empty()) continue;
    r.mtime = NumberOf<int64_t>(item, "mtime", 0);
    AssignSharedText(r.tags.title, TextOf(item, "title"));
    AssignSharedText(r.tags.artist, TextOf(item, "artist"));
    AssignSharedText(r.tags.album, TextOf(item, "album"));
    AssignSharedText(r.tags.albumArtist, TextOf(item, "albumArtist"));
    AssignSharedText(r.tags.year, TextOf(item, "year"));
    AssignSharedText(r.tags.genre, TextOf(item, "genre"));
    r.tags.comment = TextOf(item, "comment");
    r.tags.lyrics = TextOf(item, "lyrics");
    r.fileType = TextOf(item, "fileType");
    r.tags.trackNumber = NumberOf<int32_t>(item, "track", 0);
    r.tags.rating = NumberOf<int32_t>(item, "rating", 0);
    r.tags.bitRate = NumberOf<int32_t>(item, "bitRate", 0);
    r.duration = NumberOf<double>(item, "duration", -1.0);
    r.tagsReady = FlagOf(item, "tagsReady");
    r.userAdded = FlagOf(item, "userAdded");
    r.sessionTags = FlagOf(item, "sessionTags");
    StageTrack(std::move(r));
  }
  for (const std::string& item : meta) {
    const std::string key = PathToBytes(TextOf(item, "key"));
    // A kept value replaces one already pending under the same key. An empty value is stored like
    // any other; only an empty key is skipped.
    if (!key.empty()) d.pendingMeta[key] = PathToBytes(TextOf(item, "value"));
  }
  // Set only once everything is staged. The early returns above leave it false, so a file that was
  // not taken in is not deleted by DropKeptChangesFile.
  d.keptChangesLoaded = true;
  RuntimeLog::Instance().Printf(
      "media library: %zu changes kept at the last end are written now",
      tracks.size() + deleted.size() + meta.size() + (folderMember.empty() ? 0 : 1));
}

// Call this only after the staged changes are written, since until then the file is their only
// lasting copy. Without a completed load it does nothing, and clearing the flag lets a later load
// read a new file.
void MediaLibrary::DropKeptChangesFile() {
  Impl& d = *impl_;
  if (!d.keptChangesLoaded) return;
  d.keptChangesLoaded = false;
  const std::u16string path = KeptChangesPath();
  if (!path.empty()) zfs::DeleteFile(path);
}
