#pragma once
// The three list panes a skin window hosts: the main pane (library list and track list), the
// second library pane and the queue pane, with the dispatch of the pointer among them. The main
// window (or the playlist window, when the skin keeps the lists there) owns one, gives it its
// RectMapFn and row counts, and forwards wheel messages and cover notices. UI thread.

#include <cstdint>
#include <string>
#include <vector>

#include "skin/RectMapFn.h"
#include "windows/ListPaneHit.h"
#include "windows/ListPaneState.h"

class ListPaneBrowsing;
struct SkinRuntime;

// Row counts of the lists the panes show (negative counts as none).
struct PaneRowCounts {
  int32_t mainTracks = 0;
  int32_t mainLibrary = 0;
  int32_t secondLibrary = 0;
  int32_t queue = 0;
};

enum class PaneId : int32_t { None = -1, Main = 0, SecondLibrary = 1, Queue = 2 };

// What lies under a point: the pane, which of its lists, what the list answered, and the row.
struct PaneHitResult {
  PaneId pane = PaneId::None;
  bool library = false;
  ListPaneHit hit = ListPaneHit::Outside;
  int32_t row = -1;
};

class ListPanes {
 public:
  static constexpr std::string_view kSecondLibraryId = "playlist.library2";

  explicit ListPanes(const ListPaneBrowsing* browsing = nullptr);

  ListPaneState main;
  ListPaneState secondLibrary;
  ListPaneState queue;

  ListPaneState& Pane(PaneId id);
  // Gives the second library pane and the queue pane their visual ids (after a skin applies or
  // the second pane resets).
  void AssignVisualIds();
  // Shows or hides all three (whether the playlist is shown).
  void SetEnabled(bool enabled);
  // Marks all three for a full repaint without notes (skin switch, resize, scale change).
  void DiscardPaintCaches();

  // The first list of a pane (second library pane, queue pane, then the main pane's library and
  // track lists) that the point lies on.
  PaneHitResult HitTest(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map,
                        const PaneRowCounts& counts) const;
  // Routes a wheel notch to the pane under the point (the main pane when none holds it, which
  // scrolls its track list); true when the point belonged to a second or queue pane or to the
  // main pane's lists.
  bool DispatchWheel(int32_t x, int32_t y, int32_t delta, SkinRuntime& skin, const RectMapFn& map,
                     const PaneRowCounts& counts);
  // Repaints the rows of every pane that drew a finished cover key; true when any was marked.
  bool OnListCoversReady(const std::vector<std::string>& keys);
  // Whether any pane still has paint marks (the host then asks for a frame).
  bool NeedsPaint() const;
};
