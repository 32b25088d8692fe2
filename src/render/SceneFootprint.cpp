#include "render/SceneFootprint.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Two rectangles whose union is at most this much larger than their two areas become one: drawing
// a little more costs less than another pass.
constexpr float kMergeSlack = 1.25f;

// Two mappings of the same integer geometry differ by float rounding at most this much (relative).
constexpr float kMappingTolerance = 1e-4f;
// Beside an edge that moved, this much more is drawn again: the edge's antialiased pixels and the
// image filter's reach.
constexpr float kEdgeMargin = 2.0f;

bool Near(float a, float b) {
  return std::fabs(a - b) <= kMappingTolerance * std::max(1.0f, std::fabs(a));
}

bool SameMapping(const SceneFootprint::Mark& p, const SceneFootprint::Mark& q) {
  return Near(p.scaleX, q.scaleX) && Near(p.originX, q.originX) && Near(p.scaleY, q.scaleY) &&
         Near(p.originY, q.originY);
}

float Area(const RenderRectF& r) {
  return r.IsEmpty() ? 0.0f : (r.right - r.left) * (r.bottom - r.top);
}

RenderRectF Union(const RenderRectF& a, const RenderRectF& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

bool Overlap(const RenderRectF& a, const RenderRectF& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Mergeable(const RenderRectF& a, const RenderRectF& b) {
  return Overlap(a, b) || Area(Union(a, b)) <= (Area(a) + Area(b)) * kMergeSlack;
}

class Collector {
 public:
  Collector(const SceneFootprint& before, const SceneFootprint& after,
            std::vector<RenderRectF>* rects, std::vector<uint8_t>* settled)
      : before_(before), after_(after), rects_(*rects), settled_(settled) {}

  void Add(const RenderRectF& r) {
    if (!r.IsEmpty()) AddDamageRect(rects_, r);
  }
  void AddAll(const SceneFootprint& f, const SceneFootprint::Role& role) {
    for (uint32_t i = 0; i < role.count; ++i) Add(f.marks[role.first + i].bounds);
  }

  // The items of one role in both frames: unchanged leading and trailing items are kept; in
  // between, items pair up when both frames have as many, else everything there is drawn again.
  void CompareRole(const SceneFootprint::Role& b, const SceneFootprint::Role& a) {
    const SceneFootprint::Mark* x = before_.marks.data() + b.first;
    const SceneFootprint::Mark* y = after_.marks.data() + a.first;
    const auto same = [](const SceneFootprint::Mark& p, const SceneFootprint::Mark& q) {
      return p.hash == q.hash && !q.animated;
    };
    uint32_t lead = 0;
    const uint32_t shorter = std::min(b.count, a.count);
    while (lead < shorter && same(x[lead], y[lead])) Settle(a.first + lead++);
    uint32_t tail = 0;
    while (tail < shorter - lead && same(x[b.count - 1 - tail], y[a.count - 1 - tail])) {
      Settle(a.first + a.count - 1 - tail++);
    }
    const uint32_t nb = b.count - lead - tail;
    const uint32_t na = a.count - lead - tail;
    if (nb == na) {
      for (uint32_t i = lead; i < lead + na; ++i) {
        if (same(x[i], y[i])) {
          Settle(a.first + i);
          continue;
        }
        if (AddMovedEdge(x[i], y[i])) continue;
        Add(x[i].bounds);
        Add(y[i].bounds);
      }
      return;
    }
    for (uint32_t i = lead; i < lead + nb; ++i) Add(x[i].bounds);
    for (uint32_t i = lead; i < lead + na; ++i) Add(y[i].bounds);
  }

  // An item drawn again as it was but for one edge of its bounds (a slider's fill growing or
  // shrinking): with the same stem and mapping both frames draw the same pixels where both reach,
  // so only the strip between the two edges is drawn again. False when that does not hold.
  bool AddMovedEdge(const SceneFootprint::Mark& p, const SceneFootprint::Mark& q) {
    if (!p.stretchable || !q.stretchable || p.animated || q.animated || p.stem != q.stem ||
        !SameMapping(p, q)) {
      return false;
    }
    const RenderRectF& a = p.bounds;
    const RenderRectF& b = q.bounds;
    if (a.IsEmpty() || b.IsEmpty()) return false;
    const bool left = a.left == b.left;
    const bool right = a.right == b.right;
    const bool top = a.top == b.top;
    const bool bottom = a.bottom == b.bottom;
    if (top && bottom && (left || right)) {
      const float from = left ? std::min(a.right, b.right) : std::min(a.left, b.left);
      const float to = left ? std::max(a.right, b.right) : std::max(a.left, b.left);
      Add({from - kEdgeMargin, a.top, to + kEdgeMargin, a.bottom});
      return true;
    }
    if (left && right && (top || bottom)) {
      const float from = top ? std::min(a.bottom, b.bottom) : std::min(a.top, b.top);
      const float to = top ? std::max(a.bottom, b.bottom) : std::max(a.top, b.top);
      Add({a.left, from - kEdgeMargin, a.right, to + kEdgeMargin});
      return true;
    }
    return false;
  }

  // Roles pair up in order by key; a role without a partner is drawn again where it was or is.
  void Run() {
    size_t next = 0;
    for (const SceneFootprint::Role& a : after_.roles) {
      size_t j = next;
      while (j < before_.roles.size() && before_.roles[j].key != a.key) ++j;
      if (j == before_.roles.size()) {
        AddAll(after_, a);
        continue;
      }
      for (size_t k = next; k < j; ++k) AddAll(before_, before_.roles[k]);
      CompareRole(before_.roles[j], a);
      next = j + 1;
    }
    for (size_t k = next; k < before_.roles.size(); ++k) AddAll(before_, before_.roles[k]);
    if (before_.overlayHash != after_.overlayHash) {
      Add(before_.overlayBounds);
      Add(after_.overlayBounds);
    }
  }

 private:
  void Settle(uint32_t item) {
    if (settled_) (*settled_)[item] = 1;
  }

  const SceneFootprint& before_;
  const SceneFootprint& after_;
  std::vector<RenderRectF>& rects_;
  std::vector<uint8_t>* settled_;
};

}  // namespace

void AddDamageRect(std::vector<RenderRectF>& rects, const RenderRectF& rect) {
  if (rect.IsEmpty()) return;
  RenderRectF r = rect;
  // A merged rectangle may now reach others: keep merging until it stands alone.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < rects.size(); ++i) {
      if (!Mergeable(rects[i], r)) continue;
      r = Union(rects[i], r);
      rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
      merged = true;
      break;
    }
  }
  rects.push_back(r);
  while (rects.size() > kMaxDamageRects) {
    size_t bi = 0, bj = 1;
    float least = std::numeric_limits<float>::max();
    for (size_t i = 0; i < rects.size(); ++i) {
      for (size_t j = i + 1; j < rects.size(); ++j) {
        const float growth = Area(Union(rects[i], rects[j])) - Area(rects[i]) - Area(rects[j]);
        if (growth < least) least = growth, bi = i, bj = j;
      }
    }
    const RenderRectF joined = Union(rects[bi], rects[bj]);
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bj));
    rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(bi));
    AddDamageRect(rects, joined);
  }
}

bool DiffSceneFootprints(const SceneFootprint& before, const SceneFootprint& after,
                         std::vector<RenderRectF>* rects, std::vector<uint8_t>* settled) {
  rects->clear();
  if (settled) settled->assign(after.marks.size(), 0);
  if (!before.valid || !after.valid || before.width != after.width ||
      before.height != after.height || before.opacity != after.opacity ||
      before.cornerRadius != after.cornerRadius) {
    return true;
  }
  Collector(before, after, rects, settled).Run();
  return false;
}
