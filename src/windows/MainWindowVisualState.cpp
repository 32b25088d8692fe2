/*
 * Maps visual ids to hit codes and converts between pointer positions and slider values, for
 * straight tracks and for knobs. Nothing here keeps state, so the caller carries values from one
 * call to the next. The grab offset taken at a press goes back into the value lookup, which keeps
 * the thumb from jumping under the pointer. Knobs can be read by absolute angle, or turned step by
 * step from the difference of two angles.
 */
#include "windows/MainWindowVisualState.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "skin/SkinRoleVisual.h"
#include "skin/SkinRuntime.h"

namespace {

struct FixedCode {
  std::string_view id;
  int32_t code;
};
constexpr FixedCode kFixedCodes[] = {
    {"main.close", kHitClose},
    {"main.min", kHitMinimize},
    {"main.max", kHitMaximize},
    {"main.menu", kHitMenu},
    {"main.shuffle", kHitShuffle},
    {"main.repeat", kHitRepeat},
    {"main.play_mode", kHitPlayModeVisual},
};

constexpr double kKnobHalfSweep = 135.0;
constexpr double kKnobSweep = 270.0;
constexpr double kKnobCentreEpsilon = 0.001;
constexpr double kKnobDeadRadiusMin = 4.0;
constexpr double kKnobDeadRadiusShare = 0.12;
constexpr double kRadiansToDegrees = 180.0 / 3.14159265358979323846;
constexpr float kHalfTurn = 180.0f;
constexpr float kFullTurn = 360.0f;

// The swapped arguments put 0 at the top and make angles grow clockwise, since screen y points
// down: a point straight right gives 90.
double AngleOf(double dx, double dy) { return std::atan2(dx, -dy) * kRadiansToDegrees; }

}  // namespace

int32_t HitCodeOfVisualId(std::string_view id) {
  for (const FixedCode& f : kFixedCodes) {
    if (f.id == id) return f.code;
  }
  return kHitNone;
}

bool IsKnobSlider(const SkinRoleVisual* visual) {
  return visual && visual->kind == SkinVisualKind::HSlider && visual->rotarySlider;
}

SliderTrack LinearSliderTrack(const RenderRect& rect, const SkinRoleVisual* visual) {
  SliderTrack t;
  InsetRangeByPercent(rect.left, rect.Width(), visual ? visual->thumbOffsetStart : 0,
                      visual ? visual->thumbOffsetEnd : 0, &t.left, &t.length);
  return t;
}

float SliderValueAt(const RenderRect& rect, int32_t x, int32_t y, int32_t grabOffset,
                    int32_t thumbWidth, const SkinRoleVisual* visual) {
  if (IsKnobSlider(visual)) {
    const double dx = x - (rect.left + rect.right) / 2.0;
    const double dy = y - (rect.top + rect.bottom) / 2.0;
    // Without this the exact centre would come out as 180 degrees and read as 1.
    if (std::fabs(dx) < kKnobCentreEpsilon && std::fabs(dy) < kKnobCentreEpsilon) return 0.5f;
    // The 90 degree gap at the bottom belongs to the nearer end: 170 becomes 135 and gives 1, -170
    // gives 0.
    const double a = std::clamp(AngleOf(dx, dy), -kKnobHalfSweep, kKnobHalfSweep);
    return static_cast<float>((a + kKnobHalfSweep) / kKnobSweep);
  }
  if (rect.Width() < 1) return 0.0f;
  const SliderTrack t = LinearSliderTrack(rect, visual);
  // With the track at 100, 200 long, and a 14 px thumb grabbed at 3, x = 196 gives 100 along, so
  // 0.5.
  const double along = thumbWidth > 0 ? x - grabOffset + thumbWidth / 2 - t.left : x - t.left;
  return static_cast<float>(std::clamp(along / t.length, 0.0, 1.0));
}

int32_t SliderThumbLeft(float value, const RenderRect& rect, int32_t thumbWidth,
                        const SkinRoleVisual* visual) {
  const SliderTrack t = LinearSliderTrack(rect, visual);
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
  return t.left + static_cast<int32_t>(v * static_cast<float>(t.length) + 0.5f) - thumbWidth / 2;
}

int32_t SliderGrabOffset(float value, const RenderRect& rect, int32_t x, int32_t thumbWidth,
                         const SkinRoleVisual* visual) {
  if (IsKnobSlider(visual) || rect.Width() < 1 || thumbWidth < 1) return 0;
  const int32_t left = SliderThumbLeft(value, rect, thumbWidth, visual);
  if (x >= left && x < left + thumbWidth) return x - left;
  // Half the width cancels the half added in SliderValueAt, so the thumb centres on the pointer.
  return thumbWidth / 2;
}

bool KnobAngleAt(const RenderRect& rect, int32_t x, int32_t y, float* angle) {
  const double dx = x - (rect.left + rect.right) / 2.0;
  const double dy = y - (rect.top + rect.bottom) / 2.0;
  // Near the centre a single pixel swings the angle widely. A 100 px knob ignores 12 px, a 20 px
  // one the minimum of 4.
  const double dead =
      std::max(kKnobDeadRadiusMin, kKnobDeadRadiusShare * std::min(rect.Width(), rect.Height()));
  if (std::hypot(dx, dy) < dead) return false;
  *angle = static_cast<float>(AngleOf(dx, dy));
  return true;
}

float KnobAngleDelta(float lastAngle, float angle) {
  // Crossing the bottom from 170 to -170 gives -340, which becomes a step of 20.
  float delta = angle - lastAngle;
  while (delta > kHalfTurn) delta -= kFullTurn;
  while (delta < -kHalfTurn) delta += kFullTurn;
  return delta;
}
