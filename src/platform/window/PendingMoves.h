#pragma once
// The positions each window was asked to take, to tell a late move event from a real move. A
// native move event can arrive after a later move was asked for (a busy server answers the
// first request late, or the toolkit reports one move twice); taken as it stands it would put
// the window back for a moment, and a group drag that reads the place meanwhile would leave its
// satellites behind. UI thread.

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/window/MonitorGeometry.h"
#include "platform/window/WindowTypes.h"

namespace zwin {

class PendingMoves {
 public:
  // Positions kept per window; older ones are forgotten beyond it.
  static constexpr size_t kMaxPerWindow = 32;

  // A move of the window to `at` was asked for.
  void Requested(WindowHandle window, Point at);
  // A move event of the window to `at` came: true for an event of an earlier request than the
  // last (drop it); false for the last request's event or a move made by someone else (both say
  // where the window is now; someone else's move also forgets the earlier requests).
  bool IsStale(WindowHandle window, Point at);
  void Forget(WindowHandle window) { requested_.erase(window); }

 private:
  std::unordered_map<WindowHandle, std::vector<Point>> requested_;  // oldest first
};

}  // namespace zwin
