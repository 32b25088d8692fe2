#pragma once
// The mutable state beside a loaded skin while it is shown: run-time visibility overrides, the
// play mode each play-mode visual last showed, the visibility memo and the clocks of spinning
// visuals. One per application, shared by every skin window; UI thread.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "foundation/Fnv1a.h"

class SkinPackage;

template <typename T>
using SkinIdMap = std::unordered_map<std::string, T, Fnv1aKeyHash, std::equal_to<>>;

struct SkinRuntime {
  SkinPackage* package = nullptr;     // the loaded skin; null when none
  SkinIdMap<uint8_t> stateOverrides;  // visual id -> run-time visibility override
  SkinIdMap<uint8_t> playModeMemory;  // visual id -> the play mode it last showed
  SkinIdMap<bool> visibleCache;       // memo of the effective visibility
  std::function<void(const std::string&)> onVisibilityChanged;  // may be empty
  uint64_t nowMs = 0;        // tick count at the last UI timer tick
  uint64_t playClockMs = 0;  // milliseconds spent playing
};
