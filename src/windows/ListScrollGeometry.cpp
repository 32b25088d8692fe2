/*
 * Computes scroll bar and row rectangles from plain numbers, keeping no state. One function places
 * the thumb of a row-counted list; the other two serve an icon list measured in pixels, where the
 * layout first clamps the offset and the row function then takes that offset to place an entry.
 */
#include "windows/ListScrollGeometry.h"

#include <algorithm>

#include "foundation/MulDiv.h"
#include "skin/SkinRoleVisual.h"
#include "skin/UiScale.h"
#include "windows/LibraryViews.h"

namespace {

constexpr int32_t kMinThumb = 20;
constexpr int32_t kMinScrollerWidth = 6;
constexpr int32_t kScrollerWidth = 10;
constexpr int32_t kMinScrollerThumb = 16;

}  // namespace

RenderRect ScrollThumbRect(const RenderRect& strip, int32_t count, int32_t visible, int32_t top) {
  const int32_t h = strip.Height();
  if (h < 1 || strip.Width() < 1 || count < 1 || visible < 1 || count <= visible) return {};
  // The thumb takes the visible share of the strip: with h 100, 10 of 50 rows give 20, while 10 of
  // 200 give 5 and are raised to 20. The outer min keeps it inside a strip shorter than the
  // minimum.
  const int32_t th = std::min(h, std::max(kMinThumb, MulDiv(h, visible, count)));
  // Maps top from 0..count - visible onto the free travel: with h 100, th 20 and 10 of 50 rows
  // visible, top 20 gives 80 * 20 / 40 = 40. The early return guarantees a positive divisor.
  int32_t thumbTop = h - th > 0 ? strip.top + MulDiv(top, h - th, count - visible) : strip.top;
  thumbTop = std::max(thumbTop, strip.top);
  if (thumbTop + th > strip.bottom) thumbTop = std::max(strip.top, strip.bottom - th);
  return {strip.left, thumbTop, strip.right, thumbTop + th};
}

IconListScroll IconListScrollLayout(const RenderRect& list, const SkinRoleVisual& visual,
                                    int32_t* offset) {
  IconListScroll out;
  out.content = list;
  const int32_t vh = std::max(0, list.Height());
  const int32_t g = IconListGap(visual);
  const int32_t r = IconListRowHeight(visual);
  const auto e = static_cast<int32_t>(LibraryViewListEntries().size());
  // Gaps lie only between entries, so e rows have e - 1 of them, and none when the list is empty.
  const int32_t ch = e * r + g * std::max(0, e - 1);
  out.maxOffset = std::max(0, ch - vh);
  int32_t off = offset ? std::clamp(*offset, 0, out.maxOffset) : 0;
  // The caller's offset is corrected in place, for instance after the list grew taller and less
  // scrolling is left.
  if (offset) *offset = off;
  if (out.maxOffset > 0 && vh > 0) {
    const int32_t sw = std::min(std::max(kMinScrollerWidth, ScaleForWindow(kScrollerWidth, 0)),
                                std::max(0, list.Width()));
    out.track = {list.right - sw, list.top, list.right, list.bottom};
    // Narrows the content so that entries do not run under the scroller.
    out.content.right = out.track.left;
    // A positive maxOffset means ch exceeds vh, so ch is not zero here. With vh 100 and ch 400 the
    // thumb is 25 high.
    const int32_t th = std::min(vh, std::max(kMinScrollerThumb, vh * vh / ch));
    const int32_t top = list.top + (vh - th) * off / out.maxOffset;
    out.thumb = {out.track.left, top, list.right, top + th};
  }
  return out;
}

bool IconListEntryRect(const RenderRect& list, const SkinRoleVisual& visual, int32_t offset,
                       int32_t index, RenderRect* out) {
  const int32_t r = IconListRowHeight(visual);
  const int32_t g = IconListGap(visual);
  // Widened to 64 bits before multiplying, because a large index would overflow; the result is
  // clamped back.
  const int64_t top64 =
      static_cast<int64_t>(list.top) + static_cast<int64_t>(r + g) * index - offset;
  const int32_t top = ClampToInt32(top64);
  const RenderRect rect{list.left, top, list.right, ClampToInt32(static_cast<int64_t>(top) + r)};
  if (out) *out = rect;
  // A partly visible row counts. The rectangle is written to out even when the answer is false.
  return rect.bottom > list.top && rect.top < list.bottom;
}
