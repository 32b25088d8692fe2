#include "support/X11WindowHarness.h"

#include <cstdlib>
#include <string>

namespace ztest {

namespace {

std::string Mods(uint32_t modifiers) {
  std::string keys;
  if (modifiers & zwin::kModControl) keys += " ctrl";
  if (modifiers & zwin::kModShift) keys += " shift";
  if (modifiers & zwin::kModAlt) keys += " alt";
  return keys;
}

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

}  // namespace ztest
