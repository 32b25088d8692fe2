#include "platform/window/PendingMoves.h"

#include <algorithm>

namespace zwin {

void PendingMoves::Requested(WindowHandle window, Point at) {
  Requests& r = requested_[window];
  if (r.places.size() >= kMaxPerWindow) r.places.erase(r.places.begin());
  r.places.push_back(at);
  r.waiting = true;
}

void PendingMoves::Mapping(WindowHandle window, Point at) {
  // Its place becomes the last one asked for; no request waits for an answer because of it.
  Requests& r = requested_[window];
  if (r.places.empty() || r.places.back().x != at.x || r.places.back().y != at.y) {
    if (r.places.size() >= kMaxPerWindow) r.places.erase(r.places.begin());
    r.places.push_back(at);
  }
  r.mapping = true;
}

void PendingMoves::Mapped(WindowHandle window) {
  const auto it = requested_.find(window);
  if (it != requested_.end()) it->second.mapping = false;
}

bool PendingMoves::IsMapping(WindowHandle window) const {
  const auto it = requested_.find(window);
  return it != requested_.end() && it->second.mapping;
}

PendingMoves::Event PendingMoves::Classify(WindowHandle window, Point at) {
  const auto it = requested_.find(window);
  if (it == requested_.end()) return Event::Moved;
  Requests& r = it->second;
  const auto same = [at](Point p) { return p.x == at.x && p.y == at.y; };
  if (!r.places.empty() && same(r.places.back())) {
    r.waiting = false;
    return Event::Answered;
  }
  if (std::any_of(r.places.begin(), r.places.end(), same)) return Event::Stale;
  // A window manager may place a window more than once as it maps it: each is its placement.
  const bool adjusted = r.waiting || r.mapping;
  r.places.clear();
  r.waiting = false;
  return adjusted ? Event::Adjusted : Event::Moved;
}

}  // namespace zwin
