/*
 * Collects the values a window's layout depends on and decides from them whether the rectangles of
 * one frame may serve the next. BeginFrame drops rectangles laid out from other inputs, Map fills
 * the cache during the frame, and EndFrame compares the inputs read again afterwards. Calls must
 * come in that order, since EndFrame checks against what BeginFrame stored.
 */
#include "windows/RoleRectCache.h"

#include "skin/LayoutFingerprint.h"
#include "skin/SkinSet.h"
#include "skin/UiScale.h"
#include "skin/SkinLayout.h"

RoleRectInputs CurrentRoleRectInputs(SkinSet* skin, zwin::WindowHandle window,
                                     int32_t clientWidth, int32_t clientHeight,
                                     int32_t designWidth, int32_t designHeight,
                                     std::initializer_list<std::string_view> roles) {
  // A length long enough that any change of scale shows in it.
  constexpr int32_t kScaleProbe = 1 << 20;
  RoleRectInputs in;
  in.skin = skin;
  in.clientWidth = clientWidth;
  in.clientHeight = clientHeight;
  in.designWidth = designWidth;
  in.designHeight = designHeight;
  in.uiScaled = skinlayout::UiScaled(kScaleProbe);
  in.windowScaled = ScaleForWindow(kScaleProbe, window);
  if (skin) {
    if (roles.size() != 0) in.visuals = VisualLayoutFingerprint(skin->package, roles);
    in.visibility = VisibilityFingerprint(skin->runtime);
    in.layoutState = LayoutStateFingerprint(skin->layout);
    in.splitDrag = SplitDragFingerprint(skin->splitDrag);
  }
  return in;
}

void RoleRectCache::BeginFrame(const RoleRectInputs& inputs) {
  if (!kept_ || !(inputs == inputs_)) rects_.clear();
  inProgress_.clear();
  inputs_ = inputs;
  inFrame_ = true;
}

void RoleRectCache::EndFrame(RoleRectInputs after) {
  inFrame_ = false;
  // The second reading is made without roles and has visuals at 0, so the value from BeginFrame is
  // taken over; otherwise the comparison would fail whenever the fingerprint is not 0.
  after.visuals = inputs_.visuals;
  kept_ = after == inputs_;
  if (!kept_) rects_.clear();
}

const RenderRect* RoleRectCache::Kept(const SkinRoleVisual& visual) const {
  const auto it = rects_.find(&visual);
  return kept_ && it != rects_.end() ? &it->second : nullptr;
}
