#pragma once
// The plain records of the window layer: points, show commands, input events, window classes and
// creation parameters, accelerators and cursors. Rectangles are in screen pixels.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/MonitorGeometry.h"

namespace zwin {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

enum class ShowCommand { Hide, Show, ShowNoActivate, Minimize, Restore };

enum class WindowKind {
  TopLevel,  // borderless top-level window with a taskbar entry
  Tool,      // owned window without taskbar entry
  Tip,       // click-through tip that never takes focus
  Popup,     // popup-menu window
};

// Modifier bits of input events.
enum : uint32_t {
  kModShift = 1,
  kModControl = 2,
  kModAlt = 4,
};

enum class MouseButton { None, Left, Right, Middle };

enum class MouseKind { Move, Down, Up, DoubleClick, Wheel, Leave };

// One notch of the wheel.
inline constexpr int32_t kWheelDelta = 120;
// A second press makes a double click only within this many pixels of the first, each way.
inline constexpr int32_t kDoubleClickRadiusPx = 4;

struct MouseEvent {
  MouseKind kind = MouseKind::Move;
  MouseButton button = MouseButton::None;
  Point client;  // client coordinates (outside the window while captured)
  uint32_t modifiers = 0;
  int32_t wheelDelta = 0;  // ±120 per notch, positive away from the user
  int32_t clicks = 1;      // the backend's click count of a press
};

struct KeyEvent {
  bool down = true;
  uint32_t virtualKey = 0;  // VK_* numbering (see VirtualKeys.h)
  uint32_t modifiers = 0;
  bool repeat = false;
};

// Text input: a composition in progress (composing, with the cursor in code units) or committed
// text.
struct TextInputEvent {
  std::u16string text;
  bool composing = false;
  int32_t cursor = 0;
};

struct DropEvent {
  std::vector<std::u16string> paths;  // in the order the source gave them
  Point client;
};

enum class CursorShape {
  Arrow,
  Hand,
  IBeam,
  Wait,
  SizeWE,
  SizeNS,
  SizeNWSE,
  SizeNESW,
  SizeAll,
  No
};

struct WindowClass {
  std::string name;
  bool doubleClicks = false;  // presses with a click count of 2 arrive as DoubleClick
};

struct WindowParams {
  std::string className;
  WindowKind kind = WindowKind::TopLevel;
  ScreenRect rect;
  WindowHandle owner = 0;
  std::string title;
  // 0xRRGGBB the frames are composed over where the screen cannot show transparency.
  uint32_t opaqueColor = 0;
  // The window appears with its first frame drawn: a show before it waits for that frame (at
  // most kFirstFrameMapWaitMs of real time), so the screen never shows it empty.
  bool mapWithFirstFrame = false;
};

inline constexpr int64_t kFirstFrameMapWaitMs = 3000;

// A keyboard accelerator: a key with exactly these modifiers gives a command.
struct Accelerator {
  uint32_t virtualKey = 0;
  uint32_t modifiers = 0;
  uint32_t command = 0;
};

// Why a window paints: code asked (Invalidate), the window system lost its pixels (Expose), or
// RedrawNow painted inside the call.
enum class PaintCause { Invalidated, Exposed, RedrawNow };

struct MonitorInfo {
  ScreenRect rect;
  ScreenRect work;  // the work area inside rect
};

}  // namespace zwin
