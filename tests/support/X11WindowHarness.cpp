/*
 * Drives the window system under test from outside, as a user and a desktop would. Pointer and
 * modifier input goes through xdotool processes, while minimizing, activating, closing and reading
 * the stacking order each open a short-lived X connection. The server is thus the meeting point:
 * the helpers change or read its state, and the system under test learns of it through its own
 * connection. Helpers that send requests end with a round trip before they close.
 */
#include "support/X11WindowHarness.h"

#include <cstdlib>
#include <string>
#include <vector>

// Xlib last: its macros collide with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ztest {

namespace {

// Each key brings its own leading space, so control with shift gives " ctrl shift" and no
// modifiers give an empty string, which Button takes as no key step at all.
std::string Mods(uint32_t modifiers) {
  std::string keys;
  if (modifiers & zwin::kModControl) keys += " ctrl";
  if (modifiers & zwin::kModShift) keys += " shift";
  if (modifiers & zwin::kModAlt) keys += " alt";
  return keys;
}

// X numbers the buttons 1 left, 2 middle, 3 right; a value not listed here counts as left.
int ButtonNumber(zwin::MouseButton b) {
  switch (b) {
    case zwin::MouseButton::Right:
      return 3;
    case zwin::MouseButton::Middle:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

bool X11WindowHarness::Xdotool(const std::string& args) {
  const std::string command = "xdotool " + args + " getmouselocation >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void X11WindowHarness::Move(zwin::Point screen) {
  Xdotool("mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y));
}

void X11WindowHarness::Button(zwin::Point screen, zwin::MouseButton button, bool down,
                              uint32_t modifiers) {
  const std::string keys = Mods(modifiers);
  // Modifiers go down before the button and up after it, so both button events carry them. Left
  // with control at 10,20 gives "mousemove 10 20 keydown ctrl mousedown 1", then on release
  // "mousemove 10 20 mouseup 1 keyup ctrl". The keys stay held between the two calls, so the
  // release must pass the same modifiers as the press.
  std::string args = "mousemove " + std::to_string(screen.x) + " " + std::to_string(screen.y);
  if (down) {
    if (!keys.empty()) args += " keydown" + keys;
    args += " mousedown " + std::to_string(ButtonNumber(button));
  } else {
    args += " mouseup " + std::to_string(ButtonNumber(button));
    if (!keys.empty()) args += " keyup" + keys;
  }
  Xdotool(args);
}

void X11WindowHarness::DesktopMinimize(zwin::WindowHandle window, bool minimized) {
  Display* display = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!display) return;
  const ::Window xid = static_cast<::Window>(system_.NativeId(window));
  const Atom wmState = XInternAtom(display, "WM_STATE", False);
  const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
  Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
  // Xlib takes format 32 data as an array of long, even where long has 64 bits. The second element
  // is the icon window, here none.
  const long state[2] = {minimized ? IconicState : NormalState, 0};
  if (minimized) {
    XUnmapWindow(display, xid);
  } else {
    XMapWindow(display, xid);
  }
  XChangeProperty(display, xid, wmState, wmState, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(state), 2);
  // Replaces the whole state list: one atom when minimized, an empty list when restored. Other
  // states the window had in it are lost.
  XChangeProperty(display, xid, netWmState, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hidden), minimized ? 1 : 0);
  XSync(display, False);
  XCloseDisplay(display);
}

void X11WindowHarness::DesktopActivate(zwin::WindowHandle window) {
  Display* display = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!display) return;
  // The window must be viewable, or the server answers with BadMatch and the focus stays where it
  // was.
  XSetInputFocus(display, static_cast<::Window>(system_.NativeId(window)), RevertToParent,
                 CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
}

std::vector<zwin::WindowHandle> X11WindowHarness::Stacking(
    const std::vector<zwin::WindowHandle>& windows) {
  std::vector<zwin::WindowHandle> out;
  // The server keeps no order between requests of different connections, so the system's own are
  // synced before a second connection asks.
  system_.Sync();
  Display* display = zwin::X11WindowSystem::OpenDisplay(nullptr);
  if (!display) return out;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // XQueryTree lists children bottom first, and the result keeps that order. Only direct children
  // of the root can match, so a window placed inside a frame is left out.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      for (const zwin::WindowHandle w : windows) {
        if (system_.NativeId(w) == children[i]) out.push_back(w);
      }
    }
    XFree(children);
  }
  XCloseDisplay(display);
  return out;
}

bool X11WindowHarness::RequestClose(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window, whatever events
  // it selected.
  XSendEvent(d, window, False, NoEventMask, &e);
  // Processed by the server, so requests sent one after another arrive in that order.
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace ztest
