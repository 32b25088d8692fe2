#pragma once
// The mutable state beside a loaded skin while it is shown: run-time visibility overrides, the
// play mode each play-mode visual last showed, the visibility memo and the clocks of spinning
// visuals, with the questions the windows ask of it (visibility, alpha, play-mode visuals,
// equalizer slots, slider thumbs, hit tests). One per application, shared by every skin window;
// UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/Fnv1a.h"
#include "image/RenderRect.h"

class SkinPackage;
struct SkinRoleVisual;

template <typename T>
using SkinIdMap = std::unordered_map<std::string, T, Fnv1aKeyHash, std::equal_to<>>;

// The play mode a play-mode visual shows. The play queue numbers its modes differently.
enum class PlayModeVisual : uint8_t {
  Sequential = 0,
  LoopAll = 1,
  Shuffle = 2,
  LoopOne = 3,
};

// The bit of a mode in a visual's playModes mask: sequential 1, loop all 2, loop one 4,
// shuffle 8; anything else 1.
int32_t PlayModeBit(PlayModeVisual mode);

// What lies under a point of a window.
struct RoleHit {
  std::string id;
  std::string action;
  int32_t kind = 0;
  int32_t band = -1;  // equalizer band, -1 for none
};

struct SkinRuntime {
  SkinPackage* package = nullptr;     // the loaded skin; null when none
  SkinIdMap<uint8_t> stateOverrides;  // visual id -> run-time visibility override
  SkinIdMap<uint8_t> playModeMemory;  // visual id -> the play mode it last showed
  SkinIdMap<bool> visibleCache;       // memo of the effective visibility
  std::function<void(const std::string&)> onVisibilityChanged;  // may be empty
  uint64_t nowMs = 0;        // tick count at the last UI timer tick
  uint64_t playClockMs = 0;  // milliseconds spent playing

  // Whether the visual and every ancestor (at most 32 visuals in all) are switched on.
  bool IsVisible(std::string_view id);
  // Stores a visibility override; true when the visual's effective visibility changed, which is
  // then also reported through onVisibilityChanged. False for an unknown visual.
  bool SetVisualState(std::string_view id, uint8_t value);
  // Drops the override so the stylesheet default applies; false without one.
  bool ClearVisualState(std::string_view id);
  // 0 when hidden, else the visual's opacity percent as 0..255 (255 for an unknown visual).
  uint8_t VisualAlpha(std::string_view id);

  // The mode a play-mode visual shows for the player's mode: the mode itself when the visual's
  // mask allows it, else the last allowed mode it showed, else the first it allows.
  PlayModeVisual ShownPlayMode(const SkinRoleVisual& visual, PlayModeVisual mode) const;
  // Remembers the mode for every play-mode visual whose mask allows it.
  void RememberPlayMode(PlayModeVisual mode);

  // The slot rectangle of one band of an equalizer bands visual laid out in (x, y, w, h).
  bool EqSlotRect(std::string_view bandsId, int32_t band, int32_t x, int32_t y, int32_t width,
                  int32_t height, RenderRect* out);
  // The design size of a slider's visible thumb; 0 without one.
  int32_t SliderThumbWidth(std::string_view sliderId);
  int32_t SliderThumbHeight(std::string_view sliderId);
  // The area around a slider's track that grabs its thumb.
  RenderRect ThumbRect(std::string_view sliderId, const RenderRect& track);
  // The band whose thumb lies under the point (design units), -1 for none.
  int32_t HitTestEqThumb(std::string_view bandsId, int32_t x, int32_t y);
  // The topmost interactive visual of the window role under the point (design units).
  bool HitTestRole(std::string_view role, int32_t x, int32_t y, RoleHit* out);

  // The visible separator whose before side holds beforeId and after side afterId; empty when
  // none or when either is hidden.
  std::string FindVisibleSeparatorBetween(std::string_view beforeId, std::string_view afterId);
};

// The run-time override of a visual, else its stylesheet default.
uint8_t LookupVisualState(const SkinRuntime& runtime, std::string_view id,
                          const SkinRoleVisual& visual);
// The rotation of a spinning visual in degrees, 0 <= a < 360, from the tick count (always) or
// the play clock (while playing); 0 when it does not spin or the angle is not a finite number.
float SpinAngleOf(const SkinRuntime& runtime, const SkinRoleVisual& visual);
// Insets a range by percentages of its length at each end (each clamped to 0..49); the length is
// at least 1. A range without length comes back as (start, 1).
void InsetRangeByPercent(int32_t start, int32_t length, int32_t startPercent, int32_t endPercent,
                         int32_t* outStart, int32_t* outLength);
// The skin's accent colour (0x00BBGGRR): the :root "--color-accent", else 0xA8F04E.
uint32_t AccentColor(const SkinRuntime& runtime);
// The colour of "main.vis" when it sets one, else the :root "--color-vis", else the accent.
uint32_t VisualizerColor(const SkinRuntime& runtime);
