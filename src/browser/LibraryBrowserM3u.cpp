// M3U files and the playlists view: a read file becomes a saved playlist, and the selected list
// is what an export writes.

#include <filesystem>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/PlaylistStore.h"
#include "library/TrackDurationCache.h"
#include "media/NetworkLocations.h"
#include "metadata/LocationTitles.h"

namespace {

// Turns an M3U file into a saved playlist in stages that share one M3uImport: prepare takes a
// name, read parses the file, write puts the playlist in its file, and finish adds it to the store
// and opens it. An import that cannot be used is abandoned, which discards the new playlist.
// ImportM3uPlaylist runs the stages in one go for paths already read. The export side checks the
// selected list, builds its items and forms a usable file name.
constexpr char kImportCaption[] = "menu.pl_import_m3u";
constexpr char kExportCaption[] = "menu.pl_save_as_m3u8";
constexpr int64_t kImportStages = 2;

bool EndsWithNoCase(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Whether the store's file gives these paths back as they are: none empty, no control character
// and no unpaired surrogate (those the file's text would not keep).
bool RoundTripsThroughStore(const CompactPaths& paths) {
  std::u16string path;
  for (size_t at = 0; at < paths.size(); ++at) {
    paths.CopyInto(at, path);
    if (path.empty()) return false;
    for (size_t i = 0; i < path.size(); ++i) {
      const char16_t c = path[i];
      if (c < 0x20) return false;
      if (c >= 0xD800 && c <= 0xDBFF) {
        // A high surrogate needs a low one right behind it, and the pair is then stepped over as
        // one: D83D DE00 passes, while D83D at the end of a path fails.
        if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) return false;
        ++i;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

std::shared_ptr<LibraryBrowser::M3uImport> LibraryBrowser::PrepareM3uImport(
    const std::u16string& file) {
  auto import = std::make_shared<M3uImport>();
  import->file = file;
  // The result is never null. Without a playlist store it carries only the file, and
  // FinishM3uImport turns it down.
  if (!playlists_) return import;
  // Only the last extension goes: "Road.Mix.m3u8" gives the name "Road.Mix", which
  // UniquePlaylistName then works from.
  const std::u16string stem =
      PathFromBytes(std::filesystem::path(PathToBytes(file)).stem().native());
  import->named = playlists_->PrepareNew(UniquePlaylistName(stem), &import->playlist);
  // Kept with the import because FinishM3uImport reports it later, when LastError may speak of
  // another call.
  if (!import->named) import->storeError = playlists_->LastError();
  return import;
}

// The entry count is stored apart from the paths, since WriteM3uImport moves them out and
// FinishM3uImport still has to tell an empty file from a written one.
void LibraryBrowser::ReadM3uImport(M3uImport& import, const std::atomic<bool>* cancel) {
  import.read = ReadM3uPaths(import.file, cancel);
  import.entries = import.read.paths.size();
}

void LibraryBrowser::WriteM3uImport(M3uImport& import, const std::atomic<bool>* cancel) {
  const auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  // Returning here leaves the paths in read.paths, where FinishM3uImport looks when the playlist
  // has none. Past this point they are checked for keep before the move takes them away.
  if (!import.named || import.read.isHls || import.read.paths.empty() || cancelled()) return;
  import.keep = RoundTripsThroughStore(import.read.paths);
  import.playlist.playlist.items = std::move(import.read.paths);
  PlaylistStore::WriteNew(import.playlist);
}

void LibraryBrowser::AbandonM3uImport(const M3uImport& import) {
  PlaylistStore::DiscardNew(import.playlist);
}

bool LibraryBrowser::ImportM3uPlaylist(const std::u16string& file, M3uPathList read) {
  const std::shared_ptr<M3uImport> import = PrepareM3uImport(file);
  import->read = std::move(read);
  import->entries = import->read.paths.size();
  // Without a cancel flag the write cannot be interrupted.
  WriteM3uImport(*import, nullptr);
  return FinishM3uImport(*import);
}

// Reports every failure to the user except a missing store, and returns true only once the
// playlist is in the store.
bool LibraryBrowser::FinishM3uImport(M3uImport& import) {
  const M3uPathList& read = import.read;
  if (read.isHls) {
    AbandonM3uImport(import);
    host_.ShowMessage(kImportCaption, Localize("msg.m3u_hls"), false);
    return false;
  }
  if (import.entries == 0) {
    AbandonM3uImport(import);
    // No entries with an error text means the file could not be read; without one, it was read and
    // holds nothing.
    if (!read.error.empty()) {
      host_.ShowMessage(kImportCaption, Localize("msg.m3u_read_fail"), true);
    } else {
      host_.ShowMessage(kImportCaption, Localize("msg.m3u_empty"), false);
    }
    return false;
  }
  if (!playlists_) {
    AbandonM3uImport(import);
    return false;
  }
  // The paths went to the new playlist, unless the store could not name one.
  CompactPaths& paths = import.playlist.playlist.items;
  const CompactPaths& located = paths.empty() ? read.paths : paths;
  // Titles are tied to entries by index, so an index beyond the list is skipped. Only network
  // streams take their title from the file.
  for (const auto& [index, title] : read.titles) {
    if (index >= located.size()) continue;
    const std::u16string path = located[index];
    if (MediaSource::IsNetworkStream(path)) SetUrlTitle(path, title, false);
  }
  // The progress window opens only for large imports, and each way out after this has to close it.
  const bool progress = import.entries >= kImportProgressEntries;
  if (progress) {
    const std::u16string count = LocalizeNumberWide(import.entries);
    host_.ProgressOpen(Localize("msg.import_progress_title"), Localize("msg.rip_preparing"));
    host_.ProgressUpdate(
        0, kImportStages,
        LocalizeFormat(CountKey("msg.import_adding", import.entries).c_str(), {count, count}));
    host_.ProgressPump();
  }
  std::string id;
  const bool made = import.named && playlists_->AddNew(import.playlist, &id);
  if (!made) {
    if (progress) host_.ProgressClose();
    // AddNew is not called for an unnamed import, so the store's last error would not belong to
    // it; the one saved by PrepareM3uImport is shown instead.
    const std::string& error = import.named ? playlists_->LastError() : import.storeError;
    host_.ShowMessage("msg.m3u_import_fail", Utf8ToWide(error), true);
    return false;
  }
  if (progress) {
    host_.ProgressUpdate(1, kImportStages, Localize("msg.import_saving"));
    host_.ProgressPump();
  }
  if (viewMode_ != kViewPlaylists) SetLibraryViewMode(kViewPlaylists);
  // The rows must be rebuilt in the playlists view before the new id can be found among them.
  RebuildLibraryPaneRows(true);
  const int32_t row = FindSavedPlaylistRow(id);
  if (progress) host_.ProgressClose();
  if (row >= 0) {
    SetFocusedListPane(kFirstLibraryRole);
    ResetBrowseSelectionToPlaying();
    selectedRow_ = row;
    // The new row opens on the tracks in hand rather than reading its file back.
    if (import.keep) {
      // The tracks are on offer under this id for the one OpenLibraryRow call below and cleared
      // right after it. They are offered only when the stored file would give back the same paths.
      savedInHandId_ = id;
      savedInHand_ = std::move(paths);
    }
    OpenLibraryRow(row);
    savedInHandId_.clear();
    savedInHand_.clear();
    NotifyPlaylistChanged();
    EnsureLibraryRowVisible(row);
  }
  host_.SaveSession();
  return true;
}

bool LibraryBrowser::ExportableSelectedList(std::u16string* name, PathList* tracks) {
  if (viewMode_ != kViewPlaylists) return false;
  if (selectedRow_ < 0 || static_cast<size_t>(selectedRow_) >= rows_.size()) {
    host_.ShowMessage(kExportCaption, Localize("msg.save_as_need"), false);
    return false;
  }
  // A copy of the row, so that it stays valid whatever the calls below do to rows_.
  const LibraryPaneRow row = rows_[static_cast<size_t>(selectedRow_)];
  // Only saved and temporary lists can be exported; other rows are refused without a message.
  if (row.kind != PlaylistSource::Saved && row.kind != PlaylistSource::Temporary) return false;
  host_.EndLibraryInlineEdit();
  if (!SelectedListTracks(row, kExportCaption, tracks)) return false;
  *name = row.kind == PlaylistSource::Saved ? row.displayName
                                            : std::u16string(Localize("name.temp_playlist"));
  if (tracks->empty()) {
    host_.ShowMessage(kExportCaption, Localize("msg.m3u_empty"), false);
    return false;
  }
  return true;
}

std::vector<M3uItem> LibraryBrowser::M3uExportItems(const PathList& tracks) {
  std::vector<M3uItem> items;
  items.reserve(tracks.size());
  for (const std::u16string& path : tracks) {
    M3uItem item;
    item.path = path;
    item.title =
        MediaSource::IsNetworkStream(path) ? UrlDisplayTitle(path) : TrackTitleFromPath(path);
    double seconds = 0;
    // A length is written only if the cache already has one; nothing is measured for the export.
    if (durations_ && durations_->TryGet(path, seconds) && seconds >= 0) item.duration = seconds;
    items.push_back(std::move(item));
  }
  return items;
}

// Trims blanks and tabs at both ends and replaces characters that file names may not hold: "
// Rock/Pop: 90s? " becomes "Rock_Pop_ 90s_". A name of blanks alone becomes "playlist".
std::u16string LibraryBrowser::SuggestedM3uFileName(const std::u16string& name) {
  size_t first = 0;
  size_t last = name.size();
  while (first < last && (name[first] == u' ' || name[first] == u'\t')) ++first;
  while (last > first && (name[last - 1] == u' ' || name[last - 1] == u'\t')) --last;
  std::u16string out = name.substr(first, last - first);
  for (char16_t& c : out) {
    if (std::u16string_view(u"\"*/:<>?\\|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return out.empty() ? std::u16string(u"playlist") : out;
}

std::u16string LibraryBrowser::WithM3uExtension(std::u16string path) {
  // "mix.M3U" stays as it is, while "mix.txt" becomes "mix.txt.m3u8".
  if (!EndsWithNoCase(path, u".m3u8") && !EndsWithNoCase(path, u".m3u")) path += u".m3u8";
  return path;
}
