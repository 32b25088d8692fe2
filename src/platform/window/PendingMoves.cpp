#include "platform/window/PendingMoves.h"

#include <algorithm>

namespace zwin {

void PendingMoves::Requested(WindowHandle window, Point at) {
  Requests& r = requested_[window];
  if (r.places.size() >= kMaxPerWindow) r.places.erase(r.places.begin());
  r.places.push_back(at);
  r.waiting = true;
}

PendingMoves::Event PendingMoves::Classify(WindowHandle window, Point at) {
  const auto it = requested_.find(window);
  if (it == requested_.end() || it->second.places.empty()) return Event::Moved;
  Requests& r = it->second;
  const auto same = [at](Point p) { return p.x == at.x && p.y == at.y; };
  if (same(r.places.back())) {
    r.waiting = false;
    return Event::Answered;
  }
  if (std::any_of(r.places.begin(), r.places.end(), same)) return Event::Stale;
  const bool waiting = r.waiting;
  r.places.clear();
  r.waiting = false;
  return waiting ? Event::Adjusted : Event::Moved;
}

}  // namespace zwin
