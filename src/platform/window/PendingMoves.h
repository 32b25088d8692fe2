#pragma once
// The positions each window was asked to take, to tell a late move event from a real move. A
// native move event can arrive after a later move was asked for (a busy server answers the
// first request late, or the toolkit reports one move twice); taken as it stands it would put
// the window back for a moment, and a group drag that reads the place meanwhile would leave its
// satellites behind. A move event to another place while a request waits for its answer is the
// desktop's answer to it (a window manager that keeps windows on the screen); so is one to another
// place while the window is being mapped (a window manager places a window as it maps it).
// UI thread.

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

  // What a move event says.
  enum class Event {
    Stale,     // an event of an earlier request than the last: dropped
    Answered,  // the last request's event
    Adjusted,  // another place while a request waited: the desktop put the window elsewhere
    Moved,     // a move made by someone else
  };

  // A move of the window to `at` was asked for.
  void Requested(WindowHandle window, Point at);
  // The window, put at `at`, was asked to show: until Mapped, a move event to a place no request
  // named is the desktop's placement of it (Adjusted), not a move of its own.
  void Mapping(WindowHandle window, Point at);
  // The window showed on the screen (or was hidden again): its placement is over.
  void Mapped(WindowHandle window);
  bool IsMapping(WindowHandle window) const;
  // A move event of the window to `at` came. All but a stale one say where the window is now;
  // an adjusted place or someone else's move also forgets the earlier requests.
  Event Classify(WindowHandle window, Point at);
  // True for an event of an earlier request than the last (Classify's Stale).
  bool IsStale(WindowHandle window, Point at) { return Classify(window, at) == Event::Stale; }
  void Forget(WindowHandle window) { requested_.erase(window); }

 private:
  struct Requests {
    std::vector<Point> places;  // oldest first
    bool waiting = false;       // the last one's event has not come
    bool mapping = false;       // asked to show and not yet seen on the screen
  };
  std::unordered_map<WindowHandle, Requests> requested_;
};

}  // namespace zwin
