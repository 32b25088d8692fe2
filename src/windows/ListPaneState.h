#pragma once
// What one list pane remembers between frames and between mouse messages: the ids of its two
// list visuals, scroll rows, chip widths of the last paint, the paint-cache marks, the cover keys
// drawn per row, and the press, drag and tip state of the pointer. The geometry members compute
// every rectangle the pane draws or answers to from the skin and the host's RectMapFn, anew on
// each call. UI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/MonitorGeometry.h"
#include "image/PixelImage.h"
#include "image/RenderRect.h"
#include "skin/RectMapFn.h"
#include "windows/ListPaneHit.h"

class ListPaneBrowsing;
class ListPaneModel;
struct PanePaintArgs;
struct PaneListColours;
struct SkinRuntime;
namespace zwin {
class WindowSystem;
}

struct PanePoint {
  int32_t x = 0;
  int32_t y = 0;
};

// What the pane's input reads of its host: the skin, the window's rectangles, the application's
// lists and callbacks, the window's role ("main" when the skin embeds the panes there), and the
// host window with its window system (timers 7 and 8, capture); the system may be null (tests).
struct PaneInputContext {
  SkinRuntime* skin = nullptr;
  RectMapFn map;
  ListPaneModel* model = nullptr;
  std::string_view role = "playlist";
  zwin::WindowSystem* system = nullptr;
  zwin::WindowHandle window = 0;
  uint64_t nowMs = 0;
};

// The bar element under the pointer (header tips and hover feedback).
enum HeaderTipKind : int32_t {
  kTipNone = 0,
  kTipViewMenu = 1,
  kTipViewList = 2,
  kTipCategorySort = 3,
  kTipFind = 4,
  kTipSlowProbe = 5,
};
// The chips of the track bar, numbered after the header kinds (model OnBarChip).
inline constexpr int32_t kChipLocate = 6;
inline constexpr int32_t kChipSort = 7;

// The areas of one list visual for a row count (see ListPaneState::ListAreaOf).
struct ListArea {
  const SkinRoleVisual* visual = nullptr;
  RenderRect rect;   // the visual's rectangle
  RenderRect bar;    // empty without --library-bottom-bar
  RenderRect rows;   // rect above the bar, left of the scroll strip
  RenderRect strip;  // scroll strip, empty when every row fits or the skin sets no width
  int32_t rowHeight = 0;
  int32_t visibleRows = 0;
};

class ListPaneState {
 public:
  static constexpr std::string_view kMainLibraryId = "playlist.library";
  static constexpr std::string_view kMainTrackId = "playlist.list";
  static constexpr std::string_view kQueueId = "playlist.queue";

  ListPaneState();
  ~ListPaneState();
  ListPaneState(const ListPaneState&) = delete;
  ListPaneState& operator=(const ListPaneState&) = delete;

  // ---- Identity and host ----
  std::string libraryVisualId{kMainLibraryId};  // empty: no library list
  std::string trackVisualId{kMainTrackId};      // empty: no track list
  bool hasOwnViewMode = false;
  int32_t ownViewMode = 0;
  bool enabled = true;
  const ListPaneBrowsing* browsing = nullptr;  // the application's state; null reads as defaults

  // ---- Scroll and bar ----
  int32_t topTrackRow = 0;
  int32_t trackVisibleRows = 0;  // whole track rows the last paint showed
  int32_t topLibraryRow = 0;
  int32_t renameRow = -1;
  int32_t firstMovableLibraryRow = 1;
  bool findBoxOpen = false;
  std::u16string jumpText;
  bool categoryView = false;
  int32_t barTextWidth = 0;
  int32_t menuButtonWidth = 0;
  int32_t viewListChipWidth = 0;
  int32_t categorySortChipWidth = 0;
  bool locateChipHover = false, locateChipPressed = false;
  bool sortChipHover = false, sortChipPressed = false;
  uint8_t paneAlpha = 255;

  // ---- Paint cache ----
  std::shared_ptr<PixelImage> cachedCover;
  int32_t cachedCoverRow = -1;
  bool fullRepaint = true;
  bool cellsDirty = false;
  std::vector<int32_t> dirtyTrackRows;    // ascending, no duplicates
  std::vector<int32_t> dirtyLibraryRows;  // ascending, no duplicates
  bool chromeDirty = false;
  std::map<int32_t, std::vector<std::string>> trackRowCoverKeys;
  std::map<int32_t, std::vector<std::string>> libraryRowCoverKeys;

  // ---- Scroll drags ----
  int32_t scrollDrag = 0;  // 0 none, 1 track thumb, 2 library thumb, 3 icon-list scroller
  std::map<std::string, int32_t> scrollerOffsets;
  std::string scrollerDragId;
  int32_t scrollerGrab = 0;
  uint32_t thumbDragMetrics = 0;  // row height << 16 | pointer offset in the thumb
  uint32_t thumbDragTopRow = 0;
  bool trackThumbHover = false, libraryThumbHover = false;
  int32_t libraryWidth = 0;
  bool splitDrag = false;
  int32_t splitStartX = 0, splitStartWidth = 0, splitRightLimit = 0;

  // ---- Row presses ----
  int32_t pressState = 0;  // 0 none, 1 pressed, 2 dragging
  bool libraryPress = false;
  bool deferredClick = false;
  bool armed = false;
  zwin::WindowHandle pressTimerWindow = 0;
  int32_t sourceRow = -1, dropRow = -1;
  PanePoint pressPoint, lastPoint, grabOffset;
  uint64_t pressTime = 0;
  int32_t crossDragInsertRow = -1;

  // ---- Header tips ----
  zwin::WindowHandle headerTipWindow = 0, headerTipTimerWindow = 0;
  bool headerTipPending = false, headerTipShown = false;
  int32_t headerTipKind = 0;
  PanePoint lastCursorPoint;
  std::u16string headerTipText;
  int32_t hoveredChrome = 0;
  int32_t pressedChip = 0;

  // ---- State and paint cache ----
  void SetVisualIds(std::string_view libraryId, std::string_view trackId);
  void SetLibraryScroll(int32_t row);
  void ResetCachedCover();
  void SetCachedCover(int32_t row, std::shared_ptr<PixelImage> image);
  // Marks the whole pane for redrawing; reason (null for none) reaches the notes.
  void InvalidatePaintCache(const char* reason);
  // Marks one row unless the whole pane is marked already.
  void InvalidatePaintCacheCell(bool library, int32_t row, const char* reason);
  // What a finished paint does: every mark cleared, the lists keep their storage.
  void ClearPaintMarks();
  // Marks the rows that drew any of the finished cover keys; true when one was marked.
  bool OnListCoversReady(const std::vector<std::string>& keys);
  // The view mode the pane shows: its own, else the application's left-pane mode.
  int32_t ViewMode() const;

  // ---- Geometry (client pixels of the host window) ----
  // The areas of the library or track visual for a row count; false when the list is not usable.
  bool ListAreaOf(bool library, SkinRuntime& skin, const RectMapFn& map, int32_t rowCount,
                  ListArea* out) const;

  bool HitTrackBar(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect FooterLocateChipRect(const RenderRect& bar) const;
  bool HitLocateChip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect SortChipRect(const RenderRect& bar) const;
  bool HitSortChip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect SlowProbeChipRect(const RenderRect& bar) const;
  bool SortChipAnchor(SkinRuntime& skin, const RectMapFn& map, PanePoint* out) const;

  bool HitLibraryBar(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect FindChipRect(const RenderRect& bar) const;
  bool HitFindChip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect LibraryMenuButtonRect(const RenderRect& bar, const SkinRoleVisual& library) const;
  bool HitLibraryMenuButton(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect ViewListChipRect(const RenderRect& bar, const SkinRoleVisual& library) const;
  bool HitViewListChip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  RenderRect CategorySortChipRect(const RenderRect& bar, const SkinRoleVisual& library) const;
  bool HitCategorySortChip(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;
  bool HeaderMenuAnchor(SkinRuntime& skin, const RectMapFn& map, PanePoint* out) const;
  bool FindBoxRect(SkinRuntime& skin, const RectMapFn& map, RenderRect* out) const;

  bool LibraryRowRect(int32_t row, SkinRuntime& skin, const RectMapFn& map, int32_t rowCount,
                      RenderRect* out) const;
  ListPaneHit HitTestLibrary(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map,
                             int32_t rowCount, int32_t* row) const;
  ListPaneHit HitTestTracks(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map,
                            int32_t rowCount, int32_t* row) const;

  bool BeginThumbDrag(int32_t y, const SkinRoleVisual& visual, const RenderRect& list,
                      int32_t rowCount, int32_t topRow, int32_t kind);
  void ThumbDragTopRow(int32_t y, const RenderRect& list, int32_t rowCount, int32_t* topRow) const;

  void HandleWheel(int32_t x, int32_t y, int32_t delta, SkinRuntime& skin, const RectMapFn& map,
                   int32_t trackCount, int32_t libraryCount);
  void DragLibrarySplitter(int32_t x, SkinRuntime& skin);

  // ---- Painting (ListPanePaint.cpp) ----
  // Draws the pane into the scene: library list, track list, their bars, scroll bars and drop
  // markers, and the pane visuals when asked; clears the paint-cache marks. Nothing when disabled.
  void Paint(const PanePaintArgs& args);
  // The ghost of a dragged (or armed) track row, drawn over the panes.
  void DrawDragGhost(const PanePaintArgs& args);

  // ---- Mouse input (ListPaneInput.cpp) ----
  // A left press; true when it belonged to the pane. modifiers: kMod* of the press.
  bool HandleClick(int32_t x, int32_t y, uint32_t modifiers, const PaneInputContext& c);
  bool HandleDoubleClick(int32_t x, int32_t y, const PaneInputContext& c);
  // Pointer movement; true when the pane's appearance changed.
  bool HandleDragMove(int32_t x, int32_t y, const PaneInputContext& c);
  // Button-up: a drag drops, a deferred click applies; true when a press or drag was under way.
  bool HandleButtonUp(const PaneInputContext& c);
  // Whether a press, row drag or scroll drag is under way (the host keeps the capture).
  bool Pressing() const { return pressState != 0 || scrollDrag != 0 || splitDrag; }
  void CancelMarquee(zwin::WindowSystem* system);
  void BeginRowPress(bool library, int32_t row, int32_t x, int32_t y, bool deferredClickFlag,
                     const PaneInputContext& c);
  // Timer 8: the held track press is armed for dragging; true when it changed.
  bool OnDragArmTimer(zwin::WindowSystem* system);
  void UpdateDropRow(int32_t y, SkinRuntime& skin, const RectMapFn& map, int32_t trackCount,
                     int32_t libraryCount);
  int32_t DropIndexAt(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map,
                      int32_t count) const;
  bool IsOverPaneControl(int32_t x, int32_t y, const PaneInputContext& c);
  void PageByScrollBarClick(const SkinRoleVisual& visual, const RenderRect& list, int32_t count,
                            int32_t* topRow, int32_t y) const;
  void FlashChip(int32_t chip);
  int32_t HeaderTipKindAt(int32_t x, int32_t y, SkinRuntime& skin, const RectMapFn& map) const;

 private:
  void PaintTrackList(const PanePaintArgs& args);
  void PaintTrackBar(const PanePaintArgs& args, const ListArea& a, const PaneListColours& c,
                     int32_t count);
  void PaintLibraryList(const PanePaintArgs& args);
  void PaintLibraryBar(const PanePaintArgs& args, const ListArea& a, const PaneListColours& c);
  void PaintPaneVisuals(const PanePaintArgs& args);
  void PaintIconList(const PanePaintArgs& args, const SkinRoleVisual& v, const RenderRect& r);
  bool ClickPaneVisual(int32_t x, int32_t y, uint32_t modifiers, const PaneInputContext& c);
  bool ClickRow(bool library, int32_t x, int32_t y, uint32_t modifiers, const PaneInputContext& c);
  bool ClickScrollStrip(bool library, int32_t x, int32_t y, const PaneInputContext& c);

  const SkinRoleVisual* UsableVisual(std::string_view id, SkinRuntime& skin) const;
  RenderRect MenuLimit(const RenderRect& bar) const;
  ListPaneHit HitTestList(bool library, int32_t x, int32_t y, SkinRuntime& skin,
                          const RectMapFn& map, int32_t rowCount, int32_t* row) const;
  bool WheelIconLists(int32_t x, int32_t y, int32_t delta, SkinRuntime& skin, const RectMapFn& map);
};

// Inserts row into the pane's dirty library rows (library) or dirty track rows, keeping them
// ascending and free of duplicates.
void InsertSortedUniqueRow(ListPaneState& pane, bool library, int32_t row);
