/*
 * Plays a second X client that can stand on either side of a CLIPBOARD transfer, with one hidden
 * window as requestor and owner. Asking is split in two: Ask sends the conversion request and
 * returns, and TakeAnswer polls for the reply. Owning needs Own first, which stores the text and
 * claims the selection, then Serve, which answers requests until told to stop. Both sides read one
 * event queue on one connection, and the methods use the display unchecked, so Ok must hold before
 * they are called.
 */
#include "support/X11SelectionPeer.h"

// The layer's header before Xlib's, whose macros would collide with its names.
#include "platform/window/linux/X11WindowSystem.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

#include <chrono>
#include <thread>

namespace ztest {

namespace {
// How long Serve sleeps when nothing is queued.
constexpr auto kServeIdle = std::chrono::milliseconds(2);
// Property units read at most from one answer.
constexpr long kMaxAnswerUnits = 1L << 20;
}  // namespace

struct X11SelectionPeer::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  Atom clipboard = 0;
  Atom utf8 = 0;
  Atom property = 0;
  std::string text;
  bool silent = false;
};

X11SelectionPeer::X11SelectionPeer() : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.display = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!m.display) return;
  m.window = XCreateSimpleWindow(m.display, DefaultRootWindow(m.display), 0, 0, 1, 1, 0, 0, 0);
  m.clipboard = XInternAtom(m.display, "CLIPBOARD", False);
  m.utf8 = XInternAtom(m.display, "UTF8_STRING", False);
  m.property = XInternAtom(m.display, "PEER_SELECTION", False);
}

X11SelectionPeer::~X11SelectionPeer() {
  if (impl_->display) XCloseDisplay(impl_->display);
}

bool X11SelectionPeer::Ok() const { return impl_->display != nullptr; }

void X11SelectionPeer::Ask(Target target) {
  Impl& m = *impl_;
  XConvertSelection(m.display, m.clipboard, target == Target::Utf8String ? m.utf8 : XA_STRING,
                    m.property, m.window, CurrentTime);
  XFlush(m.display);
}

bool X11SelectionPeer::TakeAnswer(std::string* bytes) {
  Impl& m = *impl_;
  XEvent e;
  XPending(m.display);
  // Takes just the reply out of the queue and doesn't wait; events of other types stay queued.
  if (!XCheckTypedWindowEvent(m.display, m.window, SelectionNotify, &e)) return false;
  bytes->clear();
  if (e.xselection.property == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads up to 1 << 20 units of four bytes, so 4 MiB. Delete is True: a property read to its end
  // is removed, and the next answer starts from none.
  XGetWindowProperty(m.display, m.window, m.property, 0, kMaxAnswerUnits, True, AnyPropertyType,
                     &type, &format, &count, &after, &data);
  if (data) {
    bytes->assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  return true;
}

void X11SelectionPeer::Own(std::string utf8, bool silent) {
  Impl& m = *impl_;
  m.text = std::move(utf8);
  m.silent = silent;
  XSetSelectionOwner(m.display, m.clipboard, m.window, CurrentTime);
  // The round trip makes the server handle the claim before Own returns, so a request made
  // afterwards finds this owner.
  XSync(m.display, False);
}

void X11SelectionPeer::Serve(const std::atomic<bool>& stop,
                             const std::function<void()>& onRequest) {
  Impl& m = *impl_;
  while (!stop.load()) {
    // Sleeping in short steps, not blocking in XNextEvent, lets a change of stop be seen when no
    // event comes.
    if (XPending(m.display) == 0) {
      std::this_thread::sleep_for(kServeIdle);
      continue;
    }
    XEvent e;
    XNextEvent(m.display, &e);
    // Events of other types are dropped here, an answer to an earlier Ask among them.
    if (e.type != SelectionRequest) continue;
    if (onRequest) onRequest();
    if (m.silent) continue;
    const XSelectionRequestEvent& r = e.xselectionrequest;
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.requestor = r.requestor;
    answer.selection = r.selection;
    answer.target = r.target;
    answer.time = r.time;
    // None tells the requestor it is refused. That stands for targets other than UTF8_STRING, such
    // as STRING. For UTF8_STRING the text is written to the requestor's property first, since the
    // notify event is its cue to read it.
    answer.property = None;
    if (r.target == m.utf8) {
      XChangeProperty(m.display, r.requestor, r.property, m.utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(m.text.data()),
                      static_cast<int>(m.text.size()));
      answer.property = r.property;
    }
    XSendEvent(m.display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XFlush(m.display);
  }
}

}  // namespace ztest
