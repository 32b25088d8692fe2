// SkinApp's track records: statistics, ratings and favourites under a track's stable key (a
// local file outside the library folders keeps a library row while it has either), and the
// release and reopen of the open file around a write into its tags. UI thread.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/playback/SkinPlayback.h"
#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "media/CdLocations.h"
#include "media/ZipAudio.h"
#include "metadata/TagService.h"
#include "platform/fs/FileSystem.h"
#include "windows/LibraryViewMode.h"

namespace {

// Positions up to this many seconds are not sought after a reopen; the track simply starts from
// its beginning.
constexpr double kSeekAfterReopenSeconds = 0.05;

bool IsCdOrZipUrl(std::u16string_view path) {
  return CdRom::IsCdAudioUrl(path) || CdRom::IsCdDiscUrl(path) || ZipAudio::IsZipAudioUrl(path);
}

// The std::filesystem calls in these helpers and methods get their paths through here, so one
// conversion from UTF-16 to bytes serves them all.
std::filesystem::path FsPath(std::u16string_view path) {
  return std::filesystem::path(PathToBytes(path));
}

// Whether the Player's open path names the file a write goes to: 1 yes, 0 no, -1 undecided (the
// file system's same-file test failed). Writing one ZIP member rebuilds the whole archive, so any
// member of the same archive is the file.
int NamesSameFile(std::u16string_view open, std::u16string_view target) {
  if (SamePath(open, target)) return 1;
  const bool urls = IsCdOrZipUrl(open) || IsCdOrZipUrl(target);
  if (!urls) {
    // Different last components settle the matter without touching the disk. The undecided result
    // can therefore come only from two paths that end in the same name.
    if (!SamePath(zfs::LastComponent(open), zfs::LastComponent(target))) return 0;
    std::error_code ec;
    const bool same = std::filesystem::equivalent(FsPath(open), FsPath(target), ec);
    if (ec) return -1;
    return same ? 1 : 0;
  }
  // With a URL on either side, only two ZIP members can still match, by their archive: "a.flac"
  // and "b.flac" inside the same archive give 1. A CD track, or a ZIP member against a plain file,
  // gives 0.
  if (!ZipAudio::IsZipAudioUrl(open) || !ZipAudio::IsZipAudioUrl(target)) return 0;
  std::u16string openArchive, openEntry, targetArchive, targetEntry;
  if (!ZipAudio::ParseZipAudioUrl(open, openArchive, openEntry) ||
      !ZipAudio::ParseZipAudioUrl(target, targetArchive, targetEntry))
    return 0;
  return SamePath(openArchive, targetArchive) ? 1 : 0;
}

// A local file (no URL of any kind) for which a library row may be kept.
bool IsLocalStatsPath(std::u16string_view path) {
  return !path.empty() && !IsCdOrZipUrl(path) && path.find(u"://") == std::u16string_view::npos;
}

// Rounds to whole seconds, with negative times taken as 0, and shows hours only when there are
// any: 59.6 becomes "1:00" and 3661.4 becomes "1:01:01".
std::u16string FormatListened(double seconds) {
  const int64_t total = static_cast<int64_t>(std::max(0.0, seconds) + 0.5);
  const int64_t h = total / 3600;
  const int64_t m = total / 60 % 60;
  const int64_t s = total % 60;
  const std::string text =
      h > 0 ? fmt::format("{}:{:02}:{:02}", h, m, s) : fmt::format("{}:{:02}", total / 60, s);
  return Utf8ToWide(text);
}

int64_t UnixSecondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool InFolders(MediaLibrary& library, std::u16string_view path) {
  return MediaLibrary::IsInLibraryFolders(path, library.Folders());
}

}  // namespace

// ---- Keys and statistics ----

std::u16string SkinApp::StableTrackKey(std::u16string_view path) {
  if (path.empty()) return {};
  // Anything but a drive's track URL is its own key. Callers rely on this: a key that differs from
  // the path means a CD track filed under its disc.
  if (!CdRom::IsCdAudioUrl(path)) return std::u16string(path);
  // A drive's track follows its disc; without a disc key it has none.
  const std::string& disc = lists_.cd.discId;
  return disc.empty() ? std::u16string() : CdRom::ToCdDiscUrl(path, disc);
}

// Null while there are no panes or they hold no library, so callers test the result before use.
MediaLibrary* SkinApp::TrackLibrary() { return panes_ ? panes_->Library() : nullptr; }

namespace {

// Gives a CD track without a disc key something to be filed under: its drive path stands in for
// the key.
std::u16string KeyOrPath(std::u16string key, const std::u16string& path) {
  return key.empty() ? path : key;
}

}  // namespace

// Rates one track and shows the failure at once. RunTrackCommand calls RateTrack directly so that
// it can gather the failures of many tracks into one message.
void SkinApp::SetTrackRating(const std::u16string& path, int stars) {
  const std::u16string failure = RateTrack(path, stars);
  if (!failure.empty()) ShowError(failure);
}

// Stores a rating in the statistics, then the library, then the file's own tags, and returns an
// empty text or the message to show. If the statistics cannot be saved, the first two are put back
// and the file is not written. If only the file write fails, the new rating stays in the other
// two. Stars outside 0 to 5 are clamped, so 7 counts as 5.
std::u16string SkinApp::RateTrack(const std::u16string& path, int stars) {
  if (path.empty()) return {};
  stars = std::clamp(stars, 0, 5);
  const std::u16string key = KeyOrPath(StableTrackKey(path), path);
  int kept = 0;  // the rating the statistics file holds
  {
    std::lock_guard<std::mutex> lock(trackStats_.mutex);
    TrackStatsEntry& entry = trackStats_.FindOrCreate(key);
    // Read under the same lock as the write, so this is exactly the value being replaced and the
    // one to go back to if the save fails.
    kept = entry.rating;
    entry.rating = stars;
    trackStats_.dirty = true;
  }
  // This comes after the statistics are changed, because a newly made row takes its rating from
  // GetTrackRating, and before SetRating, so that there is a row to rate.
  if (stars > 0) EnsureLibraryRowForStats(path);
  MediaLibrary* library = TrackLibrary();
  if (library) library->SetRating(key, stars);
  InvalidateTrackDisplay(path);
  // The row can go only after the rating is cleared in both the statistics and the library:
  // DropLibraryRowForStats asks GetTrackRating, which falls back on the library and would
  // otherwise still find the old stars.
  const bool removed = stars == 0 && DropLibraryRowForStats(path);
  const bool saved = !trackStats_.dirty || trackStats_.Save();
  if (!saved) {
    // The statistics keep the ratings: one they could not save is taken back everywhere, and the
    // file is left with the rating it has.
    {
      std::lock_guard<std::mutex> lock(trackStats_.mutex);
      trackStats_.FindOrCreate(key).rating = kept;
    }
    if (library) library->SetRating(key, kept);
    InvalidateTrackDisplay(path);
  }
  bool fileWritten = true;
  if (saved && !IsCdOrZipUrl(path) && IsTagWritableFormat(path)) {
    // Only the track that is both the current queue item and open in the player is released for
    // the write. The reopen runs whether or not the write succeeded, so a failed write does not
    // leave the track closed.
    const bool playing = queue_.index >= 0 && queue_.CurrentItem() == path && player_ &&
                         player_->Engine()->open.load();
    if (playing) ReleaseTrackForTagWrite(path);
    std::string error;
    fileWritten = WriteFileRating(path, stars, &error);
    if (playing) ReopenAfterTagWrite(true);
  }
  AfterStatsChange(removed, kViewRatings);
  if (!saved) return LocalizeFormat1("msg.rating_save_fail", trackStats_.Path());
  if (!fileWritten) return LocalizeFormat1("msg.rating_file_fail", path);
  return {};
}

int SkinApp::GetTrackRating(const std::u16string& path) {
  if (path.empty()) return 0;
  const std::u16string key = KeyOrPath(StableTrackKey(path), path);
  int rating = trackStats_.Get(key).rating;
  // A CD track rated before its disc id was known is filed under its drive path. Once the key
  // exists, this second lookup still finds that rating. The library is asked last, when the
  // statistics have no stars.
  if (rating < 1 && key != path) {
    if (const int own = trackStats_.Get(path).rating; own > 0) rating = own;
  }
  if (rating >= 1) return rating;
  MediaLibrary* library = TrackLibrary();
  return library ? library->GetRating(key) : 0;
}

void SkinApp::SetTrackFavorite(const std::u16string& path, bool favorite) {
  SetTracksFavorite({path}, favorite);
}

// Marks or unmarks a group of tracks with a single save and a single refresh at the end. A failed
// save is reported, but the changes stay in memory.
void SkinApp::SetTracksFavorite(const std::vector<std::u16string>& paths, bool favorite) {
  bool removed = false;
  for (const std::u16string& path : paths) {
    if (path.empty()) continue;
    if (favorite) EnsureLibraryRowForStats(path);
    const std::u16string key = KeyOrPath(StableTrackKey(path), path);
    {
      std::lock_guard<std::mutex> lock(trackStats_.mutex);
      TrackStatsEntry& e = trackStats_.FindOrCreate(key);
      // Marking a track that is already a favourite keeps its original time, so its date does not
      // move; only an entry without a time gets one now. Unmarking sets the time back to 0. The
      // entry is flagged for saving only when something changed.
      if (e.favorite != favorite) {
        e.favorite = favorite;
        e.favoritedAt = favorite ? UnixSecondsNow() : 0;
        trackStats_.dirty = true;
      } else if (e.favorite && e.favoritedAt < 1) {
        e.favoritedAt = UnixSecondsNow();
        trackStats_.dirty = true;
      }
    }
    // The call stands to the left of the or: the other way round, the first removed row would cut
    // short the calls for the tracks after it.
    if (!favorite) removed = DropLibraryRowForStats(path) || removed;
  }
  if (trackStats_.dirty && !trackStats_.Save())
    TellSaveFailure(SavedStore::Statistics, trackStats_.Path());
  AfterStatsChange(removed, kViewFavorites);
}

bool SkinApp::IsFavoriteTrack(const std::u16string& path) {
  if (path.empty()) return false;
  const std::u16string key = StableTrackKey(path);
  // Either entry is enough, so a favourite filed under a drive path still counts once the disc key
  // is known.
  if (!key.empty() && trackStats_.Get(key).favorite) return true;
  return trackStats_.Get(path).favorite;
}

TrackStatsEntry SkinApp::GetTrackStats(const std::u16string& path) {
  const std::u16string key = KeyOrPath(StableTrackKey(path), path);
  TrackStatsEntry e = trackStats_.Get(key);
  // When the key's entry has no plays, the path's entry replaces it as a whole, not just the
  // count. A missing rating is then looked up in the library.
  if (e.playCount < 1 && key != path) e = trackStats_.Get(path);
  if (e.rating < 1) {
    if (MediaLibrary* library = TrackLibrary()) e.rating = library->GetRating(key);
  }
  return e;
}

std::u16string SkinApp::FormatTrackStatsLine(const std::u16string& path) {
  const TrackStatsEntry e = GetTrackStats(path);
  // A negative count is shown as 0. The same clamped number chooses the message and fills it in,
  // so the wording agrees with the figure.
  return LocalizeFormat(
      CountKey("menu.track_stats_fmt", static_cast<uint64_t>(std::max(0, e.playCount))).c_str(),
      {LocalizeNumberWide(static_cast<uint64_t>(std::max(0, e.playCount))),
       FormatListened(e.playedSeconds)});
}

// Makes sure a local file has a library row that can carry its rating or favourite. URLs, missing
// files and folders get none, and the result is false for them and when there is no library.
bool SkinApp::EnsureLibraryRowForStats(const std::u16string& path) {
  if (!IsLocalStatsPath(path)) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(FsPath(path), ec)) return false;
  MediaLibrary* library = TrackLibrary();
  if (!library) return false;
  MediaLibrary::TrackRecord row;
  const bool hasRow = library->FindTrack(path, row);
  const bool outside = !InFolders(*library, path);
  // A row with its tags read needs no new read of the file. Inside the library folders, or already
  // marked as added by the user, it stays as it is; otherwise it is stored again with that mark,
  // which DropLibraryRowForStats looks for.
  if (hasRow && row.tagsReady) {
    if (!outside || row.userAdded) return true;
    return library->UpdateTrackTags(path, row.tags, true, true, false);
  }
  TrackTags tags;
  if (!ReadFileTags(path, tags, nullptr, false)) tags = TrackTags();
  // The highest known rating wins, so building the row loses none: 2 in the file, 4 in the
  // statistics and 3 in an existing row give 4.
  int rating = std::max(tags.rating, GetTrackRating(path));
  if (hasRow) rating = std::max(rating, row.tags.rating);
  tags.rating = rating;
  return library->UpdateTrackTags(path, tags, true, outside, false);
}

// Undoes EnsureLibraryRowForStats once a row has no more use. It removes only rows marked as added
// by the user, outside the library folders, with neither stars nor favourite left. A track whose
// rating is cleared but which is still a favourite keeps its row. Callers must clear the value
// first.
bool SkinApp::DropLibraryRowForStats(const std::u16string& path) {
  if (!IsLocalStatsPath(path)) return false;
  MediaLibrary* library = TrackLibrary();
  if (!library) return false;
  MediaLibrary::TrackRecord row;
  if (!library->FindTrack(path, row) || !row.userAdded || InFolders(*library, path)) return false;
  if (GetTrackRating(path) > 0 || IsFavoriteTrack(path)) return false;
  return library->RemoveTrack(path, true);
}

void SkinApp::AfterStatsChange(bool rowRemoved, int32_t viewMode) {
  // The rows are rebuilt only when one was removed or when the view on screen is the one the
  // change belongs to, such as the favourites view after a favourite changed. The playlist notice
  // goes out in either case.
  if (panes_ && (rowRemoved || panes_->ViewModeValue() == viewMode))
    panes_->RebuildLibraryPaneRows(true);
  browsing_->NotifyPlaylistChanged();
}

void SkinApp::InvalidateTrackDisplay(const std::u16string& path) {
  if (path.empty()) return;
  if (panes_) panes_->InvalidateTrackDisplay(path);
  // The now-playing texts of the track are read again.
  const std::u16string current = queue_.index >= 0 ? queue_.CurrentItem() : std::u16string();
  if (!current.empty() && SamePath(current, path)) {
    if (SkinPlayback* p = PlaybackSide()) p->RefreshNowPlaying();
  }
}

// ---- Writes into the tags of known tracks ----

void SkinApp::ReleaseTrackForTagWrite(const std::u16string& path) {
  // Cleared first, so that each early return below leaves nothing released and a later
  // ReopenAfterTagWrite does nothing.
  tagRelease_ = TagWriteRelease();
  if (!player_ || path.empty()) return;
  Player::Impl& e = *player_->Engine();
  const std::u16string open = player_->CurrentPath();
  if (!e.open.load() || open.empty()) return;
  // Only a certain match releases the track; an undecided answer leaves it open and playing.
  if (NamesSameFile(open, path) != 1) return;
  // A thread still opening the output plays (or waits paused) once it has: reopened that way.
  const int32_t state = player_->IntendedState();
  // State, position and path are noted before the stop and close below, which reset the playback
  // position.
  tagRelease_.released = true;
  tagRelease_.wasPlaying = state == 1;
  tagRelease_.wasPaused = state == 2;
  tagRelease_.position = player_->Position();
  // The player's own path is noted, not the target of the write. They can differ inside a ZIP
  // archive: while "b.flac" plays and "a.flac" is written, it is "b.flac" that has to come back.
  tagRelease_.path = open;
  if (SkinPlayback* p = PlaybackSide()) p->Controller().ClearPlayIntent();
  e.Stop(-1);  // the playback thread ends before the file is touched
  e.framesPlayed.store(0);
  e.positionFallback.store(0.0);
  e.seekPending.exchange(false);
  player_->Close();
  RefreshPlaybackUi();
}

void SkinApp::ReopenAfterTagWrite(bool refresh) {
  if (!tagRelease_.released) return;
  // The record is taken and reset before anything else happens, so a second call finds nothing
  // released and returns at once.
  const TagWriteRelease r = std::move(tagRelease_);
  tagRelease_ = TagWriteRelease();
  // If the track cannot be opened again the player stays closed, and the playback controls are
  // refreshed to show it.
  if (r.path.empty() || !player_ || !player_->Open(r.path)) {
    RefreshPlaybackUi();
    return;
  }
  // The position is restored before playback starts, so the sound goes on from where it was.
  if (r.position > kSeekAfterReopenSeconds) player_->Seek(r.position);
  // A playing track goes on through the controller and returns here, so the refresh flag matters
  // only for a paused or stopped one.
  if (r.wasPlaying) {
    if (SkinPlayback* p = PlaybackSide()) p->Controller().StartPlay();
    return;
  }
  // The paused state is reached by starting and then pausing; if the start fails, the track stays
  // open without playing.
  if (r.wasPaused && player_->Play(false)) player_->Pause();
  RefreshPlaybackUi();
  if (refresh) {
    RefreshCoverArt();
    RefreshNowPlayingInfo(false);
  }
}

bool SkinApp::IsCurrentTrackPath(const std::u16string& path) {
  if (path.empty()) return false;
  const std::u16string current = queue_.index >= 0 ? queue_.CurrentItem() : std::u16string();
  const std::u16string open = player_ ? player_->CurrentPath() : std::u16string();
  // The path is compared with both the queue's current item and the player's open file, as they
  // may differ. The stable keys below catch a CD track named by its drive on one side and by its
  // disc on the other.
  if (SamePath(path, current) || (!open.empty() && SamePath(path, open))) return true;
  const std::u16string key = StableTrackKey(path);
  if (key.empty()) return false;
  if (!current.empty() && SamePath(key, StableTrackKey(current))) return true;
  return !open.empty() && SamePath(key, StableTrackKey(open));
}

// Follows up a finished tag write: it reopens a released track first, then brings the library, the
// cached display texts, the lists and the now-playing side up to date. Without a release pending,
// the reopen step does nothing.
void SkinApp::OnTrackTagsWritten(const std::u16string& path, bool lyricsChanged,
                                 bool refreshLibrary) {
  // A pending release is pointed at the path reported here, so the reopen on the next line uses
  // that name instead of the one noted at the release.
  if (tagRelease_.released && !path.empty()) tagRelease_.path = path;
  ReopenAfterTagWrite(true);
  MediaLibrary* library = TrackLibrary();
  if (library && refreshLibrary && !CdRom::IsCdAudioUrl(path) && !CdRom::IsCdDiscUrl(path)) {
    library->RefreshTrack(path);
    library->Persist();
  }
  const std::u16string key = StableTrackKey(path);
  InvalidateTrackDisplay(path);
  // Display data may be held under the drive path and under the disc key, so both are dropped when
  // they differ.
  if (!key.empty() && key != path) InvalidateTrackDisplay(key);
  const std::u16string current = queue_.index >= 0 ? queue_.CurrentItem() : std::u16string();
  if (!current.empty() &&
      (SamePath(path, current) || (!key.empty() && SamePath(key, StableTrackKey(current))))) {
    if (SkinPlayback* p = PlaybackSide()) p->RefreshNowPlaying();
  }
  if (panes_ && panes_->ViewModeValue() != 0) panes_->RebuildLibraryPaneRows(true);
  browsing_->NotifyPlaylistChanged();
  RefreshPlaybackUi();
  RefreshCoverArt();
  const bool lyricsOnScreen = IsLyricsEmbeddedInMain() || HasSeparateLyricsWindow();
  // Lyrics are loaded again only when they changed, are on screen and belong to the current track.
  if (lyricsChanged && lyricsOnScreen && IsCurrentTrackPath(path)) RefreshNowPlayingInfo(true);
}

bool SkinApp::ReadTrackTags(const std::u16string& path, TrackTags& out) {
  // The library row comes before the file. The result is false only when the track has no stable
  // key; a file that cannot be read still gives true.
  out = TrackTags();
  const std::u16string key = StableTrackKey(path);
  if (key.empty()) return false;
  MediaLibrary* library = TrackLibrary();
  MediaLibrary::TrackRecord row;
  if (library && library->FindTrack(key, row)) {
    out = row.tags;
    // A row with no title, artist or album tells the user nothing, so the file is read to supply
    // the title and, where the row has 0, the track number.
    if (SharedTextView(out.title).empty() && SharedTextView(out.artist).empty() &&
        SharedTextView(out.album).empty()) {
      TrackTags file;
      ReadFileTags(path, file, nullptr, false);
      if (out.trackNumber == 0) out.trackNumber = file.trackNumber;
      if (SharedTextView(out.title).empty()) out.title = file.title;
    }
    return true;
  }
  ReadFileTags(path, out, nullptr, false);  // an unreadable file leaves the fields empty
  return true;
}

bool SkinApp::StoreTagsInLibrary(const std::u16string& path, const TrackTags& tags) {
  const std::u16string key = StableTrackKey(path);
  if (key.empty()) return false;
  // Only the library keeps these tags: a user without one yet (a file opened from the command
  // line) gets it now, the row stored as added by the user.
  MediaLibrary* library = TrackLibrary();
  if (!library) {
    Browser();  // the panes hold the library: made now when no window made them yet
    // Browser() has to run first: panes_ is used here without a test and may still be null before
    // that call.
    library = panes_->OpenLibrary(true);
  }
  if (!library) return false;
  const bool outside = !IsCdOrZipUrl(path) && !InFolders(*library, path);
  TrackTags copy = tags;
  // Tags that arrive without stars keep the stored rating: 0 coming in with 4 in the library
  // stores 4. A rating therefore cannot be cleared through this method.
  if (copy.rating < 1) {
    if (const int32_t stored = library->GetRating(key); stored > 0) copy.rating = stored;
  }
  if (!library->UpdateTrackTags(key, copy, true, outside, true)) return false;
  library->Persist();
  InvalidateTrackDisplay(path);
  if (key != path) InvalidateTrackDisplay(key);
  return true;
}

bool SkinApp::ReadTagsForEditor(const std::u16string& path, TrackTags& out) {
  out = TrackTags();
  const std::u16string key = StableTrackKey(path);
  MediaLibrary* library = TrackLibrary();
  MediaLibrary::TrackRecord row;
  // Only rows flagged as holding session tags are handed to the editor. In other cases the result
  // is false, the output is already emptied, and no file is read here.
  if (key.empty() || !library || !library->FindTrack(key, row) || !row.sessionTags) return false;
  out = row.tags;
  return true;
}

namespace {

// The entry is the old path (exactly, or the same file).
bool IsRenamedPath(const std::u16string& entry, const std::u16string& oldPath) {
  // The exact comparison comes first because it needs nothing on disk. The same-file test needs
  // both files to be there, and an error from it counts as no match. URLs can match only exactly.
  if (entry == oldPath) return true;
  if (!IsLocalStatsPath(entry)) return false;
  std::error_code ec;
  return std::filesystem::equivalent(FsPath(entry), FsPath(oldPath), ec) && !ec;
}

// Replaces every entry that is the old path; true when any changed.
bool ReplacePathInList(std::vector<std::u16string>& list, const std::u16string& oldPath,
                       const std::u16string& newPath) {
  bool changed = false;
  for (std::u16string& entry : list) {
    if (IsRenamedPath(entry, oldPath)) {
      entry = newPath;
      changed = true;
    }
  }
  return changed;
}

bool ReplacePathInList(CompactPaths& list, const std::u16string& oldPath,
                       const std::u16string& newPath) {
  bool changed = false;
  std::u16string entry;
  for (size_t i = 0; i < list.size(); ++i) {
    // Entries of this list type are copied out into one reused buffer and written back through
    // Set; they are not changed by reference as in the vector version.
    list.CopyInto(i, entry);
    if (IsRenamedPath(entry, oldPath)) {
      list.Set(i, newPath);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

// Carries a file's new name into the queue, the browsed rows, the temporary list and the library,
// then saves what changed. Empty or equal paths do nothing.
void SkinApp::RenameTrackPath(const std::u16string& oldPath, const std::u16string& newPath) {
  if (oldPath.empty() || newPath.empty() || oldPath == newPath) return;
  const bool queueChanged = ReplacePathInList(queue_.items, oldPath, newPath);
  bool browseChanged = false;
  if (panes_) {
    BrowseState& b = panes_->Browser().Browse();
    browseChanged = ReplacePathInList(b.rows, oldPath, newPath);
    ReplacePathInList(b.baseRows, oldPath, newPath);
  }
  const bool temporaryChanged = ReplacePathInList(lists_.temporary.items, oldPath, newPath);
  if (MediaLibrary* library = TrackLibrary()) {
    library->RenameTrack(oldPath, newPath);
    library->Persist();
  }
  // A change in the queue or the visible rows saves the active list and refreshes the screen. If
  // only the temporary list held the path, saving the session is enough.
  if (queueChanged || browseChanged) {
    if (panes_) panes_->Browser().SaveActiveListToStore();
    browsing_->NotifyPlaylistChanged();
    RefreshPlaybackUi();
  } else if (temporaryChanged) {
    SaveSession();
  }
}

// ---- Commands ----

std::vector<std::u16string> SkinApp::TrackCommandTargets() {
  // The tracks a command acts on: the selected rows that have a path, else the current queue item.
  // An empty result means there is nothing to act on.
  std::vector<std::u16string> paths;
  if (panes_) {
    for (const int32_t row : panes_->SelectedRows()) {
      std::u16string path = panes_->Browser().BrowsePathAt(row);
      if (!path.empty()) paths.push_back(std::move(path));
    }
  }
  if (paths.empty() && queue_.index >= 0 && !queue_.CurrentItem().empty())
    paths.push_back(queue_.CurrentItem());
  return paths;
}

// Runs a favourite or rating command on all targets. It returns true even when there are none or a
// rating fails, since failures are shown here.
bool SkinApp::RunTrackCommand(uint32_t command) {
  const std::vector<std::u16string> paths = TrackCommandTargets();
  if (paths.empty()) return true;
  if (command == kCmdFavorite || command == kCmdUnfavorite) {
    SetTracksFavorite(paths, command == kCmdFavorite);
    return true;
  }
  // The rating commands are numbered in a row, so kCmdRateFirst gives 1 star and kCmdRateFirst + 2
  // gives 3; the clear command gives 0.
  const int stars = command == kCmdRateClear ? 0 : static_cast<int>(command - kCmdRateFirst) + 1;
  // One message for the command, however many of its tracks could not be rated.
  std::u16string failure;
  for (const std::u16string& path : paths) {
    std::u16string text = RateTrack(path, stars);
    // The first failure is kept and the loop goes on, so one bad track does not stop the rest from
    // being rated.
    if (failure.empty()) failure = std::move(text);
  }
  if (!failure.empty()) ShowError(failure);
  return true;
}

void SkinApp::OnTrackDisplaysReady() {
  if (panes_) panes_->OnTrackDisplaysReady();
}
