#pragma once
// Scroll bar geometry shared by the list panes: the thumb of a list's scroll strip, and the
// scroller and entry rows of an icon-list visual (the short list of library views).

#include <cstdint>

#include "image/RenderRect.h"

struct SkinRoleVisual;

// The thumb of a strip for count rows of which visible show from top; empty when every row fits.
RenderRect ScrollThumbRect(const RenderRect& strip, int32_t count, int32_t visible, int32_t top);

struct IconListScroll {
  RenderRect content;  // where the entries are drawn
  RenderRect track;    // scroller track, empty when everything fits
  RenderRect thumb;
  int32_t maxOffset = 0;
};

// The layout of an icon-list visual's rectangle; *offset is clamped into [0, maxOffset].
IconListScroll IconListScrollLayout(const RenderRect& list, const SkinRoleVisual& visual,
                                    int32_t* offset);
// Entry index's row; true when it overlaps the list vertically.
bool IconListEntryRect(const RenderRect& list, const SkinRoleVisual& visual, int32_t offset,
                       int32_t index, RenderRect* out);
