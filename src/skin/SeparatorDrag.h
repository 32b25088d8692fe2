#pragma once
// Resizing the panes beside a separator bar with the mouse: the bar under the pointer, a drag's
// press, moves and release kept in the WindowLayoutState, and the visuals a drag moves so the
// windows repaint just those. Rectangles come from the window's RectMapFn. UI thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skin/RectMapFn.h"

struct SkinRuntime;
struct WindowLayoutState;

class SkinSeparatorSplit {
 public:
  // The topmost visible separator (latest in paint order) whose laid-out rectangle holds the
  // point; its id goes to hit when given.
  bool HitTestVisual(int32_t x, int32_t y, SkinRuntime& runtime, const RectMapFn& map,
                     std::string* hit) const;
};

// The separator under the point when it can be dragged: its sides resolve and all their panes
// grow along its axis. out is left alone otherwise.
bool HitTestSeparatorAt(int32_t x, int32_t y, SkinRuntime& runtime, const RectMapFn& map,
                        std::string* out);

// The separator itself, its panes and every visible descendant of them through their parents.
std::vector<std::string> CollectSeparatorDragVisuals(SkinRuntime& runtime, std::string_view id);

namespace SeparatorDrag {

// A press: starts a drag of the draggable separator under the point; false (and nothing
// changed) when there is none.
bool Begin(WindowLayoutState& state, int32_t x, int32_t y, SkinRuntime& runtime,
           const RectMapFn& map, int32_t clientW);
// A move during a drag: the new size of the pane before the separator, clamped, stored under
// the separator's id (and into its equal-share group). Ends the drag when the separator can no
// longer be dragged.
void Update(WindowLayoutState& state, int32_t x, int32_t y, SkinRuntime& runtime, int32_t clientW,
            int32_t clientH);
// The release: the stored sizes stay.
void End(WindowLayoutState& state);
// The visuals the running drag moves; empty when no drag runs.
std::vector<std::string> AffectedVisualIds(const WindowLayoutState& state, SkinRuntime& runtime);

}  // namespace SeparatorDrag
