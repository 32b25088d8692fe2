/*
 * Turns the gathered playback, library, window and equalizer facts into one session record. The
 * queue's source kind steers the work: it decides whether the main list is the queue itself, an
 * encoded library order or the temporary list's snapshot. CD, ZIP and URL lists are then stored
 * beside it, the live queue taking precedence over a snapshot of the same kind. Two optional
 * out-flags let the caller fill in large list copies later.
 */
#include "app/session/SessionCapture.h"

#include "app/session/SessionVocabulary.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/PathBytes.h"
#include "media/LocationText.h"
#include "media/SessionStore.h"
#include "media/ZipAudio.h"

namespace {

// An empty key is written as a marker, so it stays distinct from an empty string.
std::string KeyOrMarker(const std::u16string& key) {
  return key.empty() ? std::string(kEmptyCategoryMarker) : PathToBytes(key);
}

// The drive letter of a CD track location "cd-audio://<letter>...", 0 when none.
int32_t CdDriveOf(const std::u16string& location) {
  constexpr std::u16string_view scheme = u"cd-audio://";
  if (location.size() <= scheme.size() ||
      !MediaSource::EqualsNoCase(std::u16string_view(location).substr(0, scheme.size()), scheme)) {
    return 0;
  }
  const char16_t c = MediaSource::UpperChar(location[scheme.size()]);
  return (c >= u'A' && c <= u'Z') ? c : 0;
}

}  // namespace

void AppendZipPlaylistToSession(SessionState& state, const std::u16string& archive,
                                const std::u16string& name,
                                const std::vector<std::u16string>& items, int32_t index,
                                int32_t mode) {
  if (archive.empty() || items.empty()) return;
  // The first list stored for an archive wins, so callers append the one that matters most first.
  for (const ZipPlaylistState& z : state.zipPlaylists) {
    if (SamePath(z.archive, archive)) return;
  }
  state.zipPlaylists.push_back({archive, name, items, index, mode});
}

SessionState CaptureSessionRecord(const SessionCaptureFacts& f, bool* temporaryCopyLeft,
                                  bool* queueItemsLeft) {
  SessionState s;
  if (temporaryCopyLeft) *temporaryCopyLeft = false;
  static const PlayQueue kEmptyQueue;
  const PlayQueue& q = f.queue ? *f.queue : kEmptyQueue;
  const int32_t source = static_cast<int32_t>(q.sourceKind);
  const int32_t queueMode = static_cast<int32_t>(q.mode);
  const bool longLibraryQueue = source == 2 && q.items.size() > kMaxStoredLibraryQueue;
  // The record's list is the queue's own: the caller may copy it in later, off this thread.
  const bool itemsLeft = queueItemsLeft && temporaryCopyLeft && !longLibraryQueue && source < 3;
  if (queueItemsLeft) *queueItemsLeft = itemsLeft;

  if (!longLibraryQueue && !itemsLeft) s.items = q.items.ToVector();
  s.mode = queueMode;
  s.index = q.index;
  if (f.hasPlayer) {
    s.position = f.position;
    s.volume = f.volume;
    s.wasPlaying = f.playing;
    s.wasapiExclusive = f.exclusive;
    s.wasapiDeviceId = f.deviceId;
  }
  s.playlistSource = source;
  s.playlistId = q.sourceId;
  s.playlistName = q.sourceName;

  // CD, ZIP and URL queues have their own fields further down, so the main list becomes the
  // temporary list's snapshot, or an empty list with index -1. The source is then recorded as 0
  // and the playlist id dropped to match.
  if (source >= 3) {
    s.zipWasActive = source == 4;
    s.urlWasActive = source == 5;
    // Only a CD loses its playing state and position here; ZIP and URL queues keep theirs.
    if (source == 3) {
      s.wasPlaying = false;
      s.position = 0;
    }
    s.playlistId.clear();
    if (f.temporary.present && !f.temporary.items.empty()) {
      s.items = f.temporary.items;
      s.index = f.temporary.index;
      s.mode = f.temporary.mode;
    } else {
      s.items.clear();
      s.index = -1;
    }
    s.playlistSource = 0;
    s.playlistName = f.temporaryListName;
  }

  s.libraryViewMode = f.viewMode;
  s.libraryNavigationCollapsed = f.navigationCollapsed ? 1 : 0;
  s.libraryPlayViewMode = 0;
  if (source == 2) {
    if (f.playViewMode != 0) s.libraryPlayViewMode = f.playViewMode;
    s.libraryPlayCategoryKey = KeyOrMarker(f.playCategoryKey);
    s.libraryPlayFilter = f.playFilter;
    // The index may lie outside the queue, for instance -1 with nothing current; then no resume
    // path is stored.
    if (q.index >= 0 && q.index < static_cast<int32_t>(q.items.size())) {
      s.libraryResumePath = PathToBytes(q.items[q.index]);
    }
    if (longLibraryQueue) {
      // A long queue is stored as its order relative to the base hashes, plus the entries listed
      // as extras, instead of every path.
      QueueOrderEncoding enc = EncodeQueueOrder(q.items, f.queueBaseHashes);
      s.libraryQueueOrder = std::move(enc.order);
      s.libraryQueueExtraItems = std::move(enc.extras);
      s.libraryQueueBaseSize = enc.baseSize;
      s.libraryQueueBaseSignature = std::move(enc.baseSignature);
      s.items.clear();
    }
  }
  // The browse key comes from the category shown in the pane, else from the view's fixed smart
  // list, else from the playing track's category when the library knows it.
  if (f.viewMode != 0) {
    if (f.browsingCategory) {
      s.libraryBrowseCategoryKey = KeyOrMarker(f.browseCategoryKey);
    } else if (f.viewMode == 8) {
      s.libraryBrowseCategoryKey = "smart:most";
    } else if (f.viewMode == 9) {
      s.libraryBrowseCategoryKey = "smart:recent";
    } else if (f.viewMode == 11) {
      s.libraryBrowseCategoryKey = "smart:favorites";
    } else if (q.index >= 0 && q.index < static_cast<int32_t>(q.items.size()) &&
               f.playingCategory) {
      std::u16string category;
      if (f.playingCategory(q.items[q.index], &category)) {
        s.libraryBrowseCategoryKey = KeyOrMarker(category);
      }
    }
  }
  s.libraryBrowseList = f.browseList;
  s.libraryNowPlayingView = f.nowPlayingView;
  s.libraryCatalogViewMode = f.catalogViewMode == 0 ? 1 : f.catalogViewMode;
  s.libraryViewMode2 = f.viewMode2;
  s.librarySelected2 = f.selected2;
  s.libraryScroll2 = f.scroll2;
  s.libraryCategorySort = f.categorySort;
  s.browseTrackSort = f.trackSort;
  s.browseTrackSortReverse = f.trackSortReverse;

  if (!f.skinId.empty()) s.skinId = WideToUtf8(f.skinId);
  f.layout.ApplyTo(s);

  if (f.hasPlayer) {
    s.eqEnabled = f.eq.enabled;
    s.eqPreamp = f.eq.preamp;
    s.eqBands = f.eq.bands;
    s.eqPreset = f.eq.preset;
    s.eqAutoHeadroom = f.eq.autoHeadroom;
    s.eqLimiter = f.eq.limiter;
    s.eqSnapshotValid = f.eq.snapshotValid;
    s.eqSnapshotPreamp = f.eq.snapshotPreamp;
    s.eqSnapshotBands = f.eq.snapshotBands;
    s.crossfeedEnabled = f.eq.crossfeedEnabled;
    s.crossfeedStrength = f.eq.crossfeedStrength;
  }

  // With source 0 the queue is itself the temporary list; with any other source only a snapshot
  // can supply it.
  if (source != 0) {
    if (f.temporary.present && !f.temporary.items.empty()) {
      s.hasTemporaryPlaylist = true;
      s.temporaryItems = f.temporary.items;
      s.temporaryIndex = f.temporary.index;
      s.temporaryMode = f.temporary.mode;
    }
  } else {
    if (temporaryCopyLeft) {
      *temporaryCopyLeft = true;
    } else {
      s.temporaryItems = s.items;
    }
    s.temporaryIndex = s.index;
    s.temporaryMode = s.mode;
    // When the items are left to the caller, s.items is still empty here, so the queue is asked
    // instead. A queue of three entries would otherwise be recorded as having no temporary list.
    s.hasTemporaryPlaylist = !(itemsLeft ? q.items.empty() : s.items.empty());
  }

  // A playing CD is taken from the queue, with the snapshot supplying at most its name and drive.
  // Without a disc id no CD list is stored at all.
  if (source == 3 && !f.cdDiscId.empty()) {
    s.hasCdPlaylist = true;
    s.cdDiscId = f.cdDiscId;
    s.cdItems = q.items.ToVector();
    s.cdIndex = q.index;
    s.cdMode = queueMode;
    s.cdName = !f.cd.name.empty() ? f.cd.name : StripListMark(q.sourceName, f.cdMark);
  } else if (f.cd.present && !f.cdDiscId.empty() && !f.cd.items.empty()) {
    s.hasCdPlaylist = true;
    s.cdDiscId = f.cdDiscId;
    s.cdItems = f.cd.items;
    s.cdIndex = f.cd.index;
    s.cdMode = f.cd.mode;
    s.cdName = f.cd.name;
  }
  if (s.hasCdPlaylist) {
    if (s.cdName.empty()) s.cdName = f.defaultCdListName;
    s.cdDrive = f.cd.drive;
    // An unknown drive is derived from the first track's location, and stays 0 when that names
    // none.
    if (s.cdDrive == 0 && !s.cdItems.empty()) s.cdDrive = CdDriveOf(s.cdItems.front());
  }

  if (source == 4 && !q.items.empty()) {
    std::u16string archive;
    std::u16string entry;
    ZipAudio::ParseZipAudioUrl(q.items.front(), archive, entry);
    std::u16string name = q.sourceName;
    // A queue without a name borrows the one its archive has among the snapshots.
    if (name.empty() && !archive.empty()) {
      for (const ZipPlaylistState& z : f.zipPlaylists) {
        if (SamePath(z.archive, archive)) name = z.name;
      }
    }
    // The live queue goes in before the snapshots, so an older snapshot of the same archive is
    // skipped as a duplicate and cannot replace the current index.
    AppendZipPlaylistToSession(s, archive, name, q.items.ToVector(), q.index, queueMode);
  }
  for (const ZipPlaylistState& z : f.zipPlaylists) {
    AppendZipPlaylistToSession(s, z.archive, z.name, z.items, z.index, z.mode);
  }
  // Runs after all the appends, when the order of the archives is final.
  MirrorFirstZipPlaylist(s);

  if (source == 5 && !q.items.empty()) {
    s.hasUrlPlaylist = true;
    s.urlItems = q.items.ToVector();
    s.urlIndex = q.index;
    s.urlMode = queueMode;
    s.urlWasActive = true;
  } else if (f.urls.present && !f.urls.items.empty()) {
    s.hasUrlPlaylist = true;
    s.urlItems = f.urls.items;
    s.urlIndex = f.urls.index;
    s.urlMode = f.urls.mode;
  } else {
    // Takes back the flag set above for source 5 when there is neither a queue entry nor a
    // snapshot to return to.
    s.urlWasActive = false;
  }
  for (const std::u16string& url : s.urlItems) {
    // Each URL gets a title, empty when there is no lookup, so titles and items share their
    // indexes.
    s.urlTitles.push_back(f.urlTitle ? f.urlTitle(url) : std::u16string());
  }
  return s;
}
