#pragma once
// What a skin visual is (from the "kind" string of skin.json) and the states a stylesheet rule
// can style, which are also the image slots of a visual.

#include <cstdint>
#include <string_view>

enum class SkinVisualKind : int32_t {
  Window = 0,
  Button = 1,
  SeekStep = 2,
  Toggle = 3,
  HSlider = 4,
  VSliderBank = 5,
  List = 6,
  Led = 7,
  DigitClock = 8,
  Part = 9,  // also every visual that only the stylesheet names
  Decoration = 10,
  PlayState = 11,
  PlayMode = 12,
  Label = 13,
  Separator = 14,
  Region = 15,
  Vector = 16,
  IconGrid = 17,
  IconList = 18,
  Other = 19,
};

enum class VisualState : int32_t {
  Normal = 0,
  Hover = 1,
  Active = 2,
  Checked = 3,
  CheckedHover = 4,
  Playing = 5,
  Paused = 6,
  Stopped = 7,
  Sequential = 8,
  LoopAll = 9,
  Shuffle = 10,
  LoopOne = 11,
  RowSeparator = 12,  // the separator between list rows; its image has a field of its own
};

inline constexpr int kVisualStateSlotCount = 12;  // Normal .. LoopOne

// The kind of a skin.json "kind" string; exact and case-sensitive, anything else is Other.
SkinVisualKind SkinVisualKindFromString(std::string_view kind);
// The first "kind" string of a kind ("window", "button", ...; "other" for Other).
const char* SkinVisualKindName(SkinVisualKind kind);
// "duration-info" and its spellings: a label whose missing action shows the track duration.
bool IsDurationInfoKindString(std::string_view kind);

// The name of a state as the stylesheet writes it ("normal" for Normal).
const char* VisualStateName(VisualState state);
