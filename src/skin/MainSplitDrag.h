#pragma once
// The split edges of the main window's visuals ("--split-west", "--split-east",
// "--split-north"): the pane sizes the user dragged them to, a drag in progress, the hit test of
// the edges and the functions through which the main window's layout applies the stored sizes.
// One per application, emptied by every skin load; UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "image/RenderRect.h"
#include "skin/RectMapFn.h"

class SkinPackage;
struct SkinRoleVisual;
struct SkinRuntime;

using SplitSizeMap = std::unordered_map<std::string, int32_t, Fnv1aKeyHash, std::equal_to<>>;

// The drag edges, as the hit test reports them.
enum MainSplitEdge : uint8_t {
  kSplitEdgeNone = 0,
  kSplitEdgeWest = 1,
  kSplitEdgeEast = 2,
  kSplitEdgeNorth = 3,
};

struct MainSplitDrag {
  SplitSizeMap sizes;    // visual id -> stored size in pixels of a dragged west or east split
  int32_t northTop = 0;  // stored top of the north-split panes; 0 for none
  uint8_t edge = 0;      // drag in progress: 0 none, 1 west, 2 east, 3 north band
  std::string visualId;  // the visual being dragged (the band's first visual for 3)
  int32_t anchor = 0;    // pointer x at the press (west, east), y (north)
  int32_t startSize = 0;
  int32_t peerMin = 0;  // the room left to the neighbouring area; 0: computed again

  // A press on an edge the hit test reported; false (and no drag) when nothing can be dragged
  // there.
  bool Begin(uint8_t pressedEdge, int32_t x, int32_t y, SkinRuntime& runtime, const RectMapFn& map,
             int32_t designW);
  // A move during the drag: the new stored size (west, east) or north top, within the pane's
  // minimum and the room its neighbours need. Cancels when the visual vanished or stopped
  // growing.
  void Update(int32_t x, int32_t y, SkinRuntime& runtime, int32_t designW, int32_t designH,
              int32_t windowW, int32_t windowH);
  // Forgets every stored size and ends any drag (a skin load).
  void Clear();
  // Multiplies the stored sizes and the north top by newDpi / oldDpi (each at least 1).
  void Rescale(int32_t oldDpi, int32_t newDpi);
};

// The north-split panes of the main window as one band.
struct NorthSplitBand {
  int32_t designTop = 0;
  int32_t designBottom = 0;
  int32_t left = 0;  // pixels
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  int32_t minSize = 1;
  int32_t peerMin = 1;
  std::string id;  // the first visual of the band
};

// Reports each split visual that lacks the minimum size of its split axis, and the library and
// track list panes without a minimum width, through the debugger output.
void CheckSplitRoleMinSizes(SkinPackage& package);
void CheckSplitPairMinWidths(const SkinRoleVisual* a, const SkinRoleVisual* b);

// The least size of a split pane along x (west, east) or y (north), in pixels: its split minimum,
// else its minimum width or height, else half its design extent.
int32_t SplitEdgeMinSize(const SkinRoleVisual& visual, bool alongX);
// The stored size of a visual; 0 when none.
int32_t LookupSplitSize(const SplitSizeMap& sizes, std::string_view id);
// The left edge of a visual in a window windowW wide, by its stored size when right-anchored.
int32_t ScaledVisualLeft(const SplitSizeMap& sizes, const SkinRoleVisual& visual, int32_t designW,
                         int32_t windowW);
// A visual's rectangle with its stored split size and the north top applied.
RenderRect ApplySplitSizeToRect(const MainSplitDrag& drag, const SkinRoleVisual& visual,
                                RenderRect rect, int32_t designW, int32_t windowW);

bool CollectNorthSplitBand(SkinRuntime& runtime, const RectMapFn& map, NorthSplitBand* band);
// Whether every north-split pane grows vertically and the panes right above the band may shrink.
bool CanDragNorthSplit(SkinRuntime& runtime, const RectMapFn& map, const NorthSplitBand& band);
// The split edge under the point: a west or east edge of a growing main visual within 10 pixels,
// else the grab zone above the north band; kSplitEdgeNone when none.
uint8_t HitTestMainSplitEdge(int32_t x, int32_t y, SkinRuntime& runtime, const RectMapFn& map);
