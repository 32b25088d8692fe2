/*
 * Keeps the marks that tell a list pane what to repaint: the whole pane, or single rows held in
 * two sorted lists. The whole-pane mark outranks row marks: setting it empties both lists, and
 * rows offered while it stands are dropped. New visual ids or a new library scroll row set it,
 * while finished covers become row marks through the keys recorded per row. Clearing the marks
 * lets single rows be collected again.
 */
#include "windows/ListPaneState.h"

#include <algorithm>
#include <unordered_set>

#include "windows/ListPaneBrowsing.h"
#include "windows/PaneNotes.h"

namespace {

constexpr const char* kCoverReadyReason = "LIST_COVER_READY";
constexpr const char* kSetLibraryScrollReason = "SetLibraryScroll";

}  // namespace

ListPaneState::ListPaneState() = default;

ListPaneState::~ListPaneState() {
  // The paint state goes as InvalidatePaintCache leaves it, without a note; the header tip's
  // window belongs to the tip code, which closes it before the pane goes.
  fullRepaint = true;
  cellsDirty = false;
  chromeDirty = false;
}

void ListPaneState::SetVisualIds(std::string_view libraryId, std::string_view trackId) {
  // Setting the same ids again must not cost a full repaint.
  if (libraryVisualId == libraryId && trackVisualId == trackId) return;
  libraryVisualId = libraryId;
  trackVisualId = trackId;
  InvalidatePaintCache(nullptr);
}

void ListPaneState::SetLibraryScroll(int32_t row) {
  // Only the lower end is clamped, as no row count is at hand: -3 becomes 0, and if the list is
  // already at 0 nothing is marked.
  row = std::max(0, row);
  if (row == topLibraryRow) return;
  topLibraryRow = row;
  InvalidatePaintCache(kSetLibraryScrollReason);
}

void ListPaneState::ResetCachedCover() {
  cachedCover.reset();
  cachedCoverRow = -1;
}

void ListPaneState::SetCachedCover(int32_t row, std::shared_ptr<PixelImage> image) {
  cachedCover = std::move(image);
  cachedCoverRow = row;
}

void ListPaneState::InvalidatePaintCache(const char* reason) {
  fullRepaint = true;
  cellsDirty = false;
  chromeDirty = false;
  dirtyTrackRows.clear();
  dirtyLibraryRows.clear();
  PaneNotes::NoteWholePane(reason);
}

void ListPaneState::InvalidatePaintCacheCell(bool library, int32_t row, const char* reason) {
  if (fullRepaint || row < 0) return;
  cellsDirty = true;
  InsertSortedUniqueRow(*this, library, row);
  PaneNotes::NoteRow(library, row, reason);
}

void ListPaneState::ClearPaintMarks() {
  fullRepaint = false;
  cellsDirty = false;
  chromeDirty = false;
  dirtyTrackRows.clear();
  dirtyLibraryRows.clear();
}

bool ListPaneState::OnListCoversReady(const std::vector<std::string>& keys) {
  if (keys.empty()) return false;
  // A set, because every key of every recorded row is looked up in it.
  const std::unordered_set<std::string> finished(keys.begin(), keys.end());
  bool marked = false;
  const auto markRows = [&](const std::map<int32_t, std::vector<std::string>>& rows, bool library) {
    for (const auto& [row, rowKeys] : rows) {
      const bool hit = std::any_of(rowKeys.begin(), rowKeys.end(),
                                   [&](const std::string& k) { return finished.count(k) != 0; });
      if (!hit) continue;
      InvalidatePaintCacheCell(library, row, kCoverReadyReason);
      marked = true;
    }
  };
  markRows(trackRowCoverKeys, false);
  markRows(libraryRowCoverKeys, true);
  return marked;
}

int32_t ListPaneState::ViewMode() const {
  // The flag decides, not the value, so an own mode of 0 still overrides the application's.
  if (hasOwnViewMode) return ownViewMode;
  return browsing ? browsing->LeftPaneViewMode() : 0;
}

void InsertSortedUniqueRow(ListPaneState& pane, bool library, int32_t row) {
  std::vector<int32_t>& rows = library ? pane.dirtyLibraryRows : pane.dirtyTrackRows;
  // The search relies on the list being sorted already: with {2, 5, 9}, row 5 is found and
  // dropped, while 7 goes in before 9.
  const auto at = std::lower_bound(rows.begin(), rows.end(), row);
  if (at != rows.end() && *at == row) return;
  rows.insert(at, row);
}
