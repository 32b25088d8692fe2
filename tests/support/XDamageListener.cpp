/*
 * Counts what the server reports as drawn into watched windows. Watch attaches a damage object to
 * a window, the server then queues an event per drawn rectangle, and Collect drains the queue into
 * that window's counts, which Of returns as a copy. One Collect call is the unit of a frame, so a
 * caller has to collect between two frames to tell them apart.
 */
#include "support/XDamageListener.h"

// Before the X headers, whose macros clash with the window layer's names.
#include "platform/window/linux/X11WindowSystem.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cstdlib>
#include <map>

namespace ztest {

struct XDamageListener::Impl {
  struct Watched {
    Damage damage = 0;
    Window counts;
    int64_t framePixels = 0;  // of this collect
  };

  Display* display = nullptr;
  // The server assigns extension event numbers at run time; DAMAGE events are recognized by their
  // offset from this base.
  int eventBase = 0;
  std::string error;
  std::map<uint64_t, Watched> windows;
};

XDamageListener::XDamageListener() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  // Tried again while a server that lost its last client resets.
  m.display = zwin::X11WindowSystem::OpenDisplay(std::getenv("DISPLAY"));
  if (!m.display) {
    m.error = "cannot open the display";
    return;
  }
  int errorBase = 0;
  if (!XDamageQueryExtension(m.display, &m.eventBase, &errorBase)) {
    m.error = "the X server has no DAMAGE extension";
    XCloseDisplay(m.display);
    // A null display is the mark of failure that Ok, Watch, Collect and the destructor test.
    m.display = nullptr;
  }
}

XDamageListener::~XDamageListener() {
  Impl& m = *impl_;
  if (!m.display) return;
  for (auto& [xid, w] : m.windows) XDamageDestroy(m.display, w.damage);
  XCloseDisplay(m.display);
}

bool XDamageListener::Ok(std::string* why) const {
  if (why) *why = impl_->error;
  return impl_->display != nullptr;
}

bool XDamageListener::Watch(uint64_t xid) {
  Impl& m = *impl_;
  if (!m.display || xid == 0 || m.windows.count(xid)) return false;
  // Raw rectangles are reported one by one as drawn, so the damage needn't be subtracted before
  // more reports come.
  const Damage damage =
      XDamageCreate(m.display, static_cast<::Window>(xid), XDamageReportRawRectangles);
  XSync(m.display, False);
  m.windows[xid].damage = damage;
  return damage != 0;
}

void XDamageListener::Collect() {
  Impl& m = *impl_;
  if (!m.display) return;
  XSync(m.display, False);
  // -1 means no report yet in this collect. The first one raises frames and sets the sum to 0:
  // rectangles of 10x10 and 20x5 add one frame, two reports and 200 pixels.
  for (auto& [xid, w] : m.windows) w.framePixels = -1;
  while (XPending(m.display) > 0) {
    XEvent e;
    XNextEvent(m.display, &e);
    if (e.type != m.eventBase + XDamageNotify) continue;
    const auto* d = reinterpret_cast<const XDamageNotifyEvent*>(&e);
    const auto it = m.windows.find(static_cast<uint64_t>(d->drawable));
    if (it == m.windows.end()) continue;
    Impl::Watched& w = it->second;
    // Widened before the multiplication, as two 16-bit sides can exceed an int.
    const int64_t pixels = int64_t{d->area.width} * d->area.height;
    if (w.framePixels < 0) {
      ++w.counts.frames;
      w.framePixels = 0;
    }
    ++w.counts.reports;
    w.counts.pixels += pixels;
    w.framePixels += pixels;
    w.counts.largestFrame = std::max(w.counts.largestFrame, w.framePixels);
  }
}

// Reads no events: reports still queued count in the next Collect, so collect first to be rid of
// them.
void XDamageListener::Reset() {
  for (auto& [xid, w] : impl_->windows) {
    w.counts = Window{};
    w.framePixels = 0;
  }
}

XDamageListener::Window XDamageListener::Of(uint64_t xid) const {
  const auto it = impl_->windows.find(xid);
  return it == impl_->windows.end() ? Window{} : it->second.counts;
}

}  // namespace ztest
