/*
 * Translates between the kind and state strings of skin files and the enums used by the program.
 * One table serves both directions for kinds: reading a string compares it with the rows in turn,
 * and naming a kind takes the first row that carries it. Several spellings thus collapse into one
 * kind, and the wording is lost once converted. State names sit in an array indexed by the enum
 * value and are only looked up from enum to text.
 */
#include "skin/SkinVisualKind.h"

#include <array>
#include <iterator>

namespace {

struct KindName {
  std::string_view text;
  SkinVisualKind kind;
};

// The first spelling of each kind is its canonical name.
constexpr KindName kKindNames[] = {
    {"window", SkinVisualKind::Window},
    {"button", SkinVisualKind::Button},
    {"seek-step", SkinVisualKind::SeekStep},
    {"seek_step", SkinVisualKind::SeekStep},
    {"seekstep", SkinVisualKind::SeekStep},
    {"toggle", SkinVisualKind::Toggle},
    {"hslider", SkinVisualKind::HSlider},
    {"vslider-bank", SkinVisualKind::VSliderBank},
    {"list", SkinVisualKind::List},
    {"led", SkinVisualKind::Led},
    {"digit-clock", SkinVisualKind::DigitClock},
    {"part", SkinVisualKind::Part},
    {"decoration", SkinVisualKind::Decoration},
    {"decor", SkinVisualKind::Decoration},
    {"ornament", SkinVisualKind::Decoration},
    {"play-state", SkinVisualKind::PlayState},
    {"play_state", SkinVisualKind::PlayState},
    {"playstate", SkinVisualKind::PlayState},
    {"play-mode", SkinVisualKind::PlayMode},
    {"play_mode", SkinVisualKind::PlayMode},
    {"playmode", SkinVisualKind::PlayMode},
    {"label", SkinVisualKind::Label},
    {"duration-info", SkinVisualKind::Label},
    {"duration_info", SkinVisualKind::Label},
    {"durationinfo", SkinVisualKind::Label},
    {"text-label", SkinVisualKind::Label},
    {"text_label", SkinVisualKind::Label},
    {"separator", SkinVisualKind::Separator},
    {"splitter", SkinVisualKind::Separator},
    {"region", SkinVisualKind::Region},
    {"layout-region", SkinVisualKind::Region},
    {"layout_region", SkinVisualKind::Region},
    {"vector", SkinVisualKind::Vector},
    {"vector-gradient", SkinVisualKind::Vector},
    {"vector_gradient", SkinVisualKind::Vector},
    {"icon-grid", SkinVisualKind::IconGrid},
    {"icon_grid", SkinVisualKind::IconGrid},
    {"icongrid", SkinVisualKind::IconGrid},
    {"library-view-grid", SkinVisualKind::IconGrid},
    {"icon-list", SkinVisualKind::IconList},
    {"icon_list", SkinVisualKind::IconList},
    {"iconlist", SkinVisualKind::IconList},
    {"library-view-list", SkinVisualKind::IconList},
};

// Indexed by the numeric value of VisualState, so order and count must follow the enum:
// CheckedHover is 4 and finds "checked:hover" at index 4.
constexpr const char* kStateNames[] = {
    "normal",  "hover",      "active",   "checked", "checked:hover", "playing",       "paused",
    "stopped", "sequential", "loop-all", "shuffle", "loop-one",      "row-separator",
};

}  // namespace

SkinVisualKind SkinVisualKindFromString(std::string_view kind) {
  for (const KindName& k : kKindNames) {
    if (k.text == kind) return k.kind;
  }
  return SkinVisualKind::Other;
}

// The result may differ from the spelling read: "splitter" becomes Separator and comes back as
// "separator". data() is usable as a C string because each view covers a whole literal, which ends
// in a null.
const char* SkinVisualKindName(SkinVisualKind kind) {
  for (const KindName& k : kKindNames) {
    if (k.kind == kind) return k.text.data();
  }
  return "other";
}

// Takes the raw string because the enum cannot tell: these spellings and "text-label" all become
// Label.
bool IsDurationInfoKindString(std::string_view kind) {
  return kind == "duration-info" || kind == "duration_info" || kind == "durationinfo";
}

const char* VisualStateName(VisualState state) {
  const auto i = static_cast<size_t>(state);
  // A negative value turns into a huge size_t, so this one test covers both ends of the range.
  return i < std::size(kStateNames) ? kStateNames[i] : "normal";
}
