#pragma once
// The queue pane: a list pane that always shows the play queue itself, whatever the track list
// shows. Its rows are selected by a click, played by a double click and reordered by dragging; its
// footer sort menu sorts the whole queue (with the track list's key and reverse flag); the track
// menu's "play next" and "add to queue" insert tracks into it, moving those already queued. Every
// change of the queue ends with the playing list's snapshot, the shown rows of the playing list,
// the list's store and the panes following it. UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/LibraryBrowser.h"
#include "windows/ListPaneModel.h"

class ListPaneState;

class QueuePane final : public ListPaneModel {
 public:
  static constexpr uint32_t kInsertNextCommand = 40260;
  static constexpr uint32_t kAppendCommand = 40261;

  QueuePane(LibraryBrowser& browser, BrowseHost& host);
  QueuePane(const QueuePane&) = delete;
  QueuePane& operator=(const QueuePane&) = delete;

  // The pane's state (scroll row, paint cache); null: one of its own.
  void SetPane(ListPaneState* pane);
  ListPaneState& Pane() { return *pane_; }
  // Fills a row's texts (title, artist, duration) for a path; empty: the path alone.
  void SetRowTexts(std::function<void(const std::u16string& path, PaneTrackRow* row)> texts) {
    rowTexts_ = std::move(texts);
  }
  // Shows the footer sort menu (a click on the pane's sort chip).
  void SetSortMenu(std::function<void()> show) { showSortMenu_ = std::move(show); }
  // Whether the skin shows the pane; empty: shown.
  void SetVisible(std::function<bool()> visible) { visible_ = std::move(visible); }
  bool Visible() const { return !visible_ || visible_(); }

  int32_t SelectedRow() const { return selected_; }
  void SelectQueueRow(int32_t index);
  // A double click: the entry plays (the playing entry goes on from where it is; a deleted file
  // leaves every list instead).
  void PlayQueueRow(int32_t index);
  // The end of a row drag: the entry moves before insertion row target.
  bool MoveQueueEntry(int32_t from, int32_t target);
  // The paths enter the queue at position (0..size), leaving where they were queued before; an
  // unchanged queue is a success. A refusal is shown in a message box.
  bool InsertTracksIntoQueue(const PathList& tracks, int32_t position);
  // Track menu commands 40260 (after the current entry) and 40261 (at the end) on the track-list
  // rows a command acts on (row < 0: the selection); false for other commands and the CD list.
  bool HandleQueueInsertCommand(uint32_t command, int32_t row);
  // The footer sort menu's items (the track list's keys without Custom, then reverse); false with
  // fewer than 2 entries.
  bool AppendQueueSortMenuItems(zwin::Menu& menu) const;
  // A command of that menu: the key (or the reverse flag) set, the queue sorted; the playing
  // entry stays current. False for other commands.
  bool RunQueueSortCommand(uint32_t command);
  // After a change of the queue: selection and scroll within it; with ensureVisible the current
  // entry is scrolled into view (rowsPerPage rows show).
  void RefreshQueuePane(bool ensureVisible, int32_t rowsPerPage);
  void EnsureQueueTrackVisible(int32_t index, int32_t rowsPerPage);
  // The first shown row that brings index into view from scroll (last row when below it).
  static int32_t ScrollToShow(int32_t index, int32_t scroll, int32_t rowsPerPage, int32_t size);

  // --- ListPaneModel
  int32_t TrackCount() override;
  bool TrackRow(int32_t row, PaneTrackRow* out) override;
  bool IsTrackSelected(int32_t row) override { return row >= 0 && row == selected_; }
  int32_t PlayingRow() override;
  bool Paused() override { return host_.PlayerState() == 2; }
  bool QueueEmpty() override { return browser_.Queue().items.empty(); }
  std::u16string EmptyText() override { return Localize("playlist.queue.empty"); }
  void OnTrackRowClick(int32_t row, uint32_t modifiers) override;
  void OnTrackRowDoubleClick(int32_t row) override { PlayQueueRow(row); }
  void DropTracksAt(int32_t sourceRow, int32_t drop) override { MoveQueueEntry(sourceRow, drop); }
  void DropTracksIntoQueue(int32_t sourceRow, int32_t position) override;
  void OnBarChip(int32_t chip) override;

 private:
  // The queue changed: its list's snapshot, the shown rows when they are the playing list, the
  // left pane, the store and the panes follow.
  void AfterQueueChange(bool shownWasPlaying);
  // The paths of the track-list rows a command or drag on row acts on (empty paths left out).
  PathList TargetTracks(int32_t row);
  void Repaint();

  LibraryBrowser& browser_;
  BrowseHost& host_;
  std::unique_ptr<ListPaneState> ownPane_;
  ListPaneState* pane_;
  std::function<void(const std::u16string&, PaneTrackRow*)> rowTexts_;
  std::function<void()> showSortMenu_;
  std::function<bool()> visible_;
  int32_t selected_ = -1;
};
