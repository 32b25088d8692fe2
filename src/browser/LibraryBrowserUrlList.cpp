// The stream URL list: network streams collected in one list of the playlists view, with the
// titles the user typed, a playlist gave or the stream itself sent; its snapshot while another
// list plays, adding, activating, clearing and the restore from the session file.

#include <unordered_set>

#include "browser/BrowseVocabulary.h"
#include "browser/LibraryBrowser.h"
#include "foundation/Localization.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"

namespace {

std::u16string UrlListName() { return Localize("name.url_playlist"); }

}  // namespace

// Copies only while the queue's source is the URL list, so a call made while another list plays
// cannot put that list's rows into the URL snapshot. An emptied URL queue leaves `present` false.
void LibraryBrowser::SnapshotUrlList() {
  if (queue_.sourceKind != PlaylistSource::Url) return;
  UrlListSnapshot& urls = lists_.urls;
  urls.items = queue_.items.ToVector();
  urls.index = queue_.index;
  urls.mode = queue_.mode;
  urls.present = !urls.items.empty();
}

// Titles in lists_.urlTitles are left alone, so a stream added again later still finds its title.
void LibraryBrowser::ResetUrlPlaylistState() {
  UrlListSnapshot& urls = lists_.urls;
  urls.items.clear();
  urls.index = -1;
  urls.mode = PlayMode::Sequential;
  urls.present = false;
}

bool LibraryBrowser::ActivateUrlPlaylist() {
  const UrlListSnapshot& urls = lists_.urls;
  if (!urls.present || urls.items.empty()) return false;
  // Has to come before SetTemporaryList, which replaces the queue's contents.
  SnapshotPlayingList();
  if (!queue_.SetTemporaryList(lists_.urls.items, lists_.urls.index, lists_.urls.mode))
    return false;
  host_.QueueEdited();
  queue_.SetSourceRadioUrls(UrlListName());
  ClearLibraryPlaySource();
  BrowsePlayingList();
  return true;
}

// Takes one of three paths: when the URL list is the queue, the stream is appended in place;
// otherwise, with play set, the grown list becomes the queue; without play only the waiting
// snapshot grows and the queue is untouched. Duplicates are not looked for. False means an empty
// URL or a list the queue did not take.
bool LibraryBrowser::AddUrlToUrlList(const std::u16string& url, bool play,
                                     const std::u16string& title) {
  if (url.empty()) return false;
  if (!title.empty()) SetUrlTitle(url, title, true);
  if (queue_.sourceKind == PlaylistSource::Url) {
    // Asked before Append changes the queue, so the answer is about the list as it was shown.
    const bool shownPlaying = BrowseMatchesPlaying() || browse_.kind == PlaylistSource::Url;
    queue_.Append({url});
    host_.QueueEdited();
    SnapshotUrlList();
    if (shownPlaying) {
      browse_.baseRows = queue_.items.ToVector();
      RebuildBrowseRows();
    }
    RebuildLibraryPaneRows(true);
    NotifyPlaylistChanged();
    host_.SaveSession();
    if (play) {
      SelectPlayingListRow();
      // The new stream is the last entry: with four streams before it the size is now 5 and index
      // 4 starts.
      host_.PlayAtIndex(static_cast<int32_t>(queue_.items.size()) - 1);
    }
    return true;
  }
  // A copy, so the snapshot keeps its old entries until the new list is in place. Without a
  // snapshot the list starts empty and takes over the queue's play mode.
  PathList list = lists_.urls.present ? lists_.urls.items : PathList();
  list.push_back(url);
  const PlayMode mode = lists_.urls.present ? lists_.urls.mode : queue_.mode;
  const auto last = static_cast<int32_t>(list.size()) - 1;
  if (play) {
    host_.StopPlayback();
    SnapshotPlayingList();
    if (!queue_.SetTemporaryList(std::move(list), last, mode)) return false;
    host_.QueueEdited();
    queue_.SetSourceRadioUrls(UrlListName());
    ClearLibraryPlaySource();
    // SnapshotUrlList copies only from a queue whose source is Url, hence its place after
    // SetSourceRadioUrls.
    SnapshotUrlList();
    SelectPlayingListRow();
    RebuildLibraryPaneRows(true);
    NotifyPlaylistChanged();
    host_.SaveSession();
    host_.PlayAtIndex(last);
    return true;
  }
  UrlListSnapshot& urls = lists_.urls;
  urls.items = std::move(list);
  // The new stream becomes the waiting list's current entry, which ActivateUrlPlaylist later hands
  // to the queue.
  urls.index = last;
  urls.mode = mode;
  urls.present = true;
  if (browse_.kind == PlaylistSource::Url) {
    browse_.baseRows = urls.items;
    RebuildBrowseRows();
  }
  RebuildLibraryPaneRows(true);
  NotifyPlaylistChanged();
  host_.SaveSession();
  return true;
}

bool LibraryBrowser::SetUrlTitle(const std::u16string& url, std::u16string title, bool overwrite) {
  return StoreUrlTitle(lists_.urlTitles, url, std::move(title), overwrite);
}

std::u16string LibraryBrowser::UrlDisplayTitle(std::u16string_view url) const {
  return UrlDisplayTitleIn(lists_.urlTitles, url);
}

bool LibraryBrowser::RestoreUrlPlaylistFromSession(const SessionState& session) {
  if (!session.hasUrlPlaylist || session.urlItems.empty()) return false;
  UrlListSnapshot& urls = lists_.urls;
  urls.items.clear();
  urls.items.reserve(session.urlItems.size());
  // The lower-cased forms kept so far: a long list stays linear.
  std::unordered_set<std::u16string, WideKeyHash> seen;
  seen.reserve(session.urlItems.size());
  std::u16string form;
  for (size_t i = 0; i < session.urlItems.size(); ++i) {
    if (!UrlComparisonForm(session.urlItems[i], form)) continue;
    // The first of several entries that differ only in case stays; later ones are dropped together
    // with their titles.
    if (!seen.insert(MediaSource::ToLowerText(form)).second) continue;
    urls.items.push_back(form);
    // Titles pair with the saved entries by i, not by the position in the shortened list, and may
    // be fewer. A title stored already wins.
    if (i < session.urlTitles.size() && !session.urlTitles[i].empty())
      SetUrlTitle(form, session.urlTitles[i], false);
  }
  if (urls.items.empty()) {
    ResetUrlPlaylistState();
    return false;
  }
  // Checked against the kept entries, not the saved ones: with three kept, a saved index of 5
  // becomes 0.
  const bool inside =
      session.urlIndex >= 0 && static_cast<size_t>(session.urlIndex) < urls.items.size();
  urls.index = inside ? session.urlIndex : 0;
  urls.mode = static_cast<PlayMode>(session.urlMode);
  urls.present = true;
  return true;
}

void LibraryBrowser::ClearUrlPlaylist() {
  if (queue_.sourceKind == PlaylistSource::Url) {
    host_.StopPlayback();
    host_.ClosePlayer();
    ResetUrlPlaylistState();
    const TemporaryListSnapshot& temp = lists_.temporary;
    // The load happens inside the condition: the queue is cleared when no temporary list waits and
    // also when the queue refuses it.
    if (!temp.present || temp.items.empty() ||
        !queue_.SetTemporaryList(temp.items, temp.index, temp.mode)) {
      queue_.Clear();
    }
    host_.QueueEdited();
    queue_.SetSourceTemporary(Localize("name.temp_playlist"));
    ClearLibraryPlaySource();
    BrowsePlayingList();
  } else {
    ResetUrlPlaylistState();
    // The queue plays something else and goes on; only a view still showing the removed list has
    // to move, to the first library row.
    if (browse_.kind == PlaylistSource::Url) OpenLibraryRow(0);
  }
  RebuildLibraryPaneRows(true);
  host_.RefreshPlaybackUi();
  NotifyPlaylistChanged();
  host_.SaveSession();
}
