#include "skin/WindowLayoutState.h"

void WindowLayoutState::Reset() {
  paneSizes.clear();
  paneSizeClientWidths.clear();
  paneSizeClientHeights.clear();
  equalGroups.clear();
  dragActive = false;
  dragSeparatorId.clear();
  dragPressCoord = 0;
  dragStartSize = 0;
  dragLimit = 0;
  dragClientWidth = 0;
  dragSpanStart = 0;
  dragSpanEnd = 0;
  dragCurrentSize = 0;
  dragEqualIndex = -1;
}
