#pragma once
// What the track list shows: one list at a time (a playlist, a special list or one library
// category), its rows after the find filter, and the track-list selection. A category list can be
// paged: then only its total and a window of paths around the visible rows are held. A long list
// that is the play queue's is paged too, its window read from the queue, so that its paths are
// held once (by the queue); so is a long saved list, from its own entries held compactly. UI
// thread.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "browser/PathLists.h"
#include "library/PlayQueue.h"

struct BrowseState {
  // A shown list of the queue at least this long is paged from the queue rather than copied.
  static constexpr size_t kQueuePagingRows = 100'000;

  PlaylistSource kind = PlaylistSource::Temporary;
  std::string savedId;         // kind Saved
  std::u16string categoryKey;  // kind Category
  // The view mode the shown category came from (its library dimension): the second library pane
  // can show a category of another view than the first pane's.
  int32_t categoryView = 0;
  std::u16string zipArchive;  // kind Zip
  // The shown rows: baseRows filtered by findText; the loaded window of a paged list.
  PathList rows;
  // The unfiltered list of a loaded list; may be empty while no find text filters it (the rows are
  // then the whole list, held once).
  PathList baseRows;
  // The whole loaded list, filtered or not.
  const PathList& WholeList() const { return baseRows.empty() ? rows : baseRows; }
  std::u16string findText;
  // A saved playlist whose file could not be read shows empty: its edits are refused with this
  // store error rather than written over the file.
  std::string readError;
  bool isVirtual = false;
  uint64_t virtualCount = 0;
  uint64_t windowStart = 0;  // row number of rows[0] of a paged list; 0 otherwise
  // A paged list whose rows are the play queue's entries (never a category): its window comes
  // from the queue, and virtualCount follows the queue's length.
  bool pagesQueue = false;
  // A long saved list that does not play is paged from its own entries, held here compactly, as
  // the playing list is paged from the queue.
  bool pagesHeld = false;
  CompactPaths heldList;

  int32_t focusRow = -1;
  std::set<int32_t> selectedRows;
  int32_t anchorRow = -1;

  // The rows the track list has: the total of a paged list, else the shown rows.
  int64_t RowCount() const {
    return isVirtual ? static_cast<int64_t>(virtualCount) : static_cast<int64_t>(rows.size());
  }
  // Leaves the paged state (the rows are then a loaded list).
  void EndPaging() {
    isVirtual = false;
    pagesQueue = false;
    pagesHeld = false;
    heldList = CompactPaths();
    virtualCount = 0;
    windowStart = 0;
  }
  // The list is paged from entries held compactly (the queue's, or a saved list's own).
  bool PagesCompact() const { return pagesQueue || pagesHeld; }
};
