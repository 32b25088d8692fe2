#include "dialogs/CaptionFit.h"

#include <algorithm>
#include <map>
#include <utility>

#include "dialogs/DialogControls.h"

namespace {

// An edit or list keeps at least this share of its width (percent) when it gives room to its left
// neighbour, and at least this many pixels; else it moves instead.
constexpr int32_t kKeepPercent = 40;
constexpr int32_t kKeepMin = 24;

bool SameRow(const DialogRect& a, const DialogRect& b) {
  return a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Inside(const DialogRect& inner, const DialogRect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool IsGroup(const DialogControl& c) { return c.Kind() == ControlKind::GroupBox; }

}  // namespace

bool CaptionFits(const DialogControl& control, const DialogStyle& style) {
  return control.CaptionWidth(style) <= control.Rect().w &&
         control.CaptionHeight() <= control.Rect().h;
}

void FitCaptionRects(std::vector<CaptionFitItem>& items, const DialogStyle& style) {
  const std::vector<CaptionFitItem> old = items;
  // 1. Each column (same left edge and width) takes the widest caption among its controls.
  std::map<std::pair<int32_t, int32_t>, int32_t> columnWidth;
  for (const CaptionFitItem& i : old) {
    if (IsGroup(*i.control)) continue;
    int32_t& w = columnWidth[{i.rect.x, i.rect.w}];
    w = std::max({w, i.rect.w, i.control->CaptionWidth(style)});
  }
  for (CaptionFitItem& i : items) {
    if (!IsGroup(*i.control)) i.rect.w = columnWidth[{i.rect.x, i.rect.w}];
  }
  // 2. Left to right, each control keeps its gap to every control that stood left of it in its
  // row.
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return old[a].rect.x < old[b].rect.x; });
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t a = order[k];
    if (IsGroup(*old[a].control)) continue;
    const DialogRect& was = old[a].rect;
    int32_t left = was.x;
    const auto leftOf = [&](size_t b) {
      const DialogRect& r = old[b].rect;
      return b != a && !IsGroup(*old[b].control) && SameRow(was, r) && r.x + r.w <= was.x;
    };
    for (size_t j = 0; j < k; ++j) {
      const size_t b = order[j];
      if (!leftOf(b)) continue;
      const DialogRect& bWas = old[b].rect;
      // Only the nearest: a control between the two passes the push on (or takes it).
      bool between = false;
      for (size_t c = 0; c < old.size() && !between; ++c) {
        between =
            c != b && leftOf(c) && SameRow(bWas, old[c].rect) && old[c].rect.x >= bWas.x + bWas.w;
      }
      if (between) continue;
      const DialogRect& bNow = items[b].rect;
      left = std::max(left, bNow.x + bNow.w + (was.x - (bWas.x + bWas.w)));
    }
    if (left <= was.x) continue;
    DialogRect& now = items[a].rect;
    const int32_t right = was.x + was.w;
    const int32_t keep = std::max(kKeepMin, was.w * kKeepPercent / 100);
    if (old[a].control->Stretches() && right - left >= keep) {
      now.x = left;
      now.w = right - left;
    } else {
      now.x = left;
    }
  }
  // 3. A group box reaches as far right as what it held, with its margin.
  for (size_t g = 0; g < items.size(); ++g) {
    if (!IsGroup(*old[g].control)) continue;
    const DialogRect& group = old[g].rect;
    int32_t oldRight = 0;
    int32_t newRight = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i == g || !Inside(old[i].rect, group)) continue;
      oldRight = std::max(oldRight, old[i].rect.x + old[i].rect.w);
      newRight = std::max(newRight, items[i].rect.x + items[i].rect.w);
    }
    if (oldRight == 0) continue;
    const int32_t margin = group.x + group.w - oldRight;
    DialogRect& now = items[g].rect;
    now.w = std::max({now.w, newRight + margin - now.x, old[g].control->CaptionWidth(style)});
  }
}
