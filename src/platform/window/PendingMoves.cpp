#include "platform/window/PendingMoves.h"

#include <algorithm>

namespace zwin {

void PendingMoves::Requested(WindowHandle window, Point at) {
  std::vector<Point>& pending = pending_[window];
  if (pending.size() >= kMaxPerWindow) pending.erase(pending.begin());
  pending.push_back(at);
}

bool PendingMoves::IsStale(WindowHandle window, Point at) {
  const auto it = pending_.find(window);
  if (it == pending_.end() || it->second.empty()) return false;
  std::vector<Point>& pending = it->second;
  const auto match = std::find_if(pending.begin(), pending.end(),
                                  [at](Point p) { return p.x == at.x && p.y == at.y; });
  if (match == pending.end() || match + 1 == pending.end()) {
    pending.clear();
    return false;
  }
  pending.erase(pending.begin(), match + 1);
  return true;
}

}  // namespace zwin
