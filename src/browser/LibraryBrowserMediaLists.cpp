// The lists of media that can go away: the audio CD in a drive (one CD list) and ZIP archives of
// audio files (one list per archive). Their records while another list plays, their names with
// the localised mark, activation, the drop when the disc or the archive is gone, and the restore
// from the session file (a CD list only when the same disc is in a drive, a ZIP list only while
// its archive exists).

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "lib/text/PathBytes.h"
#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/LocationText.h"
#include "media/ZipAudio.h"

namespace {

// Keeps a record of the CD list and of each ZIP list, so that one can be left for another list and
// opened again. SnapshotCdOrZipList copies the queue into lists_, and activation loads a record
// back into the queue after checking that its drive or archive is still there. When a medium goes,
// its record is dropped, and if it was playing, the temporary list takes its place. Restoring a
// session rebuilds the track addresses for the drive or archive found now. ZIP records are looked
// up by archive path, the CD record by the disc's key and drive.
constexpr std::u16string_view kZipExtension = u".zip";

std::u16string CdMark() { return Localize("name.cd_mark"); }

// The name without a trailing ".zip" (any case; names of at least four characters).
std::u16string WithoutZipExtension(std::u16string name) {
  // The length check keeps the subtraction below from wrapping. A name that is just ".zip" becomes
  // empty, which ZipListName replaces with the archive's stem.
  if (name.size() >= kZipExtension.size() &&
      MediaSource::EqualsNoCase(
          std::u16string_view(name).substr(name.size() - kZipExtension.size()), kZipExtension))
    name.resize(name.size() - kZipExtension.size());
  return name;
}

// The archive's file name without its last extension.
std::u16string ArchiveStem(const std::u16string& archive) {
  return PathFromBytes(std::filesystem::path(PathToBytes(archive)).stem().native());
}

// The name a ZIP list is stored under: its name without the mark and ".zip", else the archive's
// stem, else "zip".
std::u16string ZipListName(const std::u16string& name, const std::u16string& archive) {
  std::u16string base = WithoutZipExtension(StripListMark(name, Localize("name.zip_mark")));
  if (base.empty()) base = ArchiveStem(archive);
  if (base.empty()) base = u"zip";
  return base;
}

bool IsRegularArchive(const std::u16string& archive) {
  if (archive.empty()) return false;
  std::error_code ec;
  // With the error code passed in, a path that cannot be examined yields another file type instead
  // of an exception, so it counts as no archive.
  return std::filesystem::status(std::filesystem::path(PathToBytes(archive)), ec).type() ==
         std::filesystem::file_type::regular;
}

// Gives 0 when there are no items or the first is not a CD track address; callers read 0 as no
// known drive.
char16_t DriveOfFirst(PathsView items) {
  char16_t drive = 0;
  uint32_t track = 0;
  if (!items.empty() && CdRom::ParseCdAudioUrl(items.front(), drive, track)) return drive;
  return 0;
}

bool IsDriveLetter(int32_t c) { return c >= u'A' && c <= u'Z'; }

// "E:", "E:\\" or "E:/" (any letter case).
bool IsBareDriveName(std::u16string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[1] != u':') return false;
  const char16_t c = name[0];
  if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  return name.size() == 2 || name[2] == u'\\' || name[2] == u'/';
}

}  // namespace

void LibraryBrowser::SnapshotCdOrZipList() {
  if (queue_.sourceKind == PlaylistSource::Cd) {
    CdListSnapshot& cd = lists_.cd;
    cd.items = queue_.items.ToVector();
    cd.index = queue_.index;
    cd.mode = queue_.mode;
    // The record holds the name without the mark, because CdListDisplayName adds it again for
    // display.
    cd.name = StripListMark(queue_.sourceName, CdMark());
    if (cd.name.empty()) cd.name = DefaultCdListName();
    cd.drive = DriveOfFirst(cd.items);
    cd.present = true;
    return;
  }
  if (queue_.sourceKind != PlaylistSource::Zip) return;
  // The archive is taken from the playing entries first and from the shown list second. With
  // neither there is no key to store the list under, so nothing is recorded.
  std::u16string archive = PlayingZipArchivePath();
  if (archive.empty()) archive = browse_.zipArchive;
  if (archive.empty()) return;
  // The name is worked out before the next statement moves the archive path away.
  std::u16string name = ZipListName(queue_.sourceName, archive);
  StoreZipPlaylist(std::move(archive), std::move(name), queue_.items.ToVector(), queue_.index,
                   static_cast<int32_t>(queue_.mode));
}

void LibraryBrowser::ResetCdPlaylistState() {
  host_.ForgetCdMetadata();
  CdListSnapshot& cd = lists_.cd;
  cd.items.clear();
  cd.name.clear();
  cd.discId.clear();
  cd.index = -1;
  cd.mode = PlayMode::Sequential;
  // Drive 0 makes the drive lookups below fall back to the first track's address.
  cd.drive = 0;
  cd.present = false;
}

// Only the first entry is parsed, so a ZIP list is taken to hold entries of a single archive.
std::u16string LibraryBrowser::PlayingZipArchivePath() const {
  if (queue_.sourceKind != PlaylistSource::Zip || queue_.items.empty()) return {};
  std::u16string archive;
  std::u16string entry;
  if (!ZipAudio::ParseZipAudioUrl(queue_.items.front(), archive, entry)) return {};
  return archive;
}

int32_t LibraryBrowser::FindZipPlaylist(const std::u16string& archive) const {
  if (archive.empty()) return -1;
  for (size_t i = 0; i < lists_.zipPlaylists.size(); ++i) {
    if (SamePath(lists_.zipPlaylists[i].archive, archive)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Adds a record or replaces the one with the same archive, keeping its place in the list. The
// returned pointer leads into the vector and holds only until a record is added or removed; it is
// null when the archive or the items are empty.
const ZipPlaylistState* LibraryBrowser::StoreZipPlaylist(std::u16string archive,
                                                         std::u16string name, PathList items,
                                                         int32_t index, int32_t mode) {
  if (archive.empty() || items.empty()) return nullptr;
  if (name.empty()) {
    name = std::u16string(MediaSource::FileNamePart(archive));
    if (name.empty()) name = u"zip";
  }
  // An index outside the items becomes 0: index 7 with 5 items starts at the first.
  if (index < 0 || static_cast<size_t>(index) >= items.size()) index = 0;
  // The search has to come before the archive string is moved into the new state.
  const int32_t found = FindZipPlaylist(archive);
  ZipPlaylistState state{std::move(archive), std::move(name), std::move(items), index, mode};
  if (found >= 0) {
    ZipPlaylistState& stored = lists_.zipPlaylists[static_cast<size_t>(found)];
    stored = std::move(state);
    return &stored;
  }
  lists_.zipPlaylists.push_back(std::move(state));
  return &lists_.zipPlaylists.back();
}

void LibraryBrowser::RemoveZipPlaylist(const std::u16string& archive) {
  const int32_t found = FindZipPlaylist(archive);
  if (found >= 0) lists_.zipPlaylists.erase(lists_.zipPlaylists.begin() + found);
  // The archive argument is still read after the erase, so callers must not pass a reference to a
  // string inside zipPlaylists.
  if (!browse_.zipArchive.empty() && SamePath(browse_.zipArchive, archive))
    browse_.zipArchive.clear();
}

bool LibraryBrowser::IsCdPlaylistDriveReady() const {
  // The recorded drive comes first; failing that, the letter is read from the queue if a CD plays,
  // else from the recorded items.
  char16_t letter = lists_.cd.drive;
  if (letter == 0)
    letter = DriveOfFirst(queue_.sourceKind == PlaylistSource::Cd ? PathsView(queue_.items)
                                                                  : PathsView(lists_.cd.items));
  return letter != 0 && CdRom::IsDriveReady(letter);
}

std::u16string LibraryBrowser::DefaultCdListName() const {
  char16_t letter = lists_.cd.drive;
  if (letter == 0) letter = DriveOfFirst(queue_.items);
  if (letter == 0) letter = DriveOfFirst(lists_.cd.items);
  // Named after the drive as this system knows it; the letter stays its identity only.
  std::u16string name = letter == 0 ? std::u16string() : CdRom::DriveName(letter);
  return name.empty() ? Localize("name.cd_default") : name;
}

std::u16string LibraryBrowser::CdListDisplayName(const std::u16string& name) const {
  const std::u16string mark = CdMark();
  // A mark already in the name is stripped before one is added, so names are not marked twice.
  // With the mark "CD", "Jazz" is shown as "Jazz (CD)".
  std::u16string base = StripListMark(name, mark);
  if (base.empty()) base = DefaultCdListName();
  return base + u" (" + mark + u")";
}

int32_t LibraryBrowser::LeadingPlaylistRowCount() const {
  const PlaylistSource s = queue_.sourceKind;
  // One row always counts, plus one per ZIP record. With two ZIP records, a CD record and a URL
  // list playing, the result is 1 + 2 + 1 + 1 = 5.
  int32_t count = 1 + static_cast<int32_t>(lists_.zipPlaylists.size());
  if (lists_.cd.present || s == PlaylistSource::Cd) ++count;
  if (s == PlaylistSource::Zip) {
    const std::u16string archive = PlayingZipArchivePath();
    // A playing archive that has a record is already in the count; only one without a record adds
    // a row.
    if (!archive.empty() && FindZipPlaylist(archive) < 0) ++count;
  }
  if (lists_.urls.present || s == PlaylistSource::Url) ++count;
  return count;
}

bool LibraryBrowser::ActivateCdPlaylist() {
  if (!lists_.cd.present) return false;
  // A drive that is no longer ready costs the list its record, so it is not offered again.
  if (!IsCdPlaylistDriveReady()) {
    ResetCdPlaylistState();
    return false;
  }
  SnapshotPlayingList();
  const CdListSnapshot& cd = lists_.cd;
  if (cd.items.empty()) {
    queue_.Clear();
  } else if (!queue_.SetTemporaryList(cd.items, cd.index, cd.mode)) {
    return false;
  }
  host_.QueueEdited();
  // The tracks were loaded as a temporary list, so the source is set afterwards; without it the
  // checks for a CD source would not recognise the queue.
  queue_.SetSourceAudioCd(CdListDisplayName(cd.name));
  ClearLibraryPlaySource();
  BrowsePlayingList();
  host_.LookupCdMetadata();
  return true;
}

bool LibraryBrowser::ActivateZipPlaylist(const std::u16string& archive) {
  const int32_t found = FindZipPlaylist(archive);
  if (found < 0) return false;
  // A copy, not a reference: removing the record or storing another one changes the vector and
  // would leave a reference dangling.
  const ZipPlaylistState state = lists_.zipPlaylists[static_cast<size_t>(found)];
  if (!IsRegularArchive(state.archive)) {
    RemoveZipPlaylist(state.archive);
    return false;
  }
  SnapshotPlayingList();
  browse_.zipArchive = state.archive;
  if (state.items.empty()) {
    queue_.Clear();
  } else if (!queue_.SetTemporaryList(state.items, state.index,
                                      static_cast<PlayMode>(state.mode))) {
    return false;
  }
  host_.QueueEdited();
  queue_.SetSourceZip(ZipListDisplayName(state.name));
  ClearLibraryPlaySource();
  BrowsePlayingList();
  return true;
}

// Prefers the archive of the shown list and falls back to the first record.
bool LibraryBrowser::ActivateShownZipPlaylist() {
  if (!browse_.zipArchive.empty()) return ActivateZipPlaylist(browse_.zipArchive);
  if (lists_.zipPlaylists.empty()) return false;
  return ActivateZipPlaylist(lists_.zipPlaylists.front().archive);
}

void LibraryBrowser::DropCdPlaylist() {
  ResetCdPlaylistState();
  const bool played = queue_.sourceKind == PlaylistSource::Cd;
  // A list that is shown but not playing leaves the pane without its content, so EndMediumDrop
  // opens the first row. If it was playing, BringBackTemporaryList shows the new list.
  const bool shownIdle = !played && browse_.kind == PlaylistSource::Cd;
  if (played) BringBackTemporaryList();
  EndMediumDrop(shownIdle);
}

void LibraryBrowser::DropZipPlaylist(const std::u16string& archive) {
  if (archive.empty()) return;
  // Both tests must run before RemoveZipPlaylist, which clears browse_.zipArchive, and before the
  // queue is replaced.
  const bool played =
      queue_.sourceKind == PlaylistSource::Zip && SamePath(PlayingZipArchivePath(), archive);
  const bool shown = browse_.kind == PlaylistSource::Zip && SamePath(browse_.zipArchive, archive);
  RemoveZipPlaylist(archive);
  if (played) BringBackTemporaryList();
  EndMediumDrop(shown && !played);
}

void LibraryBrowser::BringBackTemporaryList() {
  // Playback halts before the queue changes, as the tracks it was playing from are gone.
  host_.HaltForGoneMedium();
  const TemporaryListSnapshot& temp = lists_.temporary;
  if (temp.present && !temp.items.empty()) {
    // If the queue refuses the list, only the playback display is refreshed; source and shown list
    // stay as they are.
    if (!queue_.SetTemporaryList(temp.items, temp.index, temp.mode)) {
      host_.RefreshPlaybackUi();
      return;
    }
  } else {
    queue_.Clear();
  }
  host_.QueueEdited();
  queue_.SetSourceTemporary(Localize("name.temp_playlist"));
  ClearLibraryPlaySource();
  BrowsePlayingList();
  host_.RefreshPlaybackUi();
}

void LibraryBrowser::EndMediumDrop(bool openFirstRow) {
  // The rows are rebuilt first, so that row 0 is opened from the list without the dropped medium.
  RebuildLibraryPaneRows(true);
  if (openFirstRow && !rows_.empty()) {
    OpenLibraryRow(0);
    selectedRow_ = 0;
  }
  NotifyPlaylistChanged();
  host_.SaveSession();
}

bool LibraryBrowser::PlayAudioCd(const CdRom::DiscInfo& disc) {
  const std::string key = CdRom::DiscKey(disc);
  SnapshotPlayingList();
  PathList items;
  items.reserve(disc.tracks.size());
  for (const CdRom::AudioTrack& track : disc.tracks)
    items.push_back(CdRom::MakeCdAudioUrl(disc.drive, track.number));
  // The CD list always starts sequential, whatever mode played before.
  if (items.empty() || !queue_.SetTemporaryList(std::move(items), 0, PlayMode::Sequential))
    return false;
  host_.QueueEdited();
  // The drive has to be set before DefaultCdListName, which names the list after it.
  lists_.cd.drive = disc.drive;
  queue_.SetSourceAudioCd(CdListDisplayName(DefaultCdListName()));
  lists_.cd.discId = key;
  std::u16string stored;
  // A name the library keeps for this disc replaces the drive's name.
  if (library_ && library_->GetCdDiscName(key, stored) && !stored.empty()) {
    lists_.cd.name = StripListMark(stored, CdMark());
    queue_.SetSourceAudioCd(CdListDisplayName(lists_.cd.name));
  }
  // The snapshot takes its name from the queue's source, so it must follow the naming above. It
  // leaves discId alone, which was set just before.
  SnapshotCdOrZipList();
  ClearLibraryPlaySource();
  SelectPlayingListRow();
  NotifyPlaylistChanged();
  host_.SaveSession();
  host_.LookupCdMetadata();
  if (!queue_.items.empty()) host_.PlayAtIndex(0);
  return true;
}

// Brings back the record only, without loading the queue. It returns false, with the CD record
// reset, if the disc is not found or none of its stored tracks remain.
bool LibraryBrowser::RestoreCdPlaylistFromSession(const SessionState& session) {
  ResetCdPlaylistState();
  if (!session.hasCdPlaylist || session.cdDiscId.empty() || session.cdItems.empty()) return false;
  // The disc in the stored drive first; else the first drive holding the same disc.
  CdRom::DiscInfo disc;
  bool found = false;
  if (IsDriveLetter(session.cdDrive)) {
    const auto letter = static_cast<char16_t>(session.cdDrive);
    // The drive must be ready and its contents readable before the keys are compared; a different
    // disc in the same drive leads on to the search below.
    found = CdRom::IsDriveReady(letter) && CdRom::ReadToc(letter, disc, nullptr) &&
            CdRom::DiscKey(disc) == session.cdDiscId;
  }
  if (!found) {
    for (CdRom::DiscInfo& candidate : CdRom::EnumerateAudioDiscs()) {
      if (CdRom::DiscKey(candidate) == session.cdDiscId) {
        disc = std::move(candidate);
        found = true;
        break;
      }
    }
  }
  if (!found) return false;
  PathList items;
  for (const std::u16string& item : session.cdItems) {
    char16_t drive = 0;
    uint32_t track = 0;
    if (!CdRom::ParseCdAudioUrl(item, drive, track)) continue;
    // Entries that do not parse or whose track is not on the disc are left out. The others get the
    // current drive: track 3 saved for drive E becomes track 3 of drive F if the disc is there
    // now.
    const bool onDisc = std::any_of(
        disc.tracks.begin(), disc.tracks.end(),
        [track](const CdRom::AudioTrack& t) { return t.number == static_cast<int32_t>(track); });
    if (onDisc) items.push_back(CdRom::MakeCdAudioUrl(disc.drive, static_cast<int32_t>(track)));
  }
  if (items.empty()) return false;
  CdListSnapshot& cd = lists_.cd;
  const auto count = static_cast<int32_t>(items.size());
  cd.items = std::move(items);
  cd.index = session.cdIndex >= 0 && session.cdIndex < count ? session.cdIndex : 0;
  cd.mode = static_cast<PlayMode>(session.cdMode);
  cd.drive = disc.drive;
  cd.discId = session.cdDiscId;
  const std::u16string mark = CdMark();
  cd.name = StripListMark(session.cdName, mark);
  // A drive letter alone is the default name older sessions kept: the drive's own name now.
  if (IsBareDriveName(cd.name)) cd.name.clear();
  std::u16string stored;
  // A name from the library wins over the one in the session. If both are empty, the drive's name
  // is used, which needs cd.drive set above.
  if (library_ && library_->GetCdDiscName(cd.discId, stored) && !stored.empty())
    cd.name = StripListMark(stored, mark);
  if (cd.name.empty()) cd.name = DefaultCdListName();
  cd.present = true;
  host_.LookupCdMetadata();
  return true;
}

bool LibraryBrowser::RestoreZipPlaylistsFromSession(const SessionState& session) {
  lists_.zipPlaylists.clear();
  browse_.zipArchive.clear();
  // The list of archives is used if it has entries; the single-archive fields of the session are
  // read only when it is empty.
  if (!session.zipPlaylists.empty()) {
    bool restored = false;
    // One archive that cannot be restored does not stop the others, and a single success makes the
    // result true.
    for (const ZipPlaylistState& entry : session.zipPlaylists)
      restored = RestoreZipPlaylistEntry(entry) || restored;
    return restored;
  }
  if (!session.hasZipPlaylist) return false;
  return RestoreZipPlaylistEntry(
      {session.zipArchive, session.zipName, session.zipItems, session.zipIndex, session.zipMode});
}

bool LibraryBrowser::RestoreZipPlaylistEntry(const ZipPlaylistState& entry) {
  if (entry.archive.empty() || entry.items.empty() || !IsRegularArchive(entry.archive))
    return false;
  PathList items;
  items.reserve(entry.items.size());
  for (const std::u16string& item : entry.items) {
    std::u16string archive;
    std::u16string member;
    if (!ZipAudio::ParseZipAudioUrl(item, archive, member) || member.empty()) continue;
    // Only the member name is taken from the stored address; the archive part comes from the
    // entry, so all items point at the file that was just checked.
    items.push_back(ZipAudio::MakeZipAudioUrl(entry.archive, member));
  }
  if (items.empty()) return false;
  const auto count = static_cast<int32_t>(items.size());
  // The index is checked against the items that were kept, since dropped ones may have shortened
  // the list.
  const int32_t index = entry.index >= 0 && entry.index < count ? entry.index : 0;
  StoreZipPlaylist(entry.archive, ZipListName(entry.name, entry.archive), std::move(items), index,
                   entry.mode);
  return true;
}

// A negative row means the selection, or the focused row if nothing is selected. A row inside a
// selection of two or more stands for all of it: with 2, 5 and 9 selected, row 5 gives 2, 5, 9 and
// row 7 gives only 7. Selected rows come in ascending order, as the set keeps them.
std::vector<int32_t> LibraryBrowser::CollectTargetTrackIndices(int32_t row) const {
  const std::set<int32_t>& selected = browse_.selectedRows;
  if (row < 0) {
    if (!selected.empty()) return {selected.begin(), selected.end()};
    if (browse_.focusRow >= 0) return {browse_.focusRow};
    return {};
  }
  if (selected.size() >= 2 && selected.contains(row)) return {selected.begin(), selected.end()};
  return {row};
}
