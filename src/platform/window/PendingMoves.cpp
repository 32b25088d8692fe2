#include "platform/window/PendingMoves.h"

#include <algorithm>

namespace zwin {

void PendingMoves::Requested(WindowHandle window, Point at) {
  std::vector<Point>& requested = requested_[window];
  if (requested.size() >= kMaxPerWindow) requested.erase(requested.begin());
  requested.push_back(at);
}

bool PendingMoves::IsStale(WindowHandle window, Point at) {
  const auto it = requested_.find(window);
  if (it == requested_.end() || it->second.empty()) return false;
  std::vector<Point>& requested = it->second;
  const auto same = [at](Point p) { return p.x == at.x && p.y == at.y; };
  if (same(requested.back())) return false;
  if (std::any_of(requested.begin(), requested.end(), same)) return true;
  requested.clear();
  return false;
}

}  // namespace zwin
