#pragma once
// The real window system: SDL2 windows on X11 (XWayland under Wayland), with Xlib, XRandR,
// MIT-SHM and XShape where SDL has no call. While a compositing manager owns _NET_WM_CM_S<n> the
// windows get a 32-bit ARGB visual and frames keep their alpha; otherwise the default visual,
// and each frame is composed over its window's opaque colour. Frames reach the screen with
// XShmPutImage (XPutImage without the extension), one put per damaged rectangle; the image keeps
// the rest of the last frame. An X error is logged with its request and
// never ends the process. The X headers stay inside the .cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/WindowSystem.h"

typedef struct _XDisplay Display;

namespace zwin {

struct NativeWindow;

class X11WindowSystem final : public WindowSystem {
 public:
  // False with the reason when no X display can be opened (DISPLAY unset or refused). The probe's
  // connection stays open until the next window system has its own, so a server whose only
  // client it is does not reset between the two.
  static bool Available(std::string* why);
  // XOpenDisplay, tried again for a while when the server turns the connection away for the
  // moment (a full accept queue, or a server resetting after its last client left).
  static Display* OpenDisplay(const char* name);
  // X protocol errors seen since the process started (the handler counts them).
  static int ErrorCount();

  explicit X11WindowSystem(zsys::Clock& clock);
  ~X11WindowSystem() override;

  // False when SDL's X11 video could not start (see LastError).
  bool Started() const;
  const std::string& LastError() const;
  // True when the windows use the 32-bit ARGB visual (a compositor runs).
  bool Transparent() const;
  // The X window id of a window (0 for none): for tests and screenshots.
  uint64_t NativeId(WindowHandle window) const;
  // Reads the monitors and work areas again.
  void RefreshMonitors();
  // What the window shows, read back from the server as top-down BGRA rows (alpha 255 on an
  // opaque visual). False for an unknown or unmapped window.
  bool Capture(WindowHandle window, std::vector<uint8_t>* bgra, int32_t* width, int32_t* height);
  // What the whole screen shows (the root window), as Capture reads a window.
  bool CaptureScreen(std::vector<uint8_t>* bgra, int32_t* width, int32_t* height);
  // One id in the range of each of the two X connections (ours, SDL's once a window exists),
  // for per-client resource counts.
  std::vector<uint64_t> ConnectionIds() const;
  // A round trip on both connections, so every event the server sent so far is read; then one
  // loop round delivers them.
  void Sync();
  // Whether the window manager's close request for the window came and waits unread (the loop is
  // away, drawing a long frame, say). Takes no event; does not wait.
  bool CloseRequestWaiting(WindowHandle window);
  // How many times the loop has pumped SDL so far (a quiet wake need not): for benchmarks and
  // tests.
  uint64_t SdlPumps() const;

  Point CursorPos() const override;
  std::string Name() const override { return "X11"; }
  // The CLIPBOARD selection: setting it makes a hidden window of ours its owner, which the loop
  // serves as UTF8_STRING, STRING or TEXT; reading it asks the owner (UTF8_STRING, then STRING)
  // and waits for the answer at most kClipboardWaitMs on the clock. A transfer in increments (a
  // very large text) is not taken.
  void SetClipboardText(std::u16string text) override;
  std::u16string ClipboardText() const override;

  struct Impl;

 protected:
  bool NativeCreate(const WindowRecord& record) override;
  void NativeDestroy(WindowHandle window) override;
  void NativeSetRect(WindowHandle window, const ScreenRect& rect) override;
  void NativeSetRects(const std::vector<std::pair<WindowHandle, ScreenRect>>& changes) override;
  void NativeShow(WindowHandle window, ShowCommand command) override;
  void NativeSetCapture(WindowHandle window) override;
  void NativeSetOwner(WindowHandle window, WindowHandle owner) override;
  void NativeRaise(WindowHandle window) override;
  void NativeRaiseForeign(WindowHandle window) override;
  void NativeSetFocus(WindowHandle window) override;
  void NativeClaimKeyboard(WindowHandle window) override;
  void NativeSetCursor(CursorShape shape) override;
  void NativePresent(WindowHandle window, const zgpu::RenderFrameView& frame) override;
  zgpu::FrameBufferView NativeFrameBuffer(WindowHandle window, int32_t width,
                                          int32_t height) override;
  void NativePump() override;
  void NativeWait(int64_t timeoutNs) override;
  void NativeWake() override;

 private:
  // Under a capture (SDL's or our grab): a move to a point of the screen, when it differs from the
  // last one.
  void DeliverCapturedMove(Point at);
  // Under our pointer grab: a release of an SDL button SDL names no window for, at a point of
  // the screen (the drag first moves there).
  void DeliverGrabbedRelease(uint8_t sdlButton, Point at);
  // The shown windows the window owns, directly or through others.
  std::vector<WindowHandle> OwnedShownWindows(WindowHandle owner) const;
  // Maps a window whose show waited for its first frame, with the frame of width × height
  // pixels in its image as it appears (0 × 0: without a frame).
  void MapHeldWindow(NativeWindow& w, int32_t width, int32_t height);
  // Maps the held windows whose wait ran out; *nextMs (when given) is lowered to the time left
  // until the next one's.
  void MapOverdueWindows(int64_t* nextMs);
  // Puts the frame the window's image still holds back on the screen after the server lost it
  // (an expose): true when it did, false when the window must be drawn again.
  bool PutKeptFrame(WindowHandle window);
  // A move event of the window (SDL's, or a configure event our own connection read, since SDL
  // tells none of a place it reported last): notes where the server has it now. A late event of
  // an earlier request is dropped; a window manager that kept the window elsewhere than asked
  // (on the screen), or placed it elsewhere as it mapped it, leaves the place the program gave it
  // as the one its group keeps.
  void NoteServerPlace(WindowHandle window, Point reported);
  // Reads the server's order of the top-level windows after something restacked them and hands
  // ours to the layer, which lifts its modal boxes again when they went under.
  void SyncStacking();

  std::unique_ptr<Impl> impl_;
};

}  // namespace zwin
