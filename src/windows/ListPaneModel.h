#pragma once
// What the list panes show and drive of the application: the track list's rows, selection and
// playing row, the library list's rows, the bar texts, and the callbacks of clicks, double clicks
// and drops. The panes own no list data: the application's pane host implements this over its
// play queue and media library; tests give a fake. Every operation has a harmless default, so a
// host fills in only what it has. UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ActionRegistry.h"
#include "foundation/Localization.h"
#include "windows/LibraryPaneRow.h"
#include "windows/ListPaneHit.h"
#include "windows/ListPaneState.h"

// What a track row shows.
struct PaneTrackRow {
  std::u16string path;    // empty: the row draws no texts
  std::u16string title;   // display title; empty: from the path
  std::u16string artist;  // display artist; may be empty
  double duration = 0;    // seconds; 0 or less shows no duration
  bool favorite = false;
  int32_t rating = 0;  // 0..5
};

// A library scan's progress for the library bar.
struct PaneScanState {
  bool shown = false;  // running, or ended less than its linger time ago
  uint64_t done = 0;
  uint64_t total = 0;
};

class ListPaneModel {
 public:
  virtual ~ListPaneModel() = default;

  // ---- Track list ----
  virtual int32_t TrackCount() { return 0; }
  // The row's texts; false outside the list (the row is then left empty).
  virtual bool TrackRow(int32_t /*row*/, PaneTrackRow* /*out*/) { return false; }
  // After each paint of the track rows (the host prefetches what the rows asked for).
  virtual void TrackRowsPainted() {}
  virtual bool IsTrackSelected(int32_t /*row*/) { return false; }
  // The row of the playing track, -1 for none.
  virtual int32_t PlayingRow() { return -1; }
  virtual bool Paused() { return false; }
  // The now-playing view is shown (its empty text shows while the queue is empty).
  virtual bool NowPlayingView() { return true; }
  virtual bool QueueEmpty() { return TrackCount() == 0; }
  // What the empty list says; empty: nothing.
  virtual std::u16string EmptyText() { return Localize("playlist.now_playing.empty"); }
  // The track bar's footer text (right-aligned).
  virtual std::u16string FooterText() { return {}; }

  // ---- Library list ----
  // The rows of the library list; null when the library list is not shown.
  virtual const std::vector<LibraryPaneRow>* LibraryRows() { return nullptr; }
  virtual int32_t SelectedLibraryRow() { return -1; }
  virtual uint64_t LibraryTrackCount() { return 0; }
  virtual PaneScanState Scan() { return {}; }

  // ---- Pane buttons ----
  virtual bool IsActionChecked(const std::string& /*action*/) { return false; }
  // The play queue's mode (PlayMode numbering).
  virtual int32_t PlayModeValue() { return 0; }

  // ---- Input ----
  // A click on a track row (modifiers kMod*): select, toggle or extend.
  virtual void OnTrackRowClick(int32_t /*row*/, uint32_t /*modifiers*/) {}
  virtual void OnTrackRowDoubleClick(int32_t /*row*/) {}
  // Whether the row belongs to a selection of more than one row.
  virtual bool IsInMultiSelection(int32_t /*row*/) { return false; }
  // The dragged track rows (the selection, or the pressed row when it is not selected) dropped
  // before row drop.
  virtual void DropTracksAt(int32_t /*sourceRow*/, int32_t /*drop*/) {}
  // The queue pane's model: track-list rows dragged over (as DropTracksAt names them) dropped
  // into the queue before entry position.
  virtual void DropTracksIntoQueue(int32_t /*sourceRow*/, int32_t /*position*/) {}
  virtual void OnLibraryRowClick(int32_t /*row*/) {}
  virtual void OnLibraryRowDoubleClick(int32_t /*row*/) {}
  virtual void DropLibraryRowAt(int32_t /*source*/, int32_t /*drop*/) {}
  // The library switches to a view mode (LibraryViewMode), or shows the playing list.
  virtual void SwitchToView(int32_t /*viewMode*/) {}
  virtual void LocateNowPlaying() {}
  // A chip of a bar was clicked (HeaderTipKind numbering, 6 locate, 7 sort): its menu.
  virtual void OnBarChip(int32_t /*chip*/) {}
  // The view list is folded away (its chip then shows dim).
  virtual bool ViewListFolded() { return false; }
  // The type-ahead timer of the host window fired: the milliseconds to wait again, 0 when the
  // typed text has expired (or none was pending).
  virtual uint64_t OnTypeAheadTimer() { return 0; }
  // A right click on the library list (library) or the track list at a client point: what was
  // hit (a row with its index, else the list's other parts) opens its menu. True when taken.
  virtual bool OnListContextMenu(bool /*library*/, ListPaneHit /*hit*/, int32_t /*row*/,
                                 PanePoint /*client*/) {
    return false;
  }
  // A skin action of a pane button; false when nothing serves it.
  virtual bool DispatchAction(const ActionContext& /*context*/) { return false; }
};
