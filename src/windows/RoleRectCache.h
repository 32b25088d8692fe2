#pragma once
// The rectangles a window's frame laid out, kept for its next frame while nothing the layout
// reads changed: equal inputs give equal rectangles, so a frame that only repaints (a spectrum
// tick, a paced frame of a satellite) lays out nothing. UI thread.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "image/RenderRect.h"
#include "platform/window/MonitorGeometry.h"

class SkinSet;
struct SkinRoleVisual;

// What the laid-out rectangles are computed from.
struct RoleRectInputs {
  const SkinSet* skin = nullptr;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  int32_t designWidth = 0;
  int32_t designHeight = 0;
  int32_t uiScaled = 0;      // a long length through the UI scale
  int32_t windowScaled = 0;  // the same through the window's monitor scale
  uint64_t visuals = 0;
  uint64_t visibility = 0;
  uint64_t layoutState = 0;
  uint64_t splitDrag = 0;
  bool operator==(const RoleRectInputs&) const = default;
};

// The inputs as they stand; without roles the visuals' fields are left 0 (what the layout itself
// may store, or a painter change, shows in the rest).
RoleRectInputs CurrentRoleRectInputs(SkinSet* skin, zwin::WindowHandle window,
                                     int32_t clientWidth, int32_t clientHeight,
                                     int32_t designWidth, int32_t designHeight,
                                     std::initializer_list<std::string_view> roles);

class RoleRectCache {
 public:
  RoleRectCache() { rects_.max_load_factor(1.0f); }

  // A frame starts with the inputs of its roles: rectangles laid out from other inputs go.
  void BeginFrame(const RoleRectInputs& inputs);
  // It ends with the inputs read again without the visuals: the rectangles serve the next frame
  // only when the frame's own layout left the inputs as they were.
  void EndFrame(RoleRectInputs after);
  bool InFrame() const { return inFrame_; }

  // Inside a frame the kept rectangle, or compute's, kept; a visual whose rectangle depends on
  // itself gets none. Outside a frame compute's, always laid out anew.
  template <class Compute>
  RenderRect Map(const SkinRoleVisual& visual, Compute&& compute) {
    if (!inFrame_) return compute();
    if (const auto it = rects_.find(&visual); it != rects_.end()) return it->second;
    if (!inProgress_.insert(&visual).second) return {};
    const RenderRect r = compute();
    inProgress_.erase(&visual);
    rects_.emplace(&visual, r);
    return r;
  }

  // The rectangle kept for the next frame, or null.
  const RenderRect* Kept(const SkinRoleVisual& visual) const;

 private:
  std::unordered_map<const SkinRoleVisual*, RenderRect> rects_;
  std::unordered_set<const SkinRoleVisual*> inProgress_;
  RoleRectInputs inputs_;
  bool kept_ = false;  // rects_ holds rectangles laid out from inputs_
  bool inFrame_ = false;
};
