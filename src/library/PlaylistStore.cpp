/*
 * Keeps saved playlists on disk as one JSON file each, beside an index that fixes their order and
 * holds a summary of each. summaries_ is that index in memory: Load fills it, operations change it
 * and SaveIndex writes it out whole. A new list's file is written before the index names it, and a
 * removed list's file is renamed before the index drops it, so a later load can tell the two
 * apart. Creating and reading are split into steps, PrepareNew, WriteNew, AddNew and PrepareRead,
 * ReadPrepared, FinishRead, whose middle one works on its argument alone. Failures leave their
 * text in lastError_, which recovery code puts back after its own work.
 */
#include "library/PlaylistStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>

#include "foundation/AppDataDir.h"
#include "foundation/DataFile.h"
#include "foundation/JsonEscapeUtf8.h"
#include "foundation/JsonScan.h"
#include "foundation/Localization.h"
#include "foundation/SessionJson.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/PlayQueue.h"
#include "media/LocationText.h"
#include "platform/crypto/Random.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"

namespace {

constexpr char16_t kPlaylistsFolder[] = u"playlists";
constexpr char16_t kJsonSuffix[] = u".json";
// A playlist file on its way out: Remove renames the file to this before the index stops listing
// it, so that a kill between the two steps is never taken for a create stopped before its index.
constexpr char16_t kRemovedSuffix[] = u".json.removed";
constexpr std::string_view kIndexId = "index";
// Written into both kinds of file; the parsers below do not look at it.
constexpr int kFileVersion = 1;
// Bytes of the GUID-like part of a new id.
constexpr size_t kGuidBytes = 16;
// Keeps the clock part of a fallback id to four hex digits: 0x12345 becomes 0x2345.
constexpr uint64_t kTickMask = 0xFFFF;

constexpr DataFile::SaveErrorTexts kIndexSaveErrors{kErrIndexTemp, kErrIndexWrite,
                                                    kErrIndexReplace};
constexpr DataFile::SaveErrorTexts kPlaylistSaveErrors{kErrPlaylistTemp, kErrPlaylistWrite,
                                                       kErrPlaylistReplace};

bool IsAsciiBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
bool IsJsonBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Just the four ASCII blanks go; an ideographic space stays part of a name.
std::u16string TrimAsciiWhitespace(std::u16string_view s) {
  while (!s.empty() && IsAsciiBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsAsciiBlank(s.back())) s.remove_suffix(1);
  return std::u16string(s);
}

// A blank left around an id would make IsValidId refuse it, and the index entry would be dropped
// with it.
std::string TrimIdText(std::string_view s) {
  while (!s.empty() && IsJsonBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsJsonBlank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// A name or a location, escaped in one pass; a byte of a file name that is not UTF-8 is written as
// the escape of its surrogate, so the file stays UTF-8 and reads back as the same path.
void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  AppendJsonEscapedPath(out, text);
  out += '"';
}

int64_t ReadInt64(std::string_view text, std::string_view key) {
  const size_t v = SessionJson::FindValue(text, key);
  // Stays 0 when the key is missing, which ReplaceTracks takes to mean that no creation time was
  // stored.
  int64_t value = 0;
  if (v != std::string_view::npos) SessionJson::ParseLong(text.substr(v), value);
  return value;
}

// The quoted strings of the array after key, escapes decoded, handed to each in order (a string
// without escapes as it stands in the text, so that a long list makes no copy of each). Any
// element that is not a string fails the whole array; the elements before it were handed on.
bool ReadStringArray(std::string_view text, std::string_view key,
                     const std::function<void(std::string_view)>& each) {
  const size_t keyEnd = SessionJson::FindKeyEnd(text, key);
  if (keyEnd == std::string_view::npos) return false;
  const size_t open = text.find('[', keyEnd);
  if (open == std::string_view::npos) return false;
  // The search passes over strings, so a bracket in a file name such as a]b.mp3 does not end the
  // list early.
  const size_t close = SessionJson::FindOutsideStrings(text, ']', open + 1);
  if (close == std::string_view::npos) return false;
  size_t i = open + 1;
  for (;;) {
    while (i < close && (IsJsonBlank(text[i]) || text[i] == ',')) ++i;
    // Commas count as blanks here, since ParsePlaylistText has checked the JSON's form beforehand.
    // An empty array ends here without a call to each.
    if (i >= close) return true;
    const size_t end = text[i] == '"' ? SessionJson::SkipQuoted(text, i) : std::string_view::npos;
    if (end == std::string_view::npos || end > close) return false;
    // end lies just past the closing quote, so 2 comes off for the quotes: for "ab" starting at 5,
    // end is 9 and raw is the 2 characters from 6.
    const std::string_view raw = text.substr(i + 1, end - i - 2);
    if (raw.find('\\') == std::string_view::npos) {
      each(raw);
    } else {
      each(SessionJson::DecodeString(raw));
    }
    i = end;
  }
}

}  // namespace

// Both fields follow from the items, so this has to run again whenever the list behind a summary
// changes.
void PlaylistSummary::UpdateFromItems(PathsView items) {
  trackCount = items.size();
  coverHint = items.empty() ? std::u16string() : items.front();
}

PlaylistStore::PlaylistStore(std::u16string directory) : directory_(std::move(directory)) {
  // With a directory given by the caller dataFolder_ stays empty, and ReportFailedRead then leaves
  // no note for the next start.
  if (!directory_.empty()) return;
  dataFolder_ = GetAppDataDir(false);
  directory_ = zfs::JoinPath(dataFolder_, kPlaylistsFolder);
}

std::vector<std::string> PlaylistStore::UnlistedIds() const {
  std::vector<std::u16string> names;
  std::vector<std::string> unlisted;
  if (directory_.empty() || !zfs::ListRegularFileNames(directory_, &names)) return unlisted;
  // Sorted so that the order in which lists are added to the index does not depend on the
  // directory's own order.
  std::sort(names.begin(), names.end());
  const std::u16string_view extension = u".json";
  for (const std::u16string& name : names) {
    if (name.size() <= extension.size() || !name.ends_with(extension)) continue;
    std::string id =
        WideToUtf8(std::u16string_view(name).substr(0, name.size() - extension.size()));
    // The index file drops out here, because IsValidId refuses its id. Files marked as removed
    // fell out above, as their names do not end in the plain suffix.
    if (IsValidId(id) && !FindSummary(id)) unlisted.push_back(std::move(id));
  }
  return unlisted;
}

std::vector<std::u16string> PlaylistStore::UnlistedPlaylistFiles() const {
  std::vector<std::u16string> files;
  for (const std::string& id : UnlistedIds()) files.push_back(PlaylistFilePath(id));
  return files;
}

void PlaylistStore::SettleLeftoverTemps() {
  const std::u16string_view suffix = DataFile::kTempSuffix;
  const std::u16string_view json = kJsonSuffix;
  for (const std::u16string& temp : DataFile::TempsWithoutFile(directory_)) {
    const std::u16string file = temp.substr(0, temp.size() - suffix.size());
    const std::u16string name = zfs::LastComponent(file);
    if (name.size() <= json.size() || !name.ends_with(json)) continue;
    // The index's own temporary is passed over too, since its id is refused; RecoverSummaries is
    // what reads that one.
    if (!IsValidId(WideToUtf8(std::u16string_view(name).substr(0, name.size() - json.size()))))
      continue;
    // Written whole, it is the newest text of its list and takes the file's place; cut short, it
    // never was a list anyone saw.
    std::string text;
    SavedPlaylist playlist;
    const bool whole = zfs::ReadWholeFile(temp, &text) && ParsePlaylistText(text, playlist);
    if (!whole || !zfs::Rename(temp, file)) zfs::DeleteFile(temp);
  }
}

std::vector<std::u16string> PlaylistStore::RelistUnlisted() {
  // Comes first, so that a temporary turned into a playlist file is found by UnlistedIds in this
  // same call.
  SettleLeftoverTemps();
  const size_t listed = summaries_.size();
  const std::string error = lastError_;  // what the load reported stays
  std::vector<std::u16string> names;
  for (const std::string& id : UnlistedIds()) {
    SavedPlaylist playlist;
    const FileRead read = ReadPlaylistFile(id, playlist);
    // Reporting moves a damaged file aside, so just that result is reported; a file that cannot be
    // read now is skipped and stays where it is.
    if (read == FileRead::Damaged) ReportFailedRead(id, read);
    if (read != FileRead::Ok) continue;
    // Listed by the file's own id, whatever id its content claims.
    playlist.id = id;
    summaries_.push_back(SummaryOf(playlist));
    names.push_back(summaries_.back().name);
  }
  if (!names.empty() && !SaveIndex()) {
    // The new entries go in together or not at all: when the index cannot be saved, those after
    // the first listed ones are cut off again and no name is returned.
    summaries_.resize(listed);
    names.clear();
  }
  lastError_ = error;
  return names;
}

// An id becomes a file name, so it is limited to ASCII letters, digits and the underscore: pl_7
// passes, while ../x fails at its first dot and cannot lead out of the folder. The index's id is
// refused in upper case too, since some file systems ignore case.
bool PlaylistStore::IsValidId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  // "index.json" is the index itself.
  return !MediaSource::StartsWithNoCaseAscii(id, kIndexId) || id.size() != kIndexId.size();
}

std::u16string PlaylistStore::PlaylistFilePath(std::string_view id) const {
  // An empty path stands for a refused id: SavePlaylistFile and PrepareNew fail on it, and
  // ReadPlaylistFileAt answers Missing.
  if (!IsValidId(id)) return std::u16string();
  return zfs::JoinPath(directory_, Utf8ToWide(id) + kJsonSuffix);
}

std::u16string PlaylistStore::RemovedFilePath(std::string_view id) const {
  if (!IsValidId(id)) return std::u16string();
  return zfs::JoinPath(directory_, Utf8ToWide(id) + kRemovedSuffix);
}

std::u16string PlaylistStore::IndexPath() const {
  return zfs::JoinPath(directory_, kIndexFileName);
}

// The pointer leads into summaries_, so it holds only until an entry is added, erased or moved, or
// the index is loaded again.
const PlaylistSummary* PlaylistStore::FindSummary(std::string_view id) const {
  for (const PlaylistSummary& s : summaries_)
    if (s.id == id) return &s;
  return nullptr;
}

PlaylistSummary* PlaylistStore::MutableSummary(std::string_view id) {
  // Takes back just the const that FindSummary added; this method is not const, so the entry may
  // be changed.
  return const_cast<PlaylistSummary*>(FindSummary(id));
}

// exceptId lets a renamed list keep its own name or change no more than its case. PrepareNew
// passes an empty id to leave out none.
bool PlaylistStore::NameTaken(const std::u16string& name, std::string_view exceptId) const {
  for (const PlaylistSummary& s : summaries_)
    if (s.id != exceptId && MediaSource::EqualsNoCase(s.name, name)) return true;
  return false;
}

// ---- file texts --------------------------------------------------------------------------------

std::string PlaylistStore::IndexText(const std::vector<PlaylistSummary>& summaries) {
  std::string out;
  out += "{\n";
  out += fmt::format("  \"version\": {},\n", kFileVersion);
  out += "  \"playlists\": [\n";
  for (size_t i = 0; i < summaries.size(); ++i) {
    const PlaylistSummary& s = summaries[i];
    out += "    {\n      \"id\": \"";
    AppendJsonEscapedUtf8(out, s.id);
    out += "\",\n      \"name\": ";
    AppendQuoted(out, s.name);
    out += fmt::format(",\n      \"trackCount\": {},\n      \"modifiedAt\": {},\n", s.trackCount,
                       s.modifiedAt);
    out += "      \"coverHint\": ";
    AppendQuoted(out, s.coverHint);
    // JSON allows no comma after the last element, so the last entry is closed without one.
    out += i + 1 < summaries.size() ? "\n    },\n" : "\n    }\n";
  }
  out += "  ]\n}\n";
  return out;
}

namespace {

// The playlist file's text, appended to out; ready comes after each item (a save writes out there
// once a piece is full, so a long list is never held whole as text).
void AppendPlaylistText(const SavedPlaylist& playlist, std::string& out,
                        const std::function<void()>& ready) {
  out += "{\n";
  out += fmt::format("  \"version\": {},\n", kFileVersion);
  out += "  \"id\": \"";
  AppendJsonEscapedUtf8(out, playlist.id);
  out += "\",\n  \"name\": ";
  AppendQuoted(out, playlist.name);
  out += fmt::format(",\n  \"createdAt\": {},\n  \"modifiedAt\": {},\n", playlist.createdAt,
                     playlist.modifiedAt);
  out += "  \"items\": [\n";
  for (size_t i = 0; i < playlist.items.size(); ++i) {
    out += "    ";
    AppendQuoted(out, playlist.items[i]);
    out += i + 1 < playlist.items.size() ? ",\n" : "\n";
    ready();
  }
  out += "  ]\n}\n";
}

}  // namespace

std::string PlaylistStore::PlaylistText(const SavedPlaylist& playlist) {
  std::string out;
  // A guess that saves regrowing the string. A UTF-16 unit takes at most 3 bytes of UTF-8, and the
  // 8 for an item cover four spaces, two quotes, a comma and a line end. Escapes can exceed it,
  // and the string then just grows.
  size_t bytes = 256 + playlist.name.size() * 3;
  for (size_t i = 0; i < playlist.items.size(); ++i) bytes += playlist.items.Utf8(i).size() + 8;
  out.reserve(bytes);
  AppendPlaylistText(playlist, out, [] {});
  return out;
}

bool PlaylistStore::ParseIndexText(std::string_view text, std::vector<PlaylistSummary>& out,
                                   bool* complete) {
  out.clear();
  // Becomes true only if the list's closing bracket is followed by a closing brace. An empty text
  // or an object without a list is accepted yet leaves it false, so a caller that needs a finished
  // index must test both results.
  if (complete) *complete = false;
  // An empty file lists nothing; any other text must be one whole object.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return true;
  if (!JsonIsWellFormedObject(text)) return false;
  const size_t keyEnd = SessionJson::FindKeyEnd(text, "playlists");
  if (keyEnd == std::string_view::npos) return true;
  const size_t open = text.find('[', keyEnd);
  if (open == std::string_view::npos || open + 1 >= text.size()) return true;
  size_t p = open + 1;
  for (;;) {
    while (p < text.size() && (IsJsonBlank(text[p]) || text[p] == ',')) ++p;
    if (p >= text.size()) return true;
    if (text[p] == ']') {
      size_t q = p + 1;
      while (q < text.size() && IsJsonBlank(text[q])) ++q;
      if (complete) *complete = q < text.size() && text[q] == '}';
      return true;
    }
    if (text[p] != '{') {
      // Entries read before the bad one go too, so a false result does not come with half a list.
      out.clear();
      return false;
    }
    // The first brace outside strings ends the entry, which holds because IndexText writes entries
    // flat; a nested object added to the format would cut them short.
    const size_t close = SessionJson::FindOutsideStrings(text, '}', p + 1);
    if (close == std::string_view::npos) {
      out.clear();
      return false;
    }
    const std::string_view entry = text.substr(p, close - p + 1);
    PlaylistSummary s;
    std::string field;
    if (SessionJson::FindString(entry, "id", field)) s.id = TrimIdText(field);
    if (SessionJson::FindString(entry, "name", field)) s.name = PathFromJsonString(field);
    if (SessionJson::FindString(entry, "coverHint", field)) s.coverHint = PathFromJsonString(field);
    int32_t count = 0;
    SessionJson::FindInt(entry, "trackCount", count);
    // A negative count becomes 0, as the cast would turn -1 into a huge number.
    s.trackCount = count < 0 ? 0 : static_cast<uint64_t>(count);
    s.modifiedAt = ReadInt64(entry, "modifiedAt");
    // Entries without a name, or with an id that could name a file elsewhere, are dropped.
    if (IsValidId(s.id) && !s.name.empty()) out.push_back(std::move(s));
    p = close + 1;
  }
}

// out should come in fresh: its id and name stay as they were when their keys are missing, and the
// items read are added after those it already holds.
bool PlaylistStore::ParsePlaylistText(std::string_view text, SavedPlaylist& out) {
  if (!JsonIsWellFormedObject(text)) return false;
  std::string field;
  if (SessionJson::FindString(text, "id", field)) out.id = field;
  if (SessionJson::FindString(text, "name", field)) out.name = PathFromJsonString(field);
  out.createdAt = ReadInt64(text, "createdAt");
  out.modifiedAt = ReadInt64(text, "modifiedAt");
  // Each item goes in as it is read; a list that turns out not to be one leaves nothing.
  CompactPaths items;
  const auto add = [&items](std::string_view item) {
    // Empty strings are dropped, so the list can come out shorter than the array in the file.
    if (!item.empty()) items.push_back(PathFromJsonString(item));
  };
  if (ReadStringArray(text, "items", add)) {
    if (out.items.empty()) {
      out.items = std::move(items);
    } else {
      out.items.Insert(out.items.size(), std::move(items));
    }
  } else {
    // Items that are not a list of locations.
    if (SessionJson::FindKeyEnd(text, "items") != std::string_view::npos) return false;
  }
  // A file with no items key at all still counts as read, with no tracks.
  return true;
}

// ---- files -------------------------------------------------------------------------------------

bool PlaylistStore::EnsureDirectory() {
  if (zfs::CreateDirectories(directory_)) return true;
  lastError_ = LocalizeUtf8(kErrPlaylistDir);
  return false;
}

bool PlaylistStore::SaveIndex() {
  // While an index that could not be read or kept aside is still in place, a save would replace
  // its content, so each save is refused until Load clears the flag.
  if (damagedIndexInPlace_) {
    lastError_ = LocalizeUtf8(kErrIndexFormat);
    return false;
  }
  if (!EnsureDirectory()) return false;
  return DataFile::Save(IndexPath(), IndexText(summaries_), kIndexSaveErrors, lastError_);
}

bool PlaylistStore::SavePlaylistFile(const SavedPlaylist& playlist) {
  const std::u16string path = PlaylistFilePath(playlist.id);
  if (path.empty()) {
    lastError_ = LocalizeUtf8(kErrPlaylistTemp);
    return false;
  }
  if (!EnsureDirectory()) return false;
  return WritePlaylistFile(path, playlist, lastError_);
}

// The error text goes to a parameter and not straight to lastError_, so WriteNew can hold it in
// made until AddNew reports it.
bool PlaylistStore::WritePlaylistFile(const std::u16string& path, const SavedPlaylist& playlist,
                                      std::string& error) {
  return DataFile::Save(
      path,
      [&playlist](std::string& text, const std::function<void()>& ready) {
        AppendPlaylistText(playlist, text, ready);
      },
      kPlaylistSaveErrors, error);
}

PlaylistStore::FileRead PlaylistStore::ReadPlaylistFile(const std::string& id,
                                                        SavedPlaylist& out) const {
  return ReadPlaylistFileAt(PlaylistFilePath(id), id, out);
}

PlaylistStore::FileRead PlaylistStore::ReadPlaylistFileAt(const std::u16string& path,
                                                          const std::string& id,
                                                          SavedPlaylist& out) {
  out = SavedPlaylist{};
  if (path.empty()) return FileRead::Missing;
  if (!zfs::Exists(path)) {
    // A list whose file was set aside still counts as damaged, so AppendTracks refuses it instead
    // of taking it for an empty list.
    return zfs::Exists(path + DataFile::kDamagedSuffix) ? FileRead::Damaged : FileRead::Missing;
  }
  std::string text;
  // Kept apart from Damaged because the content was not seen: ReportFailedRead moves damaged files
  // aside but leaves this one where it is.
  if (!zfs::IsRegularFile(path) || !zfs::ReadWholeFile(path, &text)) return FileRead::Unreadable;
  if (!ParsePlaylistText(text, out)) {
    // The parser may have filled the id, name and times before it failed, so they are wiped again.
    out = SavedPlaylist{};
    return FileRead::Damaged;
  }
  if (out.id.empty()) out.id = id;
  return FileRead::Ok;
}

void PlaylistStore::ReportFailedRead(const std::string& id, FileRead result) {
  if (result != FileRead::Damaged) {
    lastError_ = LocalizeUtf8(kErrPlaylistRead);
    return;
  }
  lastError_ = LocalizeUtf8(kErrPlaylistDamaged);
  const std::u16string path = PlaylistFilePath(id);
  // Stops when the file is already gone from its place or cannot be moved, so one damaged list is
  // noted once and not again at each later read.
  if (!zfs::Exists(path) || !DataFile::KeepAside(path, "playlist")) return;
  DataFile::NoteUnreadable(path);
  // Met while the program runs, after its start-up message: the next start names it, once.
  if (!dataFolder_.empty()) DataFile::KeepUnreadableForNextStart(dataFolder_, path);
}

std::string PlaylistStore::MakeId() const {
  const zsys::LocalTime t = zsys::NowLocal();
  std::array<uint8_t, kGuidBytes> g{};
  if (zcrypto::RandomSource::Instance().Fill(g.data(), g.size())) {
    // Eight of the random bytes follow the date as 16 hex digits. Building the numbers by shifts
    // makes the bytes 01 02 03 04 read 01020304 whatever the machine's byte order.
    const uint32_t data1 =
        (uint32_t{g[0]} << 24) | (uint32_t{g[1]} << 16) | (uint32_t{g[2]} << 8) | g[3];
    const uint32_t data2 = (uint32_t{g[4]} << 8) | g[5];
    const uint32_t data3 = (uint32_t{g[6]} << 8) | g[7];
    return fmt::format("pl_{:04}{:02}{:02}_{:08X}{:04X}{:04X}", t.year, t.month, t.day, data1,
                       data2, data3);
  }
  // Used when the random source fails: the time to the second and the clock's low bits then set
  // the id apart.
  const uint64_t ticks = static_cast<uint64_t>(zsys::Clock::Instance().NowMs()) & kTickMask;
  return fmt::format("pl_{:04}{:02}{:02}{:02}{:02}{:02}_{:04x}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second, ticks);
}

// ---- load and recovery -------------------------------------------------------------------------

bool PlaylistStore::Load() {
  summaries_.clear();
  lastError_.clear();
  // Cleared before the index is looked at, since the saves below are refused while it is set.
  damagedIndexInPlace_ = false;
  if (!EnsureDirectory()) return false;
  const std::u16string indexPath = IndexPath();
  if (zfs::IsRegularFile(indexPath)) {
    std::string text;
    if (!zfs::ReadWholeFile(indexPath, &text)) {
      lastError_ = LocalizeUtf8(kErrIndexOpen);
      damagedIndexInPlace_ = true;  // never written over while it cannot be read
      return false;
    }
    if (ParseIndexText(text, summaries_)) {
      // Needs summaries_ filled, because it compares the marked files with the lists the index
      // names.
      FinishInterruptedRemovals();
      return true;
    }
    // A damaged index orphans no playlist: it is kept aside and rebuilt, and the damage is still
    // reported. While it cannot be kept aside it is not written over.
    damagedIndexInPlace_ = !DataFile::KeepAside(indexPath, "playlist index");
    // If the damaged index could not be kept aside, this save is refused and the recovered lists
    // exist in memory alone.
    if (RecoverSummaries()) SaveIndex();
    FinishInterruptedRemovals();
    // Set last, since the recovery steps above may have written an error of their own.
    lastError_ = LocalizeUtf8(kErrIndexFormat);
    return false;
  }
  // Without an index file the lists are rebuilt from what lies in the folder, and this counts as
  // success. On a first start nothing is found, so no index is written.
  if (RecoverSummaries()) SaveIndex();
  FinishInterruptedRemovals();
  lastError_.clear();
  return true;
}

void PlaylistStore::FinishInterruptedRemovals() {
  std::vector<std::u16string> names;
  if (!zfs::ListRegularFileNames(directory_, &names)) return;
  const std::u16string_view suffix = kRemovedSuffix;
  std::vector<std::string> marked;
  for (const std::u16string& name : names) {
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    std::string id = WideToUtf8(std::u16string_view(name).substr(0, name.size() - suffix.size()));
    if (IsValidId(id)) marked.push_back(std::move(id));
  }
  if (marked.empty()) return;
  // A list still listed whose file was marked removed (and not put back) was being removed when
  // the program stopped: the removal is finished. The marked files go once no index lists them.
  const std::string error = lastError_;
  const size_t listed = summaries_.size();
  std::erase_if(summaries_, [&](const PlaylistSummary& s) {
    return std::find(marked.begin(), marked.end(), s.id) != marked.end() &&
           !zfs::Exists(PlaylistFilePath(s.id));
  });
  // With no entry erased the index needs no save. If a needed save fails, the marked files stay,
  // so the next load can finish the removal.
  const bool indexed = summaries_.size() == listed || SaveIndex();
  lastError_ = error;
  if (!indexed) return;
  for (const std::string& id : marked) {
    // A list that has its own file as well is still listed, and its marked file is left alone.
    if (!FindSummary(id)) zfs::DeleteFile(RemovedFilePath(id));
  }
}

bool PlaylistStore::RecoverSummaries() {
  summaries_.clear();
  // A save that wrote its temporary completely but could not rename it left the newest index.
  std::string text;
  bool complete = false;
  // complete is tested as well because an empty temporary parses as an index without entries. A
  // finished one settles the matter even when it lists nothing; the playlist files are then not
  // searched.
  if (zfs::ReadWholeFile(DataFile::TempPath(IndexPath()), &text) &&
      ParseIndexText(text, summaries_, &complete) && complete)
    return !summaries_.empty();
  // A temporary that parsed but was not finished can have left entries here.
  summaries_.clear();

  std::vector<zfs::DirEntry> entries;
  if (!zfs::ListDirectory(directory_, &entries)) return false;
  const std::u16string_view suffix = kJsonSuffix;
  std::vector<SavedPlaylist> found;
  for (const zfs::DirEntry& e : entries) {
    if (!e.isRegular || e.name.size() <= suffix.size() ||
        std::u16string_view(e.name).substr(e.name.size() - suffix.size()) != suffix)
      continue;
    const std::string id =
        WideToUtf8(std::u16string_view(e.name).substr(0, e.name.size() - suffix.size()));
    SavedPlaylist p;
    // A file that cannot be read is left out of the rebuilt index but stays on disk, as
    // ReadPlaylistFile changes nothing.
    if (!IsValidId(id) || ReadPlaylistFile(id, p) != FileRead::Ok) continue;
    // The file name gives the id, because PlaylistFilePath has to lead from the entry back to this
    // file.
    p.id = id;
    found.push_back(std::move(p));
  }
  std::sort(found.begin(), found.end(), [](const SavedPlaylist& a, const SavedPlaylist& b) {
    // The order the index held is gone, so creation time replaces it. Equal times fall back on the
    // id, which keeps the result independent of the directory's order.
    return a.createdAt != b.createdAt ? a.createdAt < b.createdAt : a.id < b.id;
  });
  for (const SavedPlaylist& p : found) summaries_.push_back(SummaryOf(p));
  return !summaries_.empty();
}

PlaylistSummary PlaylistStore::SummaryOf(const SavedPlaylist& playlist) {
  PlaylistSummary s;
  s.id = playlist.id;
  // ParseIndexText drops entries without a name, so a nameless list is shown by its id and not
  // lost at the next load.
  s.name = playlist.name.empty() ? Utf8ToWide(playlist.id) : playlist.name;
  s.modifiedAt = playlist.modifiedAt;
  s.UpdateFromItems(playlist.items);
  return s;
}

// Drops the unsaved change by loading the index again. Load empties and may set lastError_, so the
// error of the failed save is carried over it. Pointers to summaries do not survive this call.
void PlaylistStore::ReloadAfterFailedSave() {
  const std::string error = lastError_;
  Load();
  lastError_ = error;
}

// ---- operations --------------------------------------------------------------------------------

bool PlaylistStore::Create(const std::u16string& name, std::vector<std::u16string> items,
                           std::string* newId) {
  NewPlaylist made;
  if (!PrepareNew(name, &made)) return false;
  made.playlist.items = std::move(items);
  // The result needs no check here: AddNew looks at made.written and reports made.error.
  WriteNew(made);
  return AddNew(made, newId);
}

bool PlaylistStore::PrepareNew(const std::u16string& name, NewPlaylist* out) {
  lastError_.clear();
  *out = NewPlaylist{};
  const std::u16string trimmed = TrimAsciiWhitespace(name);
  if (trimmed.empty()) {
    lastError_ = LocalizeUtf8(kErrNameEmpty);
    return false;
  }
  if (NameTaken(trimmed, {})) {
    lastError_ = LocalizeUtf8(kErrNameTaken);
    return false;
  }
  SavedPlaylist& playlist = out->playlist;
  playlist.id = MakeId();
  playlist.name = trimmed;
  playlist.createdAt = playlist.modifiedAt = zsys::UnixTimeNow();
  out->path = PlaylistFilePath(playlist.id);
  if (out->path.empty()) {
    lastError_ = LocalizeUtf8(kErrPlaylistTemp);
    return false;
  }
  // The folder is made in this step because WriteNew writes to the path without creating it.
  return EnsureDirectory();
}

// Touches made alone and leaves lastError_ and summaries_ as they are; the outcome waits in made
// for AddNew.
bool PlaylistStore::WriteNew(NewPlaylist& made) {
  made.written = WritePlaylistFile(made.path, made.playlist, made.error);
  return made.written;
}

bool PlaylistStore::AddNew(NewPlaylist& made, std::string* newId) {
  lastError_.clear();
  if (!made.written) {
    lastError_ = made.error;
    return false;
  }
  const SavedPlaylist& playlist = made.playlist;
  PlaylistSummary summary;
  summary.id = playlist.id;
  summary.name = playlist.name;
  summary.modifiedAt = playlist.modifiedAt;
  summary.UpdateFromItems(playlist.items);
  summaries_.push_back(std::move(summary));
  // The list's file is already on disk at this point. If the index cannot name it, both the file
  // and the new entry are taken back, so a failed create does not return as an unlisted list.
  if (!SaveIndex()) {
    DiscardNew(made);
    std::erase_if(summaries_, [&](const PlaylistSummary& s) { return s.id == playlist.id; });
    return false;
  }
  if (newId) *newId = playlist.id;
  return true;
}

void PlaylistStore::DiscardNew(const NewPlaylist& made) {
  // made.path is also set when nothing was written, so the flag decides whether there is a file to
  // delete.
  if (made.written) zfs::DeleteFile(made.path);
}

bool PlaylistStore::Rename(const std::string& id, const std::u16string& newName) {
  lastError_.clear();
  PlaylistSummary* summary = MutableSummary(id);
  if (!summary) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  const std::u16string trimmed = TrimAsciiWhitespace(newName);
  if (trimmed.empty()) {
    lastError_ = LocalizeUtf8(kErrNameEmpty);
    return false;
  }
  if (NameTaken(trimmed, id)) {
    lastError_ = LocalizeUtf8(kErrNameTaken);
    return false;
  }
  SavedPlaylist playlist;
  // The name stands in the list's own file as well as in the index, so that file is read and
  // written again whole. A list whose file is missing or damaged is therefore not renamed.
  if (const FileRead read = ReadPlaylistFile(id, playlist); read != FileRead::Ok) {
    ReportFailedRead(id, read);
    return false;
  }
  // The file is named by the index's id, whatever id its content claims.
  playlist.id = id;
  playlist.name = trimmed;
  playlist.modifiedAt = zsys::UnixTimeNow();
  // The summary is changed after this succeeds, so a failed write leaves the old name in memory.
  if (!SavePlaylistFile(playlist)) return false;
  summary->name = trimmed;
  summary->modifiedAt = playlist.modifiedAt;
  summary->UpdateFromItems(playlist.items);
  return SaveIndex();
}

bool PlaylistStore::Remove(const std::string& id) {
  lastError_.clear();
  if (!FindSummary(id)) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  // The file is marked removed first: a kill before the index is saved leaves a listed list
  // whose file is marked, which the next load finishes removing; a kill after it leaves only the
  // marked file, which no one lists again.
  const std::u16string path = PlaylistFilePath(id);
  const std::u16string removed = RemovedFilePath(id);
  // False as well when there is no file to rename; the entry is removed from the index all the
  // same.
  const bool marked = zfs::Exists(path) && zfs::Rename(path, removed);
  std::erase_if(summaries_, [&](const PlaylistSummary& s) { return s.id == id; });
  if (!SaveIndex()) {
    // The file gets its name back before the reload. Otherwise FinishInterruptedRemovals, which
    // Load runs, would find it marked and finish the very removal that failed.
    if (marked) zfs::Rename(removed, path);
    ReloadAfterFailedSave();
    return false;
  }
  // If the rename did not work, the file is still under its own name and is deleted there.
  zfs::DeleteFile(marked ? removed : path);
  return true;
}

bool PlaylistStore::Move(size_t from, size_t to) {
  lastError_.clear();
  const size_t n = summaries_.size();
  if (from >= n) {
    lastError_ = LocalizeUtf8(kErrBadPlaylistIndex);
    return false;
  }
  // to is an insertion position counted before the move, with n meaning after the last entry;
  // larger values are taken as n.
  to = std::min(to, n);
  // Dropping an entry right before or right after itself changes nothing, so no save is needed.
  if (to == from || to == from + 1) return true;
  PlaylistSummary entry = std::move(summaries_[from]);
  summaries_.erase(summaries_.begin() + static_cast<std::ptrdiff_t>(from));
  // Taking the entry out shifts the later ones down by one: from 1 to 4 inserts at 3, while from 3
  // to 1 inserts at 1.
  const size_t at = from < to ? to - 1 : to;
  summaries_.insert(summaries_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  if (!SaveIndex()) {
    ReloadAfterFailedSave();
    return false;
  }
  return true;
}

bool PlaylistStore::ReadPlaylist(const std::string& id, SavedPlaylist& out) {
  PendingRead read;
  if (!PrepareRead(id, &read)) return false;
  // The result is kept in read, and FinishRead turns a failure into lastError_.
  ReadPrepared(read);
  return FinishRead(read, out);
}

bool PlaylistStore::PrepareRead(const std::string& id, PendingRead* out) {
  lastError_.clear();
  *out = PendingRead{};
  out->id = id;
  if (!FindSummary(id)) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  // Path and id are copied into out, so the reading step needs nothing from the store.
  out->path = PlaylistFilePath(id);
  return true;
}

// Uses only what PrepareRead put into read; summaries_ and lastError_ are neither read nor
// changed.
void PlaylistStore::ReadPrepared(PendingRead& read) {
  read.result = ReadPlaylistFileAt(read.path, read.id, read.playlist);
}

bool PlaylistStore::FinishRead(PendingRead& read, SavedPlaylist& out) {
  lastError_.clear();
  out = SavedPlaylist{};
  // The playlist may have gone while its file was read.
  PlaylistSummary* summary = MutableSummary(read.id);
  if (!summary) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  if (read.result != FileRead::Ok) {
    ReportFailedRead(read.id, read.result);
    return false;
  }
  out = std::move(read.playlist);
  // The index decides id and name, even where the file's content says otherwise.
  out.id = summary->id;
  out.name = summary->name;
  // Corrects the track count and cover hint in memory to match the file. The index is not saved
  // here, so this reaches the disk with its next save.
  summary->UpdateFromItems(out.items);
  return true;
}

bool PlaylistStore::SetTracks(const std::string& id, std::vector<std::u16string> items) {
  return ReplaceTracks(id, std::move(items));
}

bool PlaylistStore::ReplaceTracks(const std::string& id, std::vector<std::u16string>&& items) {
  lastError_.clear();
  PlaylistSummary* summary = MutableSummary(id);
  if (!summary) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  SavedPlaylist playlist;
  const int64_t now = zsys::UnixTimeNow();
  // Of the old file only the creation time survives; its tracks are not kept. A file that cannot
  // be read whole is not written over.
  std::string old;
  const std::u16string path = PlaylistFilePath(id);
  if (zfs::Exists(path)) {
    if (!zfs::IsRegularFile(path) || !zfs::ReadWholeFile(path, &old)) {
      ReportFailedRead(id, FileRead::Unreadable);
      return false;
    }
    // Checks the old file's form without decoding its tracks, as one number is all that is taken
    // from it.
    if (!JsonIsWellFormedObject(old)) {
      ReportFailedRead(id, FileRead::Damaged);
      return false;
    }
    playlist.createdAt = ReadInt64(old, "createdAt");
  } else if (zfs::Exists(path + DataFile::kDamagedSuffix)) {
    ReportFailedRead(id, FileRead::Damaged);
    return false;
  } else {
    playlist.createdAt = now;
  }
  playlist.id = summary->id;
  playlist.name = summary->name;
  playlist.items = std::move(items);
  playlist.modifiedAt = now;
  // An old file without a creation time reads as 0 and is given the present time.
  if (playlist.createdAt == 0) playlist.createdAt = playlist.modifiedAt;
  if (!SavePlaylistFile(playlist)) return false;
  summary->modifiedAt = playlist.modifiedAt;
  summary->UpdateFromItems(playlist.items);
  return SaveIndex();
}

bool PlaylistStore::AppendTracks(const std::string& id, const std::vector<std::u16string>& items) {
  lastError_.clear();
  if (!FindSummary(id)) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  SavedPlaylist playlist;
  const FileRead read = ReadPlaylistFile(id, playlist);
  // A missing file is let through with playlist empty, so the added tracks become the whole list.
  // The other failures stop here, before the tracks they hide could be replaced.
  if (read != FileRead::Ok && read != FileRead::Missing) {
    ReportFailedRead(id, read);
    return false;
  }
  playlist.items.Insert(playlist.items.size(), items);
  // The file is written whole again with old and new tracks; ReplaceTracks also sees to the times,
  // the summary and the index.
  return ReplaceTracks(id, playlist.items.ToVector());
}

bool PlaylistStore::LoadIntoQueue(const std::string& id, PlayQueue& queue, int playMode) {
  SavedPlaylist playlist;
  if (!ReadPlaylist(id, playlist)) return false;
  return LoadIntoQueue(id, std::move(playlist.items), queue, playMode);
}

bool PlaylistStore::LoadIntoQueue(const std::string& id, CompactPaths items, PlayQueue& queue,
                                  int playMode) {
  lastError_.clear();
  const PlaylistSummary* summary = FindSummary(id);
  if (!summary) {
    lastError_ = LocalizeUtf8(kErrNoPlaylist);
    return false;
  }
  // The number is not checked, as the queue treats an unknown mode as Sequential.
  const PlayMode mode = static_cast<PlayMode>(playMode);
  // Handled apart because SetTemporaryList reports an empty list as an error, while an empty saved
  // playlist may be loaded. Clear keeps the queue's old mode, so the mode is set by hand.
  if (items.empty()) {
    queue.Clear();
    queue.history.clear();
    queue.mode = mode;
    queue.SetSourceSavedPlaylist(summary->id, summary->name);
    return true;
  }
  if (!queue.SetTemporaryList(std::move(items), 0, mode)) {
    lastError_ = queue.lastError;
    return false;
  }
  // Has to follow SetTemporaryList, which clears the queue and with it sets the source back to a
  // temporary list.
  queue.SetSourceSavedPlaylist(summary->id, summary->name);
  return true;
}
