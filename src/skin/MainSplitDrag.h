#pragma once
// The split edges of the main window's visuals: the pane sizes the user dragged them to and a
// drag in progress. One per application, emptied by every skin load; UI thread.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/Fnv1a.h"

struct MainSplitDrag {
  // Visual id -> stored size in pixels of a west- or east-split visual that was dragged.
  std::unordered_map<std::string, int32_t, Fnv1aKeyHash, std::equal_to<>> sizes;
  int32_t northTop = 0;  // stored top of the north-split panes; 0 for none
  uint8_t edge = 0;      // drag in progress: 0 none, 1 west, 2 east, 3 north band
  std::string visualId;  // the visual being dragged
  int32_t anchor = 0;
  int32_t startSize = 0;
  int32_t peerMin = 0;
};
