#pragma once
// Walks of the X server's window tree shared by the test support's X clients.

#include <X11/Xlib.h>

#include <vector>

namespace ztest {

// The children of w, bottom first; parentOut, when given, takes its parent.
inline std::vector<Window> Children(Display* d, Window w, Window* parentOut = nullptr) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    out.assign(children, children + count);
    if (children) XFree(children);
  }
  if (parentOut) *parentOut = parent;
  return out;
}

// Whether w and all its ancestors are mapped.
inline bool Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

}  // namespace ztest
