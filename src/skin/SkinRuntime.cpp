// SkinRuntime: visibility with its memo, alpha, play-mode visuals, spin angles and colours.
#include "skin/SkinRuntime.h"

#include <cmath>

#include "skin/SkinPackage.h"

namespace {

constexpr int kMaxVisibilityChain = 32;  // the visual and 31 ancestors
constexpr int32_t kFullOpacity = 100;
constexpr uint32_t kDefaultAccent = 0xA8F04E;
constexpr std::string_view kAccentVariable = "--color-accent";
constexpr std::string_view kVisualizerVariable = "--color-vis";
constexpr std::string_view kVisualizerId = "main.vis";
constexpr uint8_t kSpinNever = 0;
constexpr uint8_t kSpinAlways = 1;
constexpr float kDegreesPerTurn = 360.0f;

bool ShowsPlayModes(const SkinRoleVisual& v) {
  return v.kind == SkinVisualKind::PlayMode && v.hasPlayModes;
}

// A mask of 0 would allow no mode at all, so it is read as sequential only.
int32_t PlayModeMask(const SkinRoleVisual& v) { return v.playModes == 0 ? 1 : v.playModes; }

}  // namespace

int32_t PlayModeBit(PlayModeVisual mode) {
  switch (mode) {
    case PlayModeVisual::Sequential:
      return 1;
    case PlayModeVisual::LoopAll:
      return 2;
    case PlayModeVisual::Shuffle:
      return 8;
    case PlayModeVisual::LoopOne:
      return 4;
  }
  return 1;
}

// Walks from the visual up through its parents and succeeds only on reaching one without a parent.
// An unknown visual, a switched-off link or a chain longer than the limit gives false, so a cycle
// of parents ends as hidden instead of looping forever.
bool SkinRuntime::IsVisible(std::string_view id) {
  if (!package || id.empty()) return false;
  if (const auto hit = visibleCache.find(id); hit != visibleCache.end()) return hit->second;
  bool visible = false;
  std::string_view cur = id;
  for (int step = 0; step < kMaxVisibilityChain; ++step) {
    const SkinRoleVisual* v = package->FindVisual(cur);
    if (!v) break;
    const auto o = stateOverrides.find(cur);
    const uint8_t state = o != stateOverrides.end() ? o->second : static_cast<uint8_t>(v->visible);
    if (state == 0) break;
    cur = ParentIdOfVisual(*v);
    if (cur.empty()) {
      visible = true;
      break;
    }
  }
  // Negative answers are kept too, including those for unknown ids. Code that changes
  // stateOverrides or a parent link must clear this memo, or old answers persist.
  visibleCache.emplace(std::string(id), visible);
  return visible;
}

uint8_t LookupVisualState(const SkinRuntime& runtime, std::string_view id,
                          const SkinRoleVisual& visual) {
  // Looks at this visual alone: a visual under a hidden parent can still report a nonzero state
  // here while IsVisible says false.
  const auto o = runtime.stateOverrides.find(id);
  return o != runtime.stateOverrides.end() ? o->second : static_cast<uint8_t>(visual.visible);
}

bool SkinRuntime::SetVisualState(std::string_view id, uint8_t value) {
  if (!package || !package->FindVisual(id)) return false;
  // Must be read before the override is stored, since it is the value the change is measured
  // against.
  const bool before = IsVisible(id);
  stateOverrides.insert_or_assign(std::string(id), value);
  // The whole memo goes, not just this id, because the descendants' answers depend on this visual
  // as well. The callback below still names only this id.
  visibleCache.clear();
  const bool after = IsVisible(id);
  // Under a hidden parent the override is stored, yet nothing effective changes, so there is no
  // callback and the result is false.
  if (before != after && onVisibilityChanged) onVisibilityChanged(std::string(id));
  return before != after;
}

bool SkinRuntime::ClearVisualState(std::string_view id) {
  if (!package || !package->FindVisual(id)) return false;
  const auto o = stateOverrides.find(id);
  if (o == stateOverrides.end()) return false;
  const bool before = IsVisible(id);
  stateOverrides.erase(o);
  visibleCache.clear();
  const bool after = IsVisible(id);
  if (before != after && onVisibilityChanged) onVisibilityChanged(std::string(id));
  return before != after;
}

uint8_t SkinRuntime::VisualAlpha(std::string_view id) {
  if (!IsVisible(id)) return 0;
  const SkinRoleVisual* v = package->FindVisual(id);
  if (!v || v->opacity >= kFullOpacity) return 255;
  if (v->opacity <= 0) return 0;
  // Adding 50 rounds to the nearest step: 50 percent gives (12750 + 50) / 100 = 128.
  return static_cast<uint8_t>((v->opacity * 255 + 50) / 100);
}

PlayModeVisual SkinRuntime::ShownPlayMode(const SkinRoleVisual& visual, PlayModeVisual mode) const {
  if (!ShowsPlayModes(visual)) return mode;
  const int32_t mask = PlayModeMask(visual);
  if (mask & PlayModeBit(mode)) return mode;
  // With mask 5 (sequential and loop one) and the player on shuffle, a remembered loop one is
  // shown; with nothing remembered the loop below picks sequential. The memory is checked against
  // the mask again before it is used.
  if (const auto m = playModeMemory.find(visual.id); m != playModeMemory.end()) {
    const auto remembered = static_cast<PlayModeVisual>(m->second);
    if (mask & PlayModeBit(remembered)) return remembered;
  }
  for (const PlayModeVisual first :
       {PlayModeVisual::Sequential, PlayModeVisual::LoopAll, PlayModeVisual::LoopOne}) {
    if (mask & PlayModeBit(first)) return first;
  }
  return PlayModeVisual::Shuffle;
}

void SkinRuntime::RememberPlayMode(PlayModeVisual mode) {
  if (!package) return;
  package->ForEachVisual([&](SkinRoleVisual& v) {
    // Visuals that don't allow the mode keep their older entry, which is what ShownPlayMode falls
    // back on.
    if (ShowsPlayModes(v) && (PlayModeMask(v) & PlayModeBit(mode))) {
      playModeMemory.insert_or_assign(v.id, static_cast<uint8_t>(mode));
    }
  });
}

float SpinAngleOf(const SkinRuntime& runtime, const SkinRoleVisual& visual) {
  if (visual.spinWhen == kSpinNever || visual.spinSpeed == 0.0f) return 0.0f;
  const uint64_t t = visual.spinWhen == kSpinAlways ? runtime.nowMs : runtime.playClockMs;
  float a = static_cast<float>(t) * 0.001f * visual.spinSpeed;
  // An overflowing product must be caught here, as fmod of infinity is not a number.
  if (!std::isfinite(a)) return 0.0f;
  if (visual.spinCounterClockwise) a = -a;
  a = std::fmod(a, kDegreesPerTurn);
  // At 90 degrees per second, 5000 ms gives 450, reduced to 90; counterclockwise, -90 becomes 270.
  if (a < 0.0f) a += kDegreesPerTurn;
  // Adding 360 to a tiny negative angle can round to exactly 360, which would break the upper
  // bound.
  return a >= kDegreesPerTurn ? 0.0f : a;
}

uint32_t AccentColor(const SkinRuntime& runtime) {
  uint32_t color = kDefaultAccent;
  if (runtime.package) runtime.package->RootColor(kAccentVariable, &color);
  return color;
}

uint32_t VisualizerColor(const SkinRuntime& runtime) {
  if (!runtime.package) return AccentColor(runtime);
  if (const SkinRoleVisual* vis = runtime.package->FindVisual(kVisualizerId);
      vis && vis->hasColor) {
    return vis->color;
  }
  uint32_t color = 0;
  if (runtime.package->RootColor(kVisualizerVariable, &color)) return color;
  return AccentColor(runtime);
}
