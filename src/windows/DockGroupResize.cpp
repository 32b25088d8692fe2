// The dock group's part in resizing: which edges of a docked satellite touch a neighbour, and the
// widths and edges a docked playlist window snaps to.

#include <algorithm>
#include <cstdlib>

#include "windows/DockGroup.h"

namespace {

using zwin::ScreenRect;
using zwin::WindowHandle;

// Sets the edges of frame s that touch neighbour frame m. An edge counts only when the two frames
// also overlap along the other axis, widened by px so that frames meeting nearly corner to corner
// still match. With px 8, m.bottom 400 and s.top 405 set a->top. Flags are only set here, not
// cleared, so calls for several neighbours add up in one result.
void Attach(const ScreenRect& s, const ScreenRect& m, int32_t px, DockEdgeAttachment* a) {
  if (s.left < m.right + px && m.left - px < s.right) {
    if (std::abs(m.bottom - s.top) <= px) a->top = true;
    if (std::abs(s.bottom - m.top) <= px) a->bottom = true;
  }
  if (s.top < m.bottom + px && m.top - px < s.bottom) {
    if (std::abs(m.right - s.left) <= px) a->left = true;
    if (std::abs(m.left - s.right) <= px) a->right = true;
  }
}

// A full list drops the new value silently, so what is added first has priority.
void AddDistinct(std::vector<int32_t>& list, int32_t value, size_t limit) {
  if (list.size() >= limit || std::find(list.begin(), list.end(), value) != list.end()) return;
  list.push_back(value);
}

}  // namespace

DockEdgeAttachment DockGroup::EdgeAttachment(int satellite, WindowHandle satelliteWindow,
                                             WindowHandle main, WindowHandle playlist,
                                             WindowHandle equalizer, WindowHandle lyrics) const {
  DockEdgeAttachment a;
  if (satellite < 0 || satellite >= kSatellites || !snapping_ ||
      !satellites_[static_cast<size_t>(satellite)].docked) {
    return a;
  }
  ScreenRect s;
  if (!FrameOf(satelliteWindow, satellite + 1, &s)) return a;
  ScreenRect m;
  if (FrameOf(main, kMainInsets, &m)) Attach(s, m, kAttachPx, &a);
  const std::array<WindowHandle, 3> windows{playlist, equalizer, lyrics};
  for (size_t i = 0; i < 3; ++i) {
    // Skips the satellite itself and neighbours that are undocked or hidden, since a hidden window
    // may still have a readable rectangle.
    if (static_cast<int>(i) == satellite || !satellites_[i].docked || !Visible(windows[i])) {
      continue;
    }
    ScreenRect o;
    if (FrameOf(windows[i], static_cast<int>(i) + 1, &o)) Attach(s, o, kAttachPx, &a);
  }
  return a;
}

void DockGroup::CollectTargetWidth(WindowHandle window, const DockInsets& insets,
                                   std::vector<int32_t>& widths) const {
  ScreenRect r;
  if (!Visible(window) || !RectOf(window, &r) || RectEmpty(r)) return;
  const ScreenRect f = DockFrameOf(r, insets);
  const DockInsets& p = insets_[1 + kPlaylist];
  // Turns a frame width into the playlist's outer width: a 500 wide frame with playlist insets of
  // 10 and 10 gives 520. The floor of 1 covers insets that use up the whole window.
  AddDistinct(widths, std::max(1, RectWidth(f)) + p.left + p.right, kMaxResizeTargets);
}

void DockGroup::CollectTargetEdges(WindowHandle window, const DockInsets& insets,
                                   std::vector<int32_t>& lefts,
                                   std::vector<int32_t>& rights) const {
  ScreenRect r;
  if (!Visible(window) || !RectOf(window, &r) || RectEmpty(r)) return;
  const ScreenRect f = DockFrameOf(r, insets);
  const DockInsets& p = insets_[1 + kPlaylist];
  // Outer edges lie outside the frame by the playlist's own insets, so a frame left of 100 with an
  // inset of 10 gives 90.
  AddDistinct(lefts, f.left - p.left, kMaxResizeTargets);
  AddDistinct(rights, std::max(f.right, f.left) + p.right, kMaxResizeTargets);
}

void DockGroup::CollectPlaylistTargets(WindowHandle main, WindowHandle equalizer,
                                       const DockInsets& equalizerInsets,
                                       std::vector<int32_t>& widths, std::vector<int32_t>& lefts,
                                       std::vector<int32_t>& rights) const {
  // Values are appended and nothing is cleared, so entries already in the lists stay and count
  // towards the limit.
  if (!snapping_ || !satellites_[kPlaylist].docked) return;
  CollectTargetWidth(main, insets_[kMainInsets], widths);
  CollectTargetEdges(main, insets_[kMainInsets], lefts, rights);
  if (satellites_[kEqualizer].docked) {
    CollectTargetWidth(equalizer, equalizerInsets, widths);
    CollectTargetEdges(equalizer, equalizerInsets, lefts, rights);
  }
}
