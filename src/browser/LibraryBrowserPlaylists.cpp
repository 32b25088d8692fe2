// The commands of the playlists view: new playlists, in-place renames, copies, clearing and
// deleting lists, and the add-to-playlist submenu of the track list and of the left pane.

#include <algorithm>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "library/PlaylistStore.h"

namespace {

// Highest number UniquePlaylistName appends before it gives up counting and takes the clock
// instead.
constexpr int32_t kMaxNameSuffix = 9999;
// Message caption key shared by the add-to-playlist commands, whichever pane they come from.
constexpr char kAddToCaption[] = "menu.library_add_to_playlist";

// An empty queue fails for any index, since even 0 is not below a size of 0. The sign is tested
// first, so the cast sees no negative value.
bool HasCurrentEntry(const PlayQueue& q) {
  return q.index >= 0 && static_cast<size_t>(q.index) < q.items.size();
}

bool IsBlankUnit(char16_t c) { return c == u' ' || c == u'\t'; }

// Cuts spaces and tabs at both ends and keeps inner ones: for "  a b " first stops at 2 and last
// at 5, which leaves "a b". With blanks only, first runs up to last and the result is empty.
std::u16string TrimBlanks(std::u16string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlankUnit(text[first])) ++first;
  while (last > first && IsBlankUnit(text[last - 1])) --last;
  return std::u16string(text.substr(first, last - first));
}

// A ZIP list's name without a trailing ".zip" (any case) when something is left before it.
std::u16string WithoutZipExtension(std::u16string name) {
  constexpr std::u16string_view kZip = u".zip";
  if (name.size() >= kZip.size() &&
      EqualsNoCase(std::u16string_view(name).substr(name.size() - kZip.size()), kZip))
    name.resize(name.size() - kZip.size());
  return name;
}

}  // namespace

// Turns a wished name into one that no stored list has, ignoring case. The bare name is tried
// first, then " 2", " 3" and so on. With "Mix" and "mix 2" stored, "Mix " is trimmed to "Mix",
// found taken, passes over "Mix 2" and comes back as "Mix 3".
std::u16string LibraryBrowser::UniquePlaylistName(std::u16string name) {
  name = TrimBlanks(name);
  if (name.empty()) name = Localize("name.new_playlist");
  const auto taken = [this](const std::u16string& candidate) {
    // Without a store there is nothing to clash with, so the trimmed name is returned as it is.
    if (!playlists_) return false;
    const std::u16string trimmed = TrimBlanks(candidate);
    return std::any_of(playlists_->Summaries().begin(), playlists_->Summaries().end(),
                       [&](const PlaylistSummary& s) { return EqualsNoCase(s.name, trimmed); });
  };
  if (!taken(name)) return name;
  for (int32_t n = 2; n <= kMaxNameSuffix; ++n) {
    std::u16string candidate = name + u" " + Utf8ToWide(std::to_string(n));
    if (!taken(candidate)) return candidate;
  }
  // Reached only when the bare name and the suffixes 2 to 9999 are all taken. This last name is
  // not checked against the store.
  return name + u" " + Utf8ToWide(std::to_string(host_.NowMs()));
}

// Looks a saved list up by its id, because row numbers change whenever the pane is rebuilt.
// Returns -1 when no saved row carries the id.
int32_t LibraryBrowser::FindSavedPlaylistRow(const std::string& id) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].kind == PlaylistSource::Saved && RowPlaylistId(rows_[i]) == id)
      return static_cast<int32_t>(i);
  }
  return -1;
}

// Last step of creating or copying a list: makes it the selected and opened row, and with rename
// set opens the name for editing. The rows are rebuilt first because the new id has no row before
// that. If the id still has no row, only the session is saved.
void LibraryBrowser::ShowNewPlaylist(const std::string& id, bool rename) {
  RebuildLibraryPaneRows(true);
  const int32_t row = FindSavedPlaylistRow(id);
  if (row >= 0) {
    host_.EndLibraryInlineEdit();
    SetFocusedListPane(kFirstLibraryRole);
    ResetBrowseSelectionToPlaying();
    selectedRow_ = row;
    OpenLibraryRow(row);
    NotifyPlaylistChanged();
    EnsureLibraryRowVisible(row);
    // The edit starts last, once the row is selected, opened and scrolled into view; the call
    // above has already ended any earlier edit.
    if (rename) host_.BeginLibraryInlineRename(row);
  }
  host_.SaveSession();
}

// Adds an empty list and opens its name for editing. A negative insertRow leaves the list where
// the store put it; otherwise it is moved to the place of that pane row.
void LibraryBrowser::CreatePlaylist(int32_t insertRow) {
  if (viewMode_ != kViewPlaylists || !playlists_) return;
  host_.EndLibraryInlineEdit();
  const std::u16string name = UniquePlaylistName(Localize("name.new_playlist"));
  std::string id;
  if (!playlists_->Create(name, {}, &id)) {
    host_.ShowMessage("msg.new_fail", Utf8ToWide(playlists_->LastError()), true);
    return;
  }
  const size_t count = playlists_->Summaries().size();
  if (insertRow >= 0 && count > 0) {
    // Pane rows count the leading rows too, store positions do not. With 2 leading rows and
    // insertRow 4 the target is 2, so with 5 lists the new one moves from 4 to 2. A row among the
    // leading ones is raised to lead and gives target 0. A target beyond the last list moves
    // nothing.
    const int32_t lead = LeadingPlaylistRowCount();
    const size_t last = count - 1;
    const auto target = static_cast<size_t>(std::max(insertRow, lead) - lead);
    if (last >= target) playlists_->Move(last, target);
  }
  // The list is passed on by id, which still names it after the move has changed its position.
  ShowNewPlaylist(id, true);
}

// Gathers what a rename needs: the key CommitLibraryRename later stores under (list id, disc id or
// archive path) and the text to start editing with. *out is written only on success, so a false
// return leaves the caller's value alone.
bool LibraryBrowser::RenameTargetOf(int32_t row, RenameTarget* out) const {
  if (viewMode_ != kViewPlaylists || row < 0 || static_cast<size_t>(row) >= rows_.size())
    return false;
  const LibraryPaneRow& r = rows_[static_cast<size_t>(row)];
  RenameTarget t;
  t.kind = r.kind;
  switch (r.kind) {
    case PlaylistSource::Saved:
      t.id = RowPlaylistId(r);
      t.initial = r.displayName;
      break;
    case PlaylistSource::Cd:
      // The disc id is the key the new name is stored under, so a disc without one cannot be
      // renamed.
      if (lists_.cd.discId.empty()) return false;
      t.id = lists_.cd.discId;
      t.initial = lists_.cd.name;
      // The plain stored name comes first, then the row's text without its CD mark, then the
      // default name, so the edit starts from the best text at hand.
      if (t.initial.empty()) t.initial = StripListMark(r.displayName, Localize("name.cd_mark"));
      if (t.initial.empty()) t.initial = DefaultCdListName();
      break;
    case PlaylistSource::Zip: {
      if (r.zipArchive.empty()) return false;
      t.archive = r.zipArchive;
      // A negative result means the archive has no entry in lists_.zipPlaylists; the row's own
      // text then serves, without its ZIP mark.
      const int32_t zip = FindZipPlaylist(r.zipArchive);
      t.initial = zip >= 0 ? lists_.zipPlaylists[static_cast<size_t>(zip)].name
                           : StripListMark(r.displayName, Localize("name.zip_mark"));
      if (t.initial.empty()) t.initial = u"zip";
      break;
    }
    default:
      return false;
  }
  *out = std::move(t);
  return true;
}

// Stores an edited name where its kind of list keeps it: the library for a CD, lists_ for a ZIP,
// the playlist store for a saved list. When that list is also the play queue's source, the queue
// is given the new name as well. Each false return comes before any name has changed; blank text
// is refused without a message.
bool LibraryBrowser::CommitLibraryRename(const RenameTarget& target, const std::u16string& text) {
  std::u16string name = TrimSpace(text);
  if (name.empty()) return false;
  switch (target.kind) {
    case PlaylistSource::Cd: {
      // The typed text may still contain the mark shown in the row. It is taken off so that the
      // bare name is stored, and a text that was nothing but the mark is refused.
      name = StripListMark(name, Localize("name.cd_mark"));
      if (name.empty()) return false;
      if (!library_ || !library_->SetCdDiscName(target.id, name)) {
        host_.ShowMessage("msg.rename", Localize("msg.rename_fail"), true);
        return false;
      }
      // The library is written out at once; the session save at the end is a separate step.
      library_->Persist();
      lists_.cd.name = name;
      if (queue_.sourceKind == PlaylistSource::Cd) queue_.SetSourceAudioCd(CdListDisplayName(name));
      break;
    }
    case PlaylistSource::Zip: {
      name = WithoutZipExtension(StripListMark(name, Localize("name.zip_mark")));
      if (name.empty()) return false;
      // The entry is looked up again by archive path, since a position remembered when the edit
      // began could have shifted or gone by now.
      const int32_t zip = FindZipPlaylist(target.archive);
      if (zip < 0) return false;
      lists_.zipPlaylists[static_cast<size_t>(zip)].name = name;
      // There can be several ZIP lists, so the source kind alone does not show that this one is
      // playing; the archive path has to match too. The CD case above needs no such test, as
      // lists_ holds a single CD list.
      if (queue_.sourceKind == PlaylistSource::Zip &&
          SamePath(PlayingZipArchivePath(), target.archive))
        queue_.SetSourceZip(ZipListDisplayName(name));
      break;
    }
    case PlaylistSource::Saved:
      if (!playlists_ || !playlists_->Rename(target.id, name)) {
        host_.ShowMessage("msg.rename_fail",
                          playlists_ ? Utf8ToWide(playlists_->LastError()) : std::u16string(),
                          true);
        return false;
      }
      // The queue keeps its source's name, so it must be set again or it would go on using the old
      // one. The id stays the same.
      if (queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == target.id)
        queue_.SetSourceSavedPlaylist(target.id, name);
      break;
    default:
      return false;
  }
  // renameRow is a row number and -1 means no row is being edited. It is reset before the rebuild
  // below replaces the rows it refers to.
  if (pane_->renameRow != -1) {
    pane_->renameRow = -1;
    pane_->InvalidatePaintCache(nullptr);
  }
  RebuildLibraryPaneRows(true);
  host_.SaveSession();
  NotifyPlaylistChanged();
  return true;
}

// Only starts the in-place edit or explains why there is none. The three kinds that open an edit
// are the same ones RenameTargetOf accepts.
void LibraryBrowser::RenameSelectedPlaylist() {
  if (viewMode_ != kViewPlaylists) return;
  if (selectedRow_ < 0 || static_cast<size_t>(selectedRow_) >= rows_.size()) {
    host_.ShowMessage("msg.rename", Localize("msg.rename_need_saved"), false);
    return;
  }
  switch (rows_[static_cast<size_t>(selectedRow_)].kind) {
    case PlaylistSource::Saved:
    case PlaylistSource::Cd:
    case PlaylistSource::Zip:
      host_.BeginLibraryInlineRename(selectedRow_);
      break;
    case PlaylistSource::Temporary:
      host_.ShowMessage("msg.rename", Localize("msg.rename_temp"), false);
      break;
    default:
      break;
  }
}

// Collects a whole list's tracks from the most current place that has them. A row that is not a
// saved list is treated as the temporary list, so callers pass only those two kinds. False means a
// stored list could not be read, and the message has then been shown already.
bool LibraryBrowser::SelectedListTracks(const LibraryPaneRow& row, const char* failCaption,
                                        PathList* out) {
  // The shown list unfiltered: a copy or an export holds every track, whatever the find text
  // hides.
  const auto shown = [this] { return ShownWholeList().ToVector(); };
  // A saved list may still be loading. The load is settled first, because the shown rows could
  // otherwise be copied while incomplete.
  SettleSavedListLoad();
  out->clear();
  if (row.kind == PlaylistSource::Saved) {
    const std::string id = RowPlaylistId(row);
    // A list on screen is taken from memory; any other saved list is read from the store.
    if (browse_.kind == PlaylistSource::Saved && browse_.savedId == id) {
      *out = shown();
      return true;
    }
    SavedPlaylist stored;
    if (!playlists_ || !playlists_->ReadPlaylist(id, stored)) {
      host_.ShowMessage(failCaption,
                        playlists_ ? Utf8ToWide(playlists_->LastError()) : std::u16string(), true);
      return false;
    }
    *out = stored.items.ToVector();
    return true;
  }
  // The temporary list lives in one of three places: on screen, in the play queue, or in the
  // waiting snapshot while another list plays. If none applies, out stays empty and the call still
  // succeeds.
  if (browse_.kind == PlaylistSource::Temporary) {
    *out = shown();
  } else if (queue_.sourceKind == PlaylistSource::Temporary) {
    *out = queue_.items.ToVector();
  } else if (lists_.temporary.present) {
    *out = lists_.temporary.items;
  }
  return true;
}

// Copies the selected saved or temporary list into a new saved list, then opens it for renaming.
// The source list is only read.
void LibraryBrowser::SavePlaylistAs() {
  if (viewMode_ != kViewPlaylists || !playlists_) return;
  if (selectedRow_ < 0 || static_cast<size_t>(selectedRow_) >= rows_.size()) {
    host_.ShowMessage("menu.pl_save_as", Localize("msg.save_as_need"), false);
    return;
  }
  // Taken by value, so the calls below can change rows_ without changing the row worked on.
  const LibraryPaneRow row = rows_[static_cast<size_t>(selectedRow_)];
  if (row.kind != PlaylistSource::Saved && row.kind != PlaylistSource::Temporary) return;
  host_.EndLibraryInlineEdit();
  PathList tracks;
  if (!SelectedListTracks(row, "msg.save_as_fail", &tracks)) return;
  // Copying the same list twice asks for the same base name again; UniquePlaylistName then adds a
  // number.
  const std::u16string base = row.kind == PlaylistSource::Saved
                                  ? LocalizeFormat1("name.playlist_copy", row.displayName)
                                  : std::u16string(Localize("name.my_playlist"));
  std::string id;
  if (!playlists_->Create(UniquePlaylistName(base), std::move(tracks), &id)) {
    host_.ShowMessage("msg.save_as_fail", Utf8ToWide(playlists_->LastError()), true);
    return;
  }
  ShowNewPlaylist(id, true);
}

// Empties a saved, temporary or URL list after a question, but keeps the list itself. For a saved
// list the store is changed first, and playback, the track list and the session follow only when
// that worked.
void LibraryBrowser::ClearSelectedPlaylist() {
  if (viewMode_ != kViewPlaylists) return;
  if (selectedRow_ < 0 || static_cast<size_t>(selectedRow_) >= rows_.size()) {
    host_.ShowMessage("menu.pl_clear", Localize("msg.clear_pl_need"), false);
    return;
  }
  const LibraryPaneRow row = rows_[static_cast<size_t>(selectedRow_)];
  if (row.kind == PlaylistSource::Cd || row.kind == PlaylistSource::Zip ||
      row.kind == PlaylistSource::Category)
    return;
  if (!host_.AskYesNo("msg.clear_pl_title",
                      LocalizeFormat1("msg.clear_pl_confirm", row.displayName)))
    return;
  // The URL list has its own clearing routine, so none of the queue and browse steps below run for
  // it.
  if (row.kind == PlaylistSource::Url) {
    ClearUrlPlaylist();
    return;
  }
  host_.EndLibraryInlineEdit();
  host_.CancelFolderDeepScan();
  const bool saved = row.kind == PlaylistSource::Saved;
  const std::string id = saved ? RowPlaylistId(row) : std::string();
  // There is one temporary list, so its kind is enough to recognise it as playing; a saved list
  // must also match by id.
  const bool playingThis = saved
                               ? queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == id
                               : queue_.sourceKind == PlaylistSource::Temporary;
  // Done before playback is touched: if the store refuses, the list keeps its tracks and goes on
  // playing.
  if (saved) {
    if (!playlists_ || !playlists_->SetTracks(id, {})) {
      host_.ShowMessage("msg.clear_pl_fail",
                        playlists_ ? Utf8ToWide(playlists_->LastError()) : std::u16string(), true);
      return;
    }
  }
  if (playingThis) {
    // The queue stays attached to the list, now empty.
    host_.StopPlayback();
    // The player is stopped and closed before the queue loses the entry it was playing.
    host_.ClosePlayer();
    queue_.Clear();
    if (saved) {
      queue_.SetSourceSavedPlaylist(id, row.displayName);
    } else {
      queue_.SetSourceTemporary(Localize("name.temp_playlist"));
      lists_.temporary.present = false;
    }
    host_.QueueEdited();
    host_.RefreshPlaybackUi();
  } else if (!saved) {
    // The temporary list is waiting behind another source, so only its snapshot is reset; the
    // queue and playback go on.
    lists_.temporary.items.clear();
    lists_.temporary.present = false;
    lists_.temporary.index = -1;
  }
  // The track list is emptied only if it shows the cleared list. Both row sets must go, or
  // baseRows would still hold the old tracks.
  if (browse_.kind == row.kind && (!saved || browse_.savedId == id)) {
    if (saved) savedLoad_.reset();  // what a read in flight brings is gone from the file
    browse_.rows.clear();
    browse_.baseRows.clear();
  }
  // Selection, focus and anchor are dropped even when the track list shows some other list.
  browse_.selectedRows.clear();
  browse_.focusRow = -1;
  browse_.anchorRow = -1;
  RebuildLibraryPaneRows(true);
  SaveActiveListToStore();
  NotifyPlaylistChanged();
  host_.SaveSession();
}

// Removes a saved list after a question. If it was playing, the queue falls back to the temporary
// list without starting it, and in either case another pane row is selected afterwards.
void LibraryBrowser::DeleteSelectedPlaylist() {
  if (viewMode_ != kViewPlaylists) return;
  if (selectedRow_ < 0 || static_cast<size_t>(selectedRow_) >= rows_.size()) {
    host_.ShowMessage("menu.pl_delete", Localize("msg.delete_need_saved"), false);
    return;
  }
  // Remembered because selectedRow_ can change below, while the choice of the next row still needs
  // the old position.
  const int32_t deletedRow = selectedRow_;
  const LibraryPaneRow row = rows_[static_cast<size_t>(deletedRow)];
  if (row.kind == PlaylistSource::Temporary) {
    host_.ShowMessage("menu.pl_delete", Localize("msg.delete_temp"), false);
    return;
  }
  if (row.kind != PlaylistSource::Saved || !playlists_) return;
  if (!host_.AskYesNo("msg.delete_pl_title",
                      LocalizeFormat1("msg.delete_pl_confirm", row.displayName)))
    return;
  const std::string id = RowPlaylistId(row);
  // Worked out before the removal and before the queue gets a new source, since afterwards the
  // queue no longer tells.
  const bool playingThis = queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == id;
  if (!playlists_->Remove(id)) {
    host_.ShowMessage("msg.delete_fail", Utf8ToWide(playlists_->LastError()), true);
    return;
  }
  if (playingThis) {
    // The temporary list becomes the play queue again.
    host_.StopPlayback();
    host_.ClosePlayer();
    // The queue is cleared when there is no temporary list, when it is empty, or when the queue
    // does not accept it. In each case the source set below is the temporary list, so the queue
    // does not keep the deleted id.
    const TemporaryListSnapshot& temp = lists_.temporary;
    if (!temp.present || temp.items.empty() ||
        !queue_.SetTemporaryList(temp.items, temp.index, temp.mode))
      queue_.Clear();
    host_.QueueEdited();
    queue_.SetSourceTemporary(Localize("name.temp_playlist"));
    ClearLibraryPlaySource();
    BrowsePlayingList();
    // Its current entry is loaded, not started, so the now-playing texts show it.
    host_.LoadCurrentEntry();
    host_.RefreshPlaybackUi();
    NotifyPlaylistChanged();
  }
  // The rows must be rebuilt before the lookups below, as the removal shifts the rows behind the
  // deleted one.
  RebuildLibraryPaneRows(true);
  // The row of the list in the queue is preferred. It stays at -1 when the queue has no current
  // entry, the source has no row, or the lookup finds none.
  int32_t select = -1;
  if (HasCurrentEntry(queue_)) {
    switch (queue_.sourceKind) {
      case PlaylistSource::Temporary:
        select = 0;
        break;
      case PlaylistSource::Cd:
        select = FindLibraryRow(PlaylistSource::Cd, {}, {});
        break;
      case PlaylistSource::Zip:
        select = FindLibraryRow(PlaylistSource::Zip, {}, PlayingZipArchivePath());
        break;
      case PlaylistSource::Saved:
        if (!queue_.sourceId.empty()) select = FindSavedPlaylistRow(queue_.sourceId);
        break;
      default:
        break;
    }
  }
  // Otherwise the row above the deleted one is taken: row 4 gives 3, and row 0 stays 0. The clamp
  // below keeps the choice within the rows left, and the empty test keeps it from becoming -1.
  if (select < 0) select = std::max(0, deletedRow - 1);
  if (!rows_.empty()) {
    select = std::min(select, static_cast<int32_t>(rows_.size()) - 1);
    SelectLibraryRow(select);
    EnsureLibraryRowVisible(select);
  }
  host_.SaveSession();
  NotifyPlaylistChanged();
}

// Turns the targeted track numbers into paths. The numbers count through the whole list, while
// browse_.rows may hold only a window of it. With windowStart 200 and 100 rows loaded, number 250
// gives rows[50], while 150 and 320 lie outside and are left out.
PathList LibraryBrowser::CollectTargetTrackPaths(int32_t row) const {
  PathList paths;
  for (const int32_t r : CollectTargetTrackIndices(row)) {
    // A paged list can be indexed directly, so the window does not matter for it.
    if (const CompactPaths* paged = PagedList()) {
      if (r >= 0 && static_cast<size_t>(r) < paged->size())
        paths.push_back((*paged)[static_cast<size_t>(r)]);
      continue;
    }
    // Tested before the subtraction, which is unsigned and would wrap round to a huge number for a
    // track ahead of the window.
    if (r < 0 || static_cast<uint64_t>(r) < browse_.windowStart) continue;
    const uint64_t at = static_cast<uint64_t>(r) - browse_.windowStart;
    if (at < browse_.rows.size()) paths.push_back(browse_.rows[at]);
  }
  return paths;
}

// Carries out an add-to-playlist choice for tracks of the track list. False means the command was
// not handled here: the shown list is a CD, the id is a different command, or its saved list does
// not exist. True does not mean that tracks were added.
bool LibraryBrowser::HandleAddTracksToPlaylistCommand(uint32_t id, int32_t row) {
  if (browse_.kind == PlaylistSource::Cd) return false;
  if (id != kCmdAddToTempList && id != kCmdAddToNewPlaylist && !kCmdSavedPlaylistRange.Contains(id))
    return false;
  PathList paths = CollectTargetTrackPaths(row);
  if (id == kCmdAddToTempList) {
    AddPathsToTemporaryList(std::move(paths));
    return true;
  }
  if (id == kCmdAddToNewPlaylist) {
    CreatePlaylistFromPaths(std::move(paths), Localize("name.new_playlist"));
    return true;
  }
  // Each saved list's command id stands for a position in Summaries(). The id range can reach
  // beyond the lists that exist, so the position is checked before use.
  const size_t i = kCmdSavedPlaylistRange.Index(id);
  if (!playlists_ || i >= playlists_->Summaries().size()) return false;
  // A copy, because adding tracks changes the store this entry comes from while the callee is
  // still using it.
  const PlaylistSummary entry = playlists_->Summaries()[i];
  AddPathsToSavedPlaylist(std::move(paths), entry);
  return true;
}

// The same commands for a row of the left pane, where all tracks behind the row are added. A new
// list is named after the row instead of getting the default name.
bool LibraryBrowser::HandleAddRowToPlaylistCommand(uint32_t id, int32_t row) {
  if (id == kCmdAddToTempList) {
    AddPathsToTemporaryList(LibraryRowTrackPaths(row));
    return true;
  }
  if (id == kCmdAddToNewPlaylist) {
    PathList paths = LibraryRowTrackPaths(row);
    if (paths.empty()) {
      host_.ShowMessage(kAddToCaption, Localize("msg.library_add_to_pl_empty"), false);
      return true;
    }
    // No range check is needed here: LibraryRowTrackPaths returns nothing for a row outside rows_,
    // and the empty case has already left.
    std::u16string name = rows_[static_cast<size_t>(row)].displayName;
    if (name.empty()) name = Localize("name.new_playlist");
    CreatePlaylistFromPaths(std::move(paths), std::move(name));
    return true;
  }
  if (!kCmdSavedPlaylistRange.Contains(id)) return false;
  const size_t i = kCmdSavedPlaylistRange.Index(id);
  if (!playlists_ || i >= playlists_->Summaries().size()) return false;
  const PlaylistSummary entry = playlists_->Summaries()[i];
  AddPathsToSavedPlaylist(LibraryRowTrackPaths(row), entry);
  return true;
}

// Gives the tracks behind a category row; playlists, placeholders and rows out of range give none.
// Ordinary views collect by the row's category key, smart views by the view itself.
PathList LibraryBrowser::LibraryRowTrackPaths(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  const LibraryPaneRow r = rows_[static_cast<size_t>(row)];
  if (r.kind != PlaylistSource::Category || IsPlaceholderRow(r)) return {};
  if (!IsSmartView(viewMode_)) return AllPathsOfCategory(r.categoryKey, viewMode_);
  // With a find text active the matches are returned even if there are none, so a search without
  // hits adds nothing rather than the whole view.
  if (row == selectedRow_) {
    // The selected smart row adds what the track list shows.
    if (!browse_.findText.empty() && !browse_.baseRows.empty()) return browse_.rows;
    // Rows of a virtual list are not used, and neither are empty ones; both cases go on to collect
    // the full smart list.
    if (!browse_.isVirtual && !browse_.rows.empty()) return browse_.rows;
  }
  return CollectSmartListPaths(viewMode_);
}

// Appends new tracks to the temporary list, either in its waiting snapshot or, when it is the
// queue's source, in the queue. Returns true when every track was there already, since that needs
// only a notice; false means no tracks were given or the queue refused them.
bool LibraryBrowser::AddPathsToTemporaryList(PathList paths) {
  if (paths.empty()) {
    host_.ShowMessage(kAddToCaption, Localize("msg.library_add_to_pl_empty"), false);
    return false;
  }
  const bool showsTemporary = browse_.kind == PlaylistSource::Temporary;
  if (queue_.sourceKind != PlaylistSource::Temporary) {
    // The waiting temporary list grows; the queue and playback stay as they are.
    TemporaryListSnapshot& temp = lists_.temporary;
    // Items of a snapshot that is not present do not count as duplicates, so an empty list is
    // compared instead.
    const PathList fresh = DedupeImportPaths(temp.present ? temp.items : PathList{}, paths);
    if (fresh.empty()) {
      host_.ShowMessage(kAddToCaption, Localize("msg.add_dup"), false);
      return true;
    }
    // Old items can remain while present is false: ClearSelectedPlaylist drops only the flag when
    // the temporary list is playing. Without this they would come back together with the new
    // tracks.
    if (!temp.present) temp.items.clear();
    temp.items.insert(temp.items.end(), fresh.begin(), fresh.end());
    temp.present = !temp.items.empty();
    if (showsTemporary) {
      browse_.rows = temp.items;
      browse_.baseRows = browse_.rows;
    }
  } else {
    const PathList fresh = DedupeImportPaths(queue_.items, paths);
    if (fresh.empty()) {
      host_.ShowMessage(kAddToCaption, Localize("msg.add_dup"), false);
      return true;
    }
    if (!queue_.Append(fresh)) {
      host_.ShowMessage(kAddToCaption,
                        queue_.lastError.empty() ? std::u16string(Localize("msg.add_fail"))
                                                 : Utf8ToWide(queue_.lastError),
                        true);
      return false;
    }
    host_.QueueEdited();
    // A track list that pages the queue is shown afresh from it; otherwise it has its own copy of
    // the rows, which must be replaced.
    if (showsTemporary && browse_.pagesQueue) {
      ShowQueueList();
    } else if (showsTemporary) {
      browse_.rows = queue_.items.ToVector();
      browse_.baseRows = browse_.rows;
    }
    // The snapshot follows the queue, so both hold the same tracks when another list takes over
    // the queue.
    lists_.temporary.items = queue_.items.ToVector();
    lists_.temporary.present = !queue_.items.empty();
  }
  SaveActiveListToStore();
  RebuildLibraryPaneRows(true);
  NotifyPlaylistChanged();
  return true;
}

// Appends new tracks to a stored list, then brings the other copies into line: the queue if it
// plays this list, and the track list if it shows it. The store comes first, so a failed write
// leaves both untouched.
bool LibraryBrowser::AddPathsToSavedPlaylist(PathList paths, const PlaylistSummary& entry) {
  if (entry.id.empty() || !playlists_) return false;
  if (paths.empty()) {
    host_.ShowMessage(kAddToCaption, Localize("msg.library_add_to_pl_empty"), false);
    return false;
  }
  // The shown list takes the new tracks behind its own.
  if (browse_.kind == PlaylistSource::Saved && browse_.savedId == entry.id) SettleSavedListLoad();
  SavedPlaylist stored;
  if (!playlists_->ReadPlaylist(entry.id, stored)) {
    host_.ShowMessage(kAddToCaption, Utf8ToWide(playlists_->LastError()), true);
    return false;
  }
  // Duplicates are judged against the stored list just read, not against the rows on screen, which
  // a find text may have narrowed.
  const PathList fresh = DedupeImportPaths(stored.items, paths);
  if (fresh.empty()) {
    host_.ShowMessage(kAddToCaption, Localize("msg.add_dup"), false);
    return true;
  }
  if (!playlists_->AppendTracks(entry.id, fresh)) {
    host_.ShowMessage(kAddToCaption, Utf8ToWide(playlists_->LastError()), true);
    return false;
  }
  // The queue is told of an edit only if it plays this list and Append took the tracks.
  if (queue_.sourceKind == PlaylistSource::Saved && queue_.sourceId == entry.id &&
      queue_.Append(fresh))
    host_.QueueEdited();
  if (browse_.kind == PlaylistSource::Saved && browse_.savedId == entry.id) {
    // When the shown list is also the playing one, the queue has just been extended, so the rows
    // are taken from it instead of being appended a second time.
    if (BrowseMatchesPlaying() && browse_.pagesQueue) {
      ShowQueueList();
    } else if (BrowseMatchesPlaying()) {
      browse_.rows = queue_.items.ToVector();
      browse_.baseRows = browse_.rows;
    } else {
      browse_.rows.insert(browse_.rows.end(), fresh.begin(), fresh.end());
      // An empty baseRows is filled from rows, which already end with the new tracks; appending
      // there as well would add them twice.
      if (browse_.baseRows.empty()) {
        browse_.baseRows = browse_.rows;
      } else {
        browse_.baseRows.insert(browse_.baseRows.end(), fresh.begin(), fresh.end());
      }
    }
  }
  RebuildLibraryPaneRows(true);
  NotifyPlaylistChanged();
  return true;
}

// Makes a filled list without leaving the current view: unlike ShowNewPlaylist it neither selects
// nor opens the new row and starts no rename. No id is asked for, as nothing here needs to find
// the list again.
bool LibraryBrowser::CreatePlaylistFromPaths(PathList paths, std::u16string name) {
  if (paths.empty()) {
    host_.ShowMessage(kAddToCaption, Localize("msg.library_add_to_pl_empty"), false);
    return false;
  }
  if (!playlists_) return false;
  if (name.empty()) name = Localize("name.new_playlist");
  if (!playlists_->Create(UniquePlaylistName(std::move(name)), std::move(paths))) {
    host_.ShowMessage(kAddToCaption, Utf8ToWide(playlists_->LastError()), true);
    return false;
  }
  RebuildLibraryPaneRows(true);
  NotifyPlaylistChanged();
  return true;
}
