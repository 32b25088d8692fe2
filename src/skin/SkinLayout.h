#pragma once
// Placing one visual: the UI-scale rule for lengths, the flex-grow groups that share the free
// space of a window larger than its design, and the rectangle of a visual in design units of the
// whole window and in window pixels. Pure functions of a loaded package (which may be null) and
// the sizes passed in; nothing is kept between calls. UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SkinPackage;
struct SkinRoleVisual;

namespace skinlayout {

// x, y, width, height; in design units or window pixels as the function says.
struct LayoutBox {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  bool operator==(const LayoutBox&) const = default;
};

// One track of a flex group: visuals that share one slice of the free space.
struct FlexTrack {
  std::string key;     // "gy:<group>", "gx:<group>" or "id:<visual id>"
  int32_t coordinate;  // smallest design x (horizontal) or y (vertical) of the members
  std::vector<const SkinRoleVisual*> members;
};

using VisualList = std::vector<const SkinRoleVisual*>;

// The UI-scaled length: MulDiv(v, S, 96) with S the primary monitor's factor in 96ths.
int32_t UiScaled(int32_t v);
// A design length in a window: UI-scaled when the window holds the UI-scaled design, else
// scaled by window over design; 0 below 1.
int32_t ScaleDesignLength(int32_t length, int32_t designSize, int32_t windowSize);
// A flex group number brought into 1..10.
int32_t ClampFlexGroup(int32_t n);
// Whether the visual grows on the axis (horizontal: flexX).
bool GrowsOn(const SkinRoleVisual& visual, bool horizontal);

// The growing peers of v under parent in v's group on the axis, sorted by design coordinate then
// id; [v] alone without a package, parent or peers.
void CollectFlexGrowGroupSorted(const SkinPackage* package, std::string_view parent,
                                const SkinRoleVisual& v, bool horizontal, VisualList* out);
// Appends every visual growing on the axis directly under parent, whatever its group.
void CollectAllFlexGrowPeersUnderParent(const SkinPackage* package, std::string_view parent,
                                        bool horizontal, VisualList* out);
// Tracks of sorted members: horizontally, visuals growing on both axes with one y group form a
// column; every other visual is a track of its own. Sorted by coordinate, then key.
void BuildFlexTracks(const VisualList& members, bool horizontal, std::vector<FlexTrack>* out);
int32_t FlexTrackCount(const SkinPackage* package, std::string_view parent, const SkinRoleVisual& v,
                       bool horizontal);
// How far a growing visual moves for the shares of the tracks before it.
int32_t FlexTrackOffset(const SkinPackage* package, std::string_view parent,
                        const SkinRoleVisual& v, bool horizontal, int32_t designSize,
                        int32_t windowSize);
// How far a non-growing visual moves right for the shares of the growing tracks left of it.
int32_t FlexShiftBeforeVisual(const SkinPackage* package, std::string_view parent,
                              const SkinRoleVisual& v, int32_t designWidth, int32_t windowWidth);

// v's rectangle relative to its parent, whose design and pixel sizes are given.
LayoutBox ResolveFlexRect(const SkinPackage* package, std::string_view parent,
                          const SkinRoleVisual& v, int32_t parentDesignW, int32_t parentDesignH,
                          int32_t parentPixelW, int32_t parentPixelH);
// The visual's rectangle in design units of the whole window, following the parent chain without
// flex. False for an empty or unknown id or a chain deeper than 16.
bool ResolveDesignRect(const SkinPackage* package, std::string_view visualId, LayoutBox* out,
                       int depth = 0);
// The visual's rectangle in window pixels for a window of windowW × windowH whose design size is
// designW × designH. Every width and height is at least 1.
LayoutBox ComputeVisualRect(const SkinPackage* package, const SkinRoleVisual& v, int32_t designW,
                            int32_t designH, int32_t windowW, int32_t windowH, int depth = 0);

}  // namespace skinlayout
