/*
 * Acts as the source of an XDND drag and runs one whole drop of a URI list onto a window. It
 * announces itself with enter and position messages, waits for the target's status, sends the
 * drop, hands over the list when the target converts the selection, and succeeds on the finished
 * message. All of it happens in one blocking call on its own connection, so the target's events
 * must be handled on another thread or in another process meanwhile.
 */
#include "support/XdndSource.h"

// The window layer first: Xlib defines macros (None, ...) its headers would trip on.
#include "platform/window/linux/X11WindowSystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace ztest {

namespace {

constexpr long kXdndVersion = 5;

struct Atoms {
  Atom aware, selection, enter, position, status, drop, finished, copy, uriList;
};

// Fills the five longs of a format 32 client message. The callers put the source window in the
// first, which is where the target learns whom to answer.
void SendClient(Display* d, ::Window target, Atom type, const long (&l)[5]) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

}  // namespace

bool XdndDrop(uint64_t targetWindow, int32_t rootX, int32_t rootY,
              const std::vector<std::string>& uris, int timeoutMs, std::string* error) {
  Display* d = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!d) {
    *error = "no display";
    return false;
  }
  const Atoms a{XInternAtom(d, "XdndAware", False),    XInternAtom(d, "XdndSelection", False),
                XInternAtom(d, "XdndEnter", False),    XInternAtom(d, "XdndPosition", False),
                XInternAtom(d, "XdndStatus", False),   XInternAtom(d, "XdndDrop", False),
                XInternAtom(d, "XdndFinished", False), XInternAtom(d, "XdndActionCopy", False),
                XInternAtom(d, "text/uri-list", False)};
  const ::Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const ::Window target = static_cast<::Window>(targetWindow);
  // Owned before the first message, because the target may ask for the data as soon as it knows of
  // the drag.
  XSetSelectionOwner(d, a.selection, source, CurrentTime);
  std::string list;
  // The text/uri-list format ends every entry with CR LF, the last one too.
  for (const std::string& u : uris) list += u + "\r\n";

  const long src = static_cast<long>(source);
  // The version sits in the top byte. The lowest bit stays 0, which tells the target that the
  // types are in the message itself, at most three; here one and two empty places.
  SendClient(d, target, a.enter, {src, kXdndVersion << 24, static_cast<long>(a.uriList), 0, 0});
  // The root position is packed into one long, x in the high 16 bits and y in the low: 100,50
  // becomes 6553650.
  SendClient(
      d, target, a.position,
      {src, 0, (static_cast<long>(rootX) << 16) | rootY, CurrentTime, static_cast<long>(a.copy)});
  enum class Stage { Position, Drop, Done } stage = Stage::Position;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  bool ok = false;
  while (stage != Stage::Done && std::chrono::steady_clock::now() < end) {
    if (XPending(d) == 0) {
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      // Waits at most 20 ms at a time, so the deadline is checked again even if the target stays
      // quiet.
      poll(&fd, 1, 20);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // The stage test lets only the first status trigger a drop; a target may send more of them.
    if (e.type == ClientMessage && e.xclient.message_type == a.status && stage == Stage::Position) {
      // Bit 0 of the second long says whether the target would accept a drop at this position.
      if ((e.xclient.data.l[1] & 1) == 0) {
        *error = "the target refused the drop";
        break;
      }
      SendClient(d, target, a.drop, {src, 0, CurrentTime, 0, 0});
      stage = Stage::Drop;
    } else if (e.type == SelectionRequest) {
      // Answered in either stage, since a target may read the data before the drop as well as
      // after it.
      const XSelectionRequestEvent& r = e.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // Stays 0, a refusal, unless the requested target is the URI list.
      reply.xselection.property = 0;
      if (r.target == a.uriList) {
        XChangeProperty(d, r.requestor, r.property, a.uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        reply.xselection.property = r.property;
      }
      XSendEvent(d, r.requestor, False, NoEventMask, &reply);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
      ok = true;
      stage = Stage::Done;
    }
  }
  // A refusal has set its own reason already. The timeout text goes only into an empty string, so
  // the caller should pass one in.
  if (!ok && error->empty()) *error = "no finish from the target in time";
  XDestroyWindow(d, source);
  XCloseDisplay(d);
  return ok;
}

}  // namespace ztest
