/*
 * Works the play queue as a pane of rows: it draws them from the browser's PlayQueue, plays and
 * selects them, and edits the queue by moving, inserting and sorting. The queue itself belongs to
 * the browser; what is kept here is the selected row and the pane's scroll state. The move, insert
 * and sort paths share one order: ask whether the shown track list is the playing list, cancel a
 * running browse sort where entries are replaced or moved, change the queue, then call
 * AfterQueueChange to bring the rest in line. A queue edit that is refused or changes nothing
 * skips that last step.
 */
#include "browser/QueuePane.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "browser/BrowseSort.h"
#include "foundation/Localization.h"
#include "foundation/PathText.h"
#include "foundation/Text.h"
#include "lib/text/Utf.h"
#include "platform/window/Menu.h"
#include "windows/ListPaneState.h"

namespace {

constexpr int32_t kPlayerStopped = 0;

}  // namespace

QueuePane::QueuePane(LibraryBrowser& browser, BrowseHost& host)
    : browser_(browser),
      host_(host),
      ownPane_(std::make_unique<ListPaneState>()),
      pane_(ownPane_.get()) {
  pane_->SetVisualIds("", ListPaneState::kQueueId);
}

// The pane passed in is not owned and has to outlive its use here. ownPane_ stays allocated
// meanwhile, so pane_ is never null and the other methods use it unchecked.
void QueuePane::SetPane(ListPaneState* pane) { pane_ = pane ? pane : ownPane_.get(); }

void QueuePane::Repaint() {
  pane_->InvalidatePaintCache(nullptr);
  host_.InvalidateListWindows();
}

// ---- Rows ----

int32_t QueuePane::TrackCount() {
  // Rows are int32_t throughout the pane, so a longer queue is cut to what a row number can hold.
  return static_cast<int32_t>(std::min<size_t>(browser_.Queue().items.size(), INT32_MAX));
}

bool QueuePane::TrackRow(int32_t row, PaneTrackRow* out) {
  const CompactPaths& items = browser_.Queue().items;
  if (!out || row < 0 || static_cast<size_t>(row) >= items.size()) return false;
  items.CopyInto(static_cast<size_t>(row), out->path);
  if (rowTexts_) rowTexts_(out->path, out);
  return true;
}

int32_t QueuePane::PlayingRow() {
  const PlayQueue& q = browser_.Queue();
  // The queue keeps its index while the player is stopped, so the state is checked first;
  // otherwise a stopped queue would still mark a row as playing.
  if (host_.PlayerState() == kPlayerStopped) return -1;
  return q.index >= 0 && static_cast<size_t>(q.index) < q.items.size() ? q.index : -1;
}

void QueuePane::OnTrackRowClick(int32_t row, uint32_t /*modifiers*/) { SelectQueueRow(row); }

void QueuePane::OnBarChip(int32_t chip) {
  if (chip == kChipSort && showSortMenu_) showSortMenu_();
}

void QueuePane::SelectQueueRow(int32_t index) {
  if (index < 0 || index >= TrackCount()) return;
  selected_ = index;
  Repaint();
}

void QueuePane::PlayQueueRow(int32_t index) {
  PlayQueue& q = browser_.Queue();
  if (index < 0 || static_cast<size_t>(index) >= q.items.size()) return;
  const std::u16string path = q.items[static_cast<size_t>(index)];
  if (path.empty()) return;
  if (host_.IsMissingLocalFile(path)) {
    browser_.RemoveTrackEverywhere(path);
    return;
  }
  selected_ = index;
  // Compared by path, not by row, so a second entry of the playing file counts as current too.
  // With the file at rows 2 and 5 and row 2 playing, a double click on row 5 moves the index to 5
  // and playback goes on instead of starting over.
  const bool current = q.index >= 0 && static_cast<size_t>(q.index) < q.items.size() &&
                       SamePath(path, q.CurrentItem());
  if (current && host_.PlayerActive()) {
    // The playing entry goes on from where it is (at its own place when it is queued twice).
    if (index != q.index) {
      q.index = index;
      q.history.clear();
      // shufflePos has to point at the new index within shuffleOrder, or shuffle would go on from
      // the old entry's place. An index not found there falls back to position 0.
      if (q.mode == PlayMode::Shuffle) {
        const auto it = std::find(q.shuffleOrder.begin(), q.shuffleOrder.end(), index);
        q.shufflePos =
            it == q.shuffleOrder.end() ? 0 : static_cast<uint64_t>(it - q.shuffleOrder.begin());
      }
    }
    host_.RestartCurrentAtPosition();
    return;
  }
  host_.PlayAtIndex(index);
}

// ---- Edits ----

void QueuePane::AfterQueueChange(bool shownWasPlaying) {
  browser_.SnapshotPlayingList();
  if (shownWasPlaying) {
    BrowseState& b = browser_.Browse();
    // A long queue shown without a category or search text is paged rather than copied. In the
    // other cases paging ends and the rows are rebuilt from a full copy of the queue.
    if (b.kind != PlaylistSource::Category && b.findText.empty() &&
        browser_.Queue().items.size() >= BrowseState::kQueuePagingRows) {
      browser_.ShowQueueList();  // paged from the queue
    } else {
      b.EndPaging();
      b.baseRows = browser_.Queue().items.ToVector();
      browser_.RebuildBrowseRows();
    }
  }
  host_.QueueEdited();
  browser_.RebuildLibraryPaneRows(true);
  browser_.SaveActiveListToStore();
  browser_.NotifyPlaylistChanged();
  host_.RefreshPlaybackUi();
  Repaint();
}

bool QueuePane::MoveQueueEntry(int32_t from, int32_t target) {
  PlayQueue& q = browser_.Queue();
  const auto size = static_cast<int32_t>(q.items.size());
  if (size < 2 || from < 0 || from >= size) return false;
  target = std::clamp(target, 0, size);
  // Target is an insertion gap, so an entry at row 3 has two gaps that leave it in place: 3,
  // before itself, and 4, before its successor.
  if (target == from || target == from + 1) return false;  // dropped where it stands
  const bool shownWasPlaying = browser_.BrowseMatchesPlaying();
  browser_.CancelBrowseSort();
  if (!q.MoveItems({from}, target)) return false;
  // Taking the entry out shifts the later rows up by one: from 2 to target 5 it lands at row 4,
  // while from 5 to target 2 it lands at row 2.
  selected_ = from < target ? target - 1 : target;
  AfterQueueChange(shownWasPlaying);
  return true;
}

// Builds the complete new order aside and swaps it in with one ReplaceItems, so a refusal is
// reported before anything else is updated. Repeats among the incoming paths are dropped first,
// the earliest one staying.
bool QueuePane::InsertTracksIntoQueue(const PathList& paths, int32_t position) {
  PathList tracks;
  for (const std::u16string& p : paths) {
    if (p.empty()) continue;
    if (std::none_of(tracks.begin(), tracks.end(),
                     [&](const std::u16string& t) { return SamePath(t, p); }))
      tracks.push_back(p);
  }
  if (tracks.empty()) return false;
  PlayQueue& q = browser_.Queue();
  const bool shownWasPlaying = browser_.BrowseMatchesPlaying();
  const auto refuse = [&] {
    const std::u16string text =
        q.lastError.empty() ? Localize("msg.add_fail") : Utf8ToWide(q.lastError);
    host_.ShowMessage("menu.queue_insert_next", text, true);
    return false;
  };
  // With nothing queued there is no order to merge and no current entry to keep, so position plays
  // no part.
  if (q.items.empty()) {
    if (!q.Append(tracks)) return refuse();
    AfterQueueChange(shownWasPlaying);
    return true;
  }
  const auto inserted = [&](const std::u16string& entry) {
    return std::any_of(tracks.begin(), tracks.end(),
                       [&](const std::u16string& t) { return SamePath(t, entry); });
  };
  // The place counts only the entries before it that stay.
  const auto size = static_cast<int32_t>(q.items.size());
  const int32_t clamped = std::clamp(position, 0, size);
  PathList order;
  order.reserve(q.items.size() + tracks.size());
  // Counts the staying entries before the requested place. Inserting B at position 3 of A B C D
  // leaves A C D; A and C lie before the place, so at is 2 and the result is A C B D.
  int32_t at = 0;
  for (int32_t i = 0; i < size; ++i) {
    const std::u16string& entry = q.items[static_cast<size_t>(i)];
    if (inserted(entry)) continue;
    order.push_back(entry);
    if (i < clamped) ++at;
  }
  at = std::min(at, static_cast<int32_t>(order.size()));
  order.insert(order.begin() + at, tracks.begin(), tracks.end());
  // An unchanged order returns before the sort is cancelled or the queue replaced. Queueing A next
  // while A is current in A B C gives position 1, at 0 and again A B C.
  if (std::equal(order.begin(), order.end(), q.items.begin(), q.items.end(), SamePath)) return true;
  // The playing entry is found again by path, since its row may have changed; when it is queued
  // twice, the first one becomes current.
  int32_t current = 0;
  if (q.index >= 0 && static_cast<size_t>(q.index) < q.items.size()) {
    const std::u16string& playing = q.CurrentItem();
    const auto found = std::find_if(order.begin(), order.end(),
                                    [&](const std::u16string& e) { return SamePath(e, playing); });
    if (found != order.end()) current = static_cast<int32_t>(found - order.begin());
  }
  browser_.CancelBrowseSort();
  if (!q.ReplaceItems(std::move(order), current)) return refuse();
  AfterQueueChange(shownWasPlaying);
  return true;
}

bool QueuePane::HandleQueueInsertCommand(uint32_t command, int32_t row) {
  if (command != kInsertNextCommand && command != kAppendCommand) return false;
  if (browser_.Browse().kind == PlaylistSource::Cd) return false;
  const PlayQueue& q = browser_.Queue();
  const auto size = static_cast<int32_t>(q.items.size());
  int32_t position = size;
  // Without a valid current entry, "insert next" keeps the default position and appends at the
  // end.
  if (command == kInsertNextCommand && q.index >= 0 && q.index < size) position = q.index + 1;
  return InsertTracksIntoQueue(TargetTracks(row), position);
}

void QueuePane::DropTracksIntoQueue(int32_t sourceRow, int32_t position) {
  if (sourceRow < 0) return;
  InsertTracksIntoQueue(TargetTracks(sourceRow), position);
}

PathList QueuePane::TargetTracks(int32_t row) {
  PathList tracks;
  // These rows index the shown track list, not the queue, so their paths are looked up through the
  // browser.
  for (const int32_t r : browser_.CollectTargetTrackIndices(row)) {
    std::u16string path = browser_.BrowsePathAt(r);
    if (!path.empty()) tracks.push_back(std::move(path));
  }
  return tracks;
}

// ---- Sorting ----

bool QueuePane::AppendQueueSortMenuItems(zwin::Menu& menu) const {
  if (browser_.Queue().items.size() < 2) return false;
  const int32_t key = browser_.TrackSort();
  const bool reverse = browser_.TrackSortReverse();
  for (const BrowseSortMenuEntry& e : kBrowseSortMenu) {
    // The command number carries the sort key as an offset from kSortMenuFirst, which
    // RunQueueSortCommand subtracts again. Its range check uses the table's size, so each key in
    // kBrowseSortMenu has to be below that size.
    menu.Add(LibraryBrowser::kSortMenuFirst + static_cast<uint32_t>(e.key),
             Localize(reverse ? e.reversedText : e.text), key == e.key);
  }
  menu.AddSeparator();
  menu.Add(LibraryBrowser::kSortMenuReverse, Localize("menu.sort_reverse"), reverse);
  return true;
}

bool QueuePane::RunQueueSortCommand(uint32_t command) {
  int32_t key = browser_.TrackSort();
  bool reverse = browser_.TrackSortReverse();
  if (command >= LibraryBrowser::kSortMenuFirst &&
      command < LibraryBrowser::kSortMenuFirst + std::size(kBrowseSortMenu)) {
    key = static_cast<int32_t>(command - LibraryBrowser::kSortMenuFirst);
  } else if (command == LibraryBrowser::kSortMenuReverse) {
    reverse = !reverse;
  } else {
    return false;
  }
  // Sorting the queue sets the track list's key too.
  browser_.RestoreTrackSort(key, reverse);
  PlayQueue& q = browser_.Queue();
  // True means the command was recognised, not that the queue was reordered: the key is set even
  // when there is too little to sort, and the same holds for the failed sort and the refused
  // replacement below.
  if (q.items.size() < 2) return true;
  PathList sorted = q.items.ToVector();
  if (!SortBrowsePaths(sorted, key, reverse, browser_.SortSources(), {}, {})) return true;
  int32_t current = 0;
  if (q.index >= 0 && static_cast<size_t>(q.index) < q.items.size()) {
    const std::u16string& playing = q.CurrentItem();
    const auto found = std::find_if(sorted.begin(), sorted.end(),
                                    [&](const std::u16string& e) { return SamePath(e, playing); });
    if (found != sorted.end()) current = static_cast<int32_t>(found - sorted.begin());
  }
  const bool shownWasPlaying = browser_.BrowseMatchesPlaying();
  browser_.CancelBrowseSort();
  if (!q.ReplaceItems(std::move(sorted), current)) return true;
  // The old selected row now names a different entry, so the selection moves to the current one.
  selected_ = q.index;
  AfterQueueChange(shownWasPlaying);
  return true;
}

// ---- Scrolling ----

int32_t QueuePane::ScrollToShow(int32_t index, int32_t scroll, int32_t rowsPerPage, int32_t size) {
  const int32_t page = std::max(1, rowsPerPage);
  int32_t i = index;
  if (i >= scroll) i = i < scroll + page ? scroll : i - page + 1;
  return std::min(std::max(size - page, 0), std::max(i, 0));
}

void QueuePane::EnsureQueueTrackVisible(int32_t index, int32_t rowsPerPage) {
  const int32_t size = TrackCount();
  if (!Visible() || index < 0 || index >= size) return;
  const int32_t scroll = ScrollToShow(index, pane_->topTrackRow, rowsPerPage, size);
  if (scroll == pane_->topTrackRow) return;
  pane_->InvalidatePaintCache(nullptr);
  pane_->topTrackRow = scroll;
  pane_->InvalidatePaintCache("SetTrackScroll");
  host_.InvalidateListWindows();
}

void QueuePane::RefreshQueuePane(bool ensureVisible, int32_t rowsPerPage) {
  if (!Visible()) {
    // A hidden pane forgets its selection but keeps its scroll row.
    selected_ = -1;
    return;
  }
  const int32_t size = TrackCount();
  if (selected_ >= size) selected_ = -1;
  // After the queue shrank, the top row may lie past the end; it falls back to the last entry, or
  // to 0 for an empty queue.
  if (pane_->topTrackRow >= size && pane_->topTrackRow > 0) {
    pane_->topTrackRow = std::max(size - 1, 0);
    pane_->InvalidatePaintCache("SetTrackScroll");
  }
  pane_->InvalidatePaintCache(nullptr);
  const int32_t current = browser_.Queue().index;
  if (ensureVisible && current >= 0 && current < size)
    EnsureQueueTrackVisible(current, rowsPerPage);
}
