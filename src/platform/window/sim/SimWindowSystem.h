#pragma once
// The headless in-process window system: windows without a display, driven by a virtual clock.
// Advance moves the clock and fires due timers in deadline order; injected mouse, wheel, key,
// drop, composition and expose events go through the same loop as real ones; every frame taken,
// every rectangle change and every show is recorded, and a shown window hears of its map at the
// next round. Monitors are scripted and can be plugged in and out. With nothing to do, the loop's
// idle wait jumps the clock to the next timer.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sys/Clock.h"
#include "platform/window/WindowSystem.h"

namespace zwin {

class SimWindowSystem final : public WindowSystem {
 public:
  // Starts with one 1920 × 1080 monitor at the origin.
  explicit SimWindowSystem(zsys::VirtualClock& clock);
  ~SimWindowSystem() override;

  // Moves the clock by ms, running the loop at each timer deadline on the way and at the end.
  // False when a quit stopped it (the quit stays posted).
  bool Advance(int64_t ms);

  // Hot-plug: replaces the monitors (windows hear of their monitor and of the display change).
  void PlugMonitors(std::vector<MonitorInfo> monitors) { SetMonitors(std::move(monitors)); }

  // --- injected input (screen pixels), delivered by the next loop round
  void InjectMove(Point screen, uint32_t modifiers = 0);
  // A motion report naming a place the pointer is not at, the pointer staying where it is (as X11
  // reports a window's change of pointer focus: at the pointer's last place in another window).
  void InjectStaleMove(Point reported);
  void InjectButton(Point screen, MouseButton button, bool down, uint32_t modifiers = 0);
  // A press and release.
  void InjectClick(Point screen, MouseButton button = MouseButton::Left, uint32_t modifiers = 0);
  // Notches of the wheel (±120 each).
  void InjectWheel(Point screen, int32_t notches, uint32_t modifiers = 0);
  // The pointer left every window.
  void InjectLeave();
  void InjectKey(uint32_t virtualKey, bool down, uint32_t modifiers = 0);
  void InjectComposition(std::u16string text, int32_t cursor);
  void InjectCommit(std::u16string text);
  void InjectDrop(Point screen, std::vector<std::u16string> paths);
  // The window system lost the window's pixels.
  void InjectExpose(WindowHandle window);
  // The user's close button.
  void InjectCloseRequest(WindowHandle window);
  // The desktop minimised or restored the window (its taskbar entry, say).
  void InjectMinimize(WindowHandle window, bool minimized);
  // The desktop activated the window (its taskbar entry, say); 0: another program's window.
  void InjectActivate(WindowHandle window);

  Point CursorPos() const override { return cursor_; }
  // Every window's DPI from now on (96 at start).
  void SetDpi(uint32_t dpi) { dpi_ = dpi; }
  uint32_t WindowDpi(WindowHandle) const override { return dpi_; }
  // The topmost shown window under a screen point that takes input (tips let clicks through).
  WindowHandle WindowAt(Point screen) const;
  // The windows from the bottom up.
  const std::vector<WindowHandle>& Stacking() const { return ZOrder(); }

  // --- records
  struct Frame {
    WindowHandle window = 0;
    bool immediate = false;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;       // width * 4 bytes a row, the whole frame
    std::vector<ScreenRect> damage;  // client pixels that changed; empty: the whole frame

    // The pixels that reached the screen: the damaged ones, or all of them.
    int64_t PresentedPixels() const;
  };
  std::vector<Frame> Frames() const;
  size_t FrameCount() const;
  size_t FramesOf(WindowHandle window) const;
  void ClearFrames();
  // Whether presents are recorded (on at start). A run that never reads its frames turns it off:
  // a long job under an animated window presents many, and each would keep its pixels.
  void RecordFrames(bool record);
  std::vector<std::pair<WindowHandle, ScreenRect>> RectChanges() const { return rectChanges_; }
  std::vector<std::pair<WindowHandle, ShowCommand>> Shows() const { return shows_; }
  // The sizes of the batched rectangle changes (SetRects), in order.
  std::vector<size_t> Batches() const { return batches_; }
  // Acts as a window manager that keeps owned windows wholly on the screen: a move of one that
  // leaves part of it off its monitor is answered, at the next loop round, with the nearest
  // place on that monitor (the monitor holding its centre, else the first).
  void KeepOwnedWindowsOnScreen(bool keep) { keepOwnedOnScreen_ = keep; }
  // The next window creation fails as a refused native window would.
  void FailNextCreate() { failNextCreate_ = true; }
  // A window shown (or restored) hears of its map at the next loop round, as a server's map
  // notice comes. While held, the notices wait (a window manager that has not mapped the window
  // yet); letting them go delivers them at the next round.
  void HoldMapNotices(bool hold);

  // --- the clipboard of another program
  // Another program holds the clipboard with text and answers a request after answerMs on the
  // clock (negative: never). A request moves the clock by the time it waited (at most
  // kClipboardWaitMs, then it gives ""); SetClipboardText takes the clipboard back.
  void ScriptClipboard(std::u16string text, int64_t answerMs = 0);
  void SetClipboardText(std::u16string text) override;
  std::u16string ClipboardText() const override;

 protected:
  bool NativeCreate(const WindowRecord& record) override;
  void NativeDestroy(WindowHandle window) override;
  void NativeSetRect(WindowHandle window, const ScreenRect& rect) override;
  void NativeSetRects(const std::vector<std::pair<WindowHandle, ScreenRect>>& changes) override;
  void NativeShow(WindowHandle window, ShowCommand command) override;
  void NativeSetCapture(WindowHandle) override {}
  void NativeSetCursor(CursorShape) override {}
  void NativePresent(WindowHandle window, const zgpu::RenderFrameView& frame) override;
  void NativePump() override;
  void NativeWait(int64_t timeoutNs) override;
  void NativeWake() override;

 private:
  void Queue(std::function<void()> fn);
  void QueueMapNotice(WindowHandle window);
  // Answers a move with a place on the screen when KeepOwnedWindowsOnScreen asks for it.
  void KeepOnScreen(WindowHandle window, const ScreenRect& rect);
  bool failNextCreate_ = false;
  bool keepOwnedOnScreen_ = false;
  bool foreignClipboard_ = false;  // another program holds it (ScriptClipboard)
  std::u16string foreignText_;
  int64_t foreignAnswerMs_ = 0;
  uint32_t dpi_ = kDefaultDpi;

  zsys::VirtualClock& clock_;
  Point cursor_;
  std::deque<std::function<void()>> pending_;  // UI thread
  std::vector<std::pair<WindowHandle, ScreenRect>> rectChanges_;
  std::vector<std::pair<WindowHandle, ShowCommand>> shows_;
  std::vector<size_t> batches_;
  std::vector<WindowHandle> onScreen_;  // mapped: shown, not minimised or hidden since
  bool holdMaps_ = false;
  std::vector<WindowHandle> heldMaps_;  // map notices held back

  // The last press, for click counts.
  MouseButton lastButton_ = MouseButton::None;
  Point lastPress_;
  int64_t lastPressNs_ = 0;
  int32_t clicks_ = 0;

  mutable std::mutex framesMutex_;  // guards frames_, spareFrames_ and recordFrames_
  bool recordFrames_ = true;
  std::vector<Frame> frames_;
  // The pixel buffers of cleared frames, taken again by the next presents: a run that clears its
  // frames does not touch fresh memory at every present.
  std::vector<std::vector<uint8_t>> spareFrames_;

  std::mutex wakeMutex_;  // guards woken_
  std::condition_variable wakeCv_;
  bool woken_ = false;
};

}  // namespace zwin
