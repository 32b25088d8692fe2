#pragma once
// What the main window knows about its controls between frames: the hit codes of its controls,
// and the slider geometry that turns a pointer position into a slider value. The window's own
// hover, press and seek-hold state lives in MainSkinWindow; these are the pure pieces. UI thread.

#include <cstdint>
#include <string_view>

#include "image/RenderRect.h"

struct SkinRoleVisual;

// The control codes of the main window (no control has 12 to 14).
enum MainHitCode : int32_t {
  kHitNone = 0,
  kHitPrev = 1,
  kHitPlayPause = 2,
  kHitStop = 3,
  kHitNext = 4,
  kHitSeekBar = 5,
  kHitVolumeBar = 6,
  kHitClose = 7,
  kHitMinimize = 8,
  kHitMaximize = 9,
  kHitMenu = 10,
  kHitTitle = 11,
  kHitShuffle = 15,
  kHitRepeat = 16,
  kHitPlayModeVisual = 17,
  kHitStepVisual = 18,
  kHitToggleVisual = 19,
  kHitButtonVisual = 20,
  kHitVisualizer = 21,
  kHitCover = 22,
  kHitLyrics = 23,
};

// The fixed code of a visual id: "main.close" 7, "main.min" 8, "main.max" 9, "main.menu" 10,
// "main.shuffle" 15, "main.repeat" 16, "main.play_mode" 17, any other 0.
int32_t HitCodeOfVisualId(std::string_view id);

// A slider without a thumb width of its own gets this one.
inline constexpr int32_t kDefaultThumbWidth = 14;
// The pointer moves this far from the press before a slider drag follows it.
inline constexpr int32_t kSliderDragThreshold = 2;

// The track of a linear slider: the rectangle inset by the visual's thumb-offset percentages
// (each clamped to 0..49); the whole rectangle without a visual.
struct SliderTrack {
  int32_t left = 0;
  int32_t length = 1;
};
SliderTrack LinearSliderTrack(const RenderRect& rect, const SkinRoleVisual* visual);
// Whether the slider visual turns like a knob.
bool IsKnobSlider(const SkinRoleVisual* visual);

// The value 0..1 under a point. A knob: by the angle from its centre (0 at the top, clockwise),
// -135..135 degrees over 0..1, and 0.5 at its centre. Linear: (x - grab + thumb / 2 - track left)
// / length with a thumb, (x - track left) / length without one.
float SliderValueAt(const RenderRect& rect, int32_t x, int32_t y, int32_t grabOffset,
                    int32_t thumbWidth, const SkinRoleVisual* visual);
// Where on the thumb a press at x grabbed it: x - thumb left on the thumb, thumbWidth / 2 off
// it, 0 for a knob, an empty rectangle or no thumb.
int32_t SliderGrabOffset(float value, const RenderRect& rect, int32_t x, int32_t thumbWidth,
                         const SkinRoleVisual* visual);
// The left edge of the thumb at a value.
int32_t SliderThumbLeft(float value, const RenderRect& rect, int32_t thumbWidth,
                        const SkinRoleVisual* visual);
// The knob angle under a point (degrees, 0 at the top, clockwise); false inside its dead radius.
bool KnobAngleAt(const RenderRect& rect, int32_t x, int32_t y, float* angle);
// A knob's step from the last angle to a new one, brought into -180..180.
float KnobAngleDelta(float lastAngle, float angle);
