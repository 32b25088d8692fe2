#pragma once
// The window system: windows with a handler object, a class registry, posted and sent messages,
// per-(window, id) timers, invalidation and synchronous redraw, show states, owner, enable,
// capture, cursors, monitors, drops and text input, and the UI loop that runs them. This class
// holds everything that is the same on every backend; a backend (the X11 one in linux/, the
// headless simulator in sim/) supplies the native windows, their events, the frames' way to the
// screen and the idle wait.
//
// One loop order: posted messages, then input (accelerators before dispatch), then paints, then
// the timers that are due, then the close requests that waited for their window's enable. A
// close requested inside a handler runs after the handler returns, once. Everything but Post,
// IsWindow and the Window objects' RenderTargetHost calls is UI thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/gpu/RenderTargetHost.h"
#include "platform/sys/Clock.h"
#include "platform/window/MessageTarget.h"
#include "platform/window/MonitorGeometry.h"
#include "platform/window/WindowHandler.h"
#include "platform/window/WindowTypes.h"

namespace zwin {

class WindowSystem;

namespace detail {
// What a Window object reaches its system through; cut when the system goes away.
struct SystemLink {
  std::mutex mutex;  // guards system
  WindowSystem* system = nullptr;
};
}  // namespace detail

// The object other code holds for a window: a render target for the GPU backend and a message
// target for background work. It does not keep the window alive.
class Window final : public zgpu::RenderTargetHost, public MessageTarget {
 public:
  Window(std::shared_ptr<detail::SystemLink> link, WindowHandle handle)
      : link_(std::move(link)), handle_(handle) {}

  WindowHandle Handle() const { return handle_; }

  bool Alive() const override;
  void Invalidate() override;
  bool ClientSize(int32_t* width, int32_t* height) const override;
  void TakeFrame(const zgpu::RenderFrameView& frame) override;
  zgpu::FrameBufferView FrameBuffer(int32_t width, int32_t height) override;
  bool NeedsWholeFrame() const override;
  void Post(uint32_t message, uint64_t wParam, int64_t lParam) override;

 private:
  std::shared_ptr<detail::SystemLink> link_;
  WindowHandle handle_;
};

class WindowSystem : public MonitorGeometry {
 public:
  // Timers and the idle wait read this clock.
  explicit WindowSystem(zsys::Clock& clock);
  ~WindowSystem() override;
  WindowSystem(const WindowSystem&) = delete;
  WindowSystem& operator=(const WindowSystem&) = delete;

  // --- classes and windows
  // Registers a class by name; registering the same name again succeeds and keeps the first.
  bool RegisterClass(const WindowClass& windowClass);
  // Creates a hidden window; 0 for an unknown class, a negative rectangle or a backend failure.
  WindowHandle Create(const WindowParams& params, std::shared_ptr<WindowHandler> handler);
  // Any thread.
  bool IsWindow(WindowHandle window) const;
  std::shared_ptr<Window> Find(WindowHandle window) const;
  // Destroys the window; inside one of its own handlers the destroy runs after the handler
  // returns. False for an unknown window.
  bool Destroy(WindowHandle window);
  // For a handler object that goes away while its window's destroy is deferred: from now on the
  // window's calls (the deferred OnDestroy included) reach an inert handler. False for an
  // unknown window.
  bool ReleaseHandler(WindowHandle window);
  // Asks the window's handler whether it may close, then destroys it (deferred as Destroy).
  bool RequestClose(WindowHandle window);
  size_t WindowCount() const;

  // --- messages
  // Any thread; false (and nothing queued) for a dead window or message 0.
  bool Post(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam);
  // Calls the handler now; false for a dead window.
  bool Send(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
            int64_t* result = nullptr);

  // --- timers (per window and id; a re-set replaces the period)
  // TimerPhase::Shared: when another timer of the same period runs, this one takes its rhythm
  // and first fires at one of its deadlines, half a period to one and a half from now, so timers
  // that pace frames at one rate wake the loop once per period, not once each.
  enum class TimerPhase { Own, Shared };
  bool SetTimer(WindowHandle window, uint64_t id, uint32_t periodMs,
                TimerPhase phase = TimerPhase::Own);
  // Harmless (false) for an unknown id.
  bool KillTimer(WindowHandle window, uint64_t id);
  bool HasTimer(WindowHandle window, uint64_t id) const;
  // The timers that run, each as window, id and period in ms, in window and id order.
  struct TimerInfo {
    WindowHandle window = 0;
    uint64_t id = 0;
    uint32_t periodMs = 0;
  };
  std::vector<TimerInfo> RunningTimers() const;

  // --- painting
  // Marks the whole client for a paint in the loop's paint step (no erase). Any thread.
  bool Invalidate(WindowHandle window);
  // The same paint for a window that animates: it does not count as a change of what the window
  // shows, so the window can tell a frame of its moving parts from one after a change.
  bool RequestFrame(WindowHandle window);
  // How many times the window was invalidated or exposed (RequestFrame not counted). Any thread.
  uint64_t Invalidations(WindowHandle window) const;
  // Paints inside the call (no erase); false for a dead or hidden window.
  bool RedrawNow(WindowHandle window);

  // --- state
  // A change between minimised and not, made here or by the desktop, reaches the window's
  // handler as OnRectChanged (IsMinimized tells which).
  bool Show(WindowHandle window, ShowCommand command);
  bool IsVisible(WindowHandle window) const;
  bool IsMinimized(WindowHandle window) const;
  // Outer rectangle in screen pixels; a rectangle with right < left or bottom < top is refused.
  bool SetRect(WindowHandle window, const ScreenRect& rect);
  bool GetRect(WindowHandle window, ScreenRect* out) const;
  // Where the program last put the window: GetRect's rectangle, unless the desktop answered a
  // move of ours with another place (a window manager that keeps windows on the screen) and
  // nothing moved it since. A group that keeps its arrangement reads these. UI thread.
  bool GetPlacedRect(WindowHandle window, ScreenRect* out) const;
  // Moves and sizes several windows in one step, so that a group never shows torn: every change
  // goes out before the native side is flushed once. Dead windows and negative rectangles are
  // skipped (and logged); the count of windows changed.
  size_t SetRects(const std::vector<std::pair<WindowHandle, ScreenRect>>& changes);
  bool GetClientSize(WindowHandle window, int32_t* width, int32_t* height) const;
  WindowHandle Owner(WindowHandle window) const;
  // Sets or (owner 0) removes the window's owner, nothing else changing: no move, no re-order,
  // no activation. Refused (false) for a dead window or owner, the window itself, and an owner
  // that the window already owns through a chain (a cycle would never end a destroy).
  bool SetOwner(WindowHandle window, WindowHandle owner);
  bool Enable(WindowHandle window, bool enabled);
  bool IsEnabled(WindowHandle window) const;
  // Another program's window is modal for this one (a chooser made transient for it): while it
  // runs, the window (disabled by the caller) is kept with its owners under that window as a modal
  // box is, and the backend lifts the other program's windows transient for it along with it.
  // Counted; false for a dead window.
  bool BeginForeignModal(WindowHandle window);
  void EndForeignModal(WindowHandle window);
  WindowHandle Focus() const { return focus_; }
  bool SetFocus(WindowHandle window);
  // The active window of ours (0: another program's, or none): an activating show, a press or
  // the desktop's choice makes a window active (menus and tips never are), which reaches its
  // handler as OnActivate. The keyboard focus above is kept apart: a menu takes it alone.
  WindowHandle Active() const { return active_; }
  // Puts the window above the others without activating, moving or sizing it; false for a dead
  // window.
  bool Raise(WindowHandle window);
  bool SetCapture(WindowHandle window);
  void ReleaseCapture();
  WindowHandle Capture() const { return capture_; }
  bool SetCursor(WindowHandle window, CursorShape shape);
  CursorShape Cursor() const { return cursor_; }
  // The modifier keys (kMod*) as the input being handled saw them.
  uint32_t ModifierState() const { return modifiers_; }
  // The pointer in screen pixels.
  virtual Point CursorPos() const = 0;
  // What the windows run on, for logs ("X11"); empty for the in-process simulator.
  virtual std::string Name() const { return {}; }
  // The window's DPI: 96 unless the backend knows better (the simulator can script it).
  virtual uint32_t WindowDpi(WindowHandle /*window*/) const { return kDefaultDpi; }
  static constexpr uint32_t kDefaultDpi = 96;
  // The clipboard's text: the desktop's clipboard where the backend has one (X11's CLIPBOARD
  // selection), else kept in the process. Asking another program for its text waits at most
  // kClipboardWaitMs on the clock; one that does not answer in time gives "".
  static constexpr int64_t kClipboardWaitMs = 500;
  virtual void SetClipboardText(std::u16string text) { clipboard_ = std::move(text); }
  virtual std::u16string ClipboardText() const { return clipboard_; }
  // Accelerators checked on key presses before dispatch; their commands go to target.
  void SetAccelerators(std::vector<Accelerator> table, WindowHandle target);
  // The application's key routing: it sees every key before the accelerators and the focused
  // window, with the focused window; true when it consumed the key. While one is set the
  // accelerators run only when it calls TranslateAccelerator. An empty filter removes it.
  using KeyFilter = std::function<bool(const KeyEvent& key, WindowHandle focus)>;
  void SetKeyFilter(KeyFilter filter) { keyFilter_ = std::move(filter); }
  // A close request the desktop sends to a disabled window (a modal window runs), which waits
  // until the window is enabled again, is also told to this handler: it may wind the modal work
  // down so that the close comes sooner.
  using BlockedCloseHandler = std::function<void(WindowHandle window)>;
  void SetBlockedCloseHandler(BlockedCloseHandler handler) { blockedClose_ = std::move(handler); }
  // Applies the accelerator table to a key press; true when one matched.
  bool TranslateAccelerator(const KeyEvent& key) { return Accelerate(key); }

  // --- the loop
  // Posts a quit; Run returns its code, a nested loop returns and posts it again.
  void Quit(int code);
  // Runs until a quit arrives; the quit's code.
  int Run();
  // Runs until done() or a quit (which is posted again); false on the quit.
  bool RunNested(const std::function<bool()>& done);
  // One round without waiting; true when a quit was taken (and posted again).
  bool PumpOnce();
  // Rounds, waiting up to realTimeoutMs (real time) at a time for native events, until done().
  bool PumpUntil(const std::function<bool()>& done, int realTimeoutMs);

  // --- monitors (MonitorGeometry, and the work areas)
  MonitorHandle PrimaryMonitor() const override;
  MonitorHandle MonitorOfWindow(WindowHandle window) const override;
  bool MonitorRect(MonitorHandle monitor, ScreenRect* out) const override;
  bool MonitorWorkRect(MonitorHandle monitor, ScreenRect* out) const override;
  bool WindowRect(WindowHandle window, ScreenRect* out) const override;
  // Valid until the monitors change.
  const std::vector<MonitorInfo>& Monitors() const { return monitors_; }

  // --- descriptors beside the window system's own (a D-Bus connection, say): the idle wait also
  // wakes when one is readable, and each round calls ready for every readable one. UI thread.
  uint64_t WatchFd(int fd, std::function<void()> ready);
  // Harmless for an unknown id; may be called from inside a ready callback.
  void UnwatchFd(uint64_t id);

  zsys::Clock& Clock() const { return clock_; }
  // The clock (ns) when the loop last read the native side's events.
  int64_t NativeReadNs() const { return pumpedNs_; }
  // The earliest timer deadline on the clock (INT64_MAX when none).
  int64_t NextTimerDeadline() const;

  // The process-wide window system (nullptr when none is installed).
  static WindowSystem* Current();
  static void SetCurrent(WindowSystem* system);

 protected:
  struct WindowRecord {
    WindowHandle handle = 0;
    std::string className;
    bool doubleClicks = false;
    WindowKind kind = WindowKind::TopLevel;
    ScreenRect rect;
    ScreenRect placed;  // where the program put it (GetPlacedRect)
    WindowHandle owner = 0;
    std::string title;
    uint32_t opaqueColor = 0;
    bool mapWithFirstFrame = false;
    std::shared_ptr<WindowHandler> handler;
    std::shared_ptr<Window> object;
    bool visible = false;
    bool minimized = false;
    bool enabled = true;
    int foreignModals = 0;  // other programs' windows modal for this one (BeginForeignModal)
    bool invalid = false;   // a paint is pending
    bool exposed = false;   // the pending paint comes from the window system
    bool destroying = false;
    MonitorHandle monitor = 0;  // last monitor seen, for OnMonitorChanged
    ScreenRect monitorRect;     // and its rectangle then
  };

  // --- backend hooks (UI thread unless stated)
  virtual bool NativeCreate(const WindowRecord& record) = 0;
  virtual void NativeDestroy(WindowHandle window) = 0;
  virtual void NativeSetRect(WindowHandle window, const ScreenRect& rect) = 0;
  // Several windows in one step; the default sets each in turn.
  virtual void NativeSetRects(const std::vector<std::pair<WindowHandle, ScreenRect>>& changes) {
    for (const auto& [window, rect] : changes) NativeSetRect(window, rect);
  }
  virtual void NativeShow(WindowHandle window, ShowCommand command) = 0;
  virtual void NativeSetCapture(WindowHandle window) = 0;  // 0 releases
  // The owner link changed (0: none); the record holds it already.
  virtual void NativeSetOwner(WindowHandle /*window*/, WindowHandle /*owner*/) {}
  // Restacks the window on top without giving it the focus.
  virtual void NativeRaise(WindowHandle /*window*/) {}
  // Restacks the other programs' windows that are transient for this one on top, above it.
  virtual void NativeRaiseForeign(WindowHandle /*window*/) {}
  // The keyboard focus moved to this window of ours; a backend whose server may have left the
  // keyboard with no window at all (a focused window destroyed) gives it back here.
  virtual void NativeSetFocus(WindowHandle /*window*/) {}
  // A press on the window: where no window manager moves the server's keyboard on a click, the
  // keyboard comes to it unless it is on a window of ours already or follows the pointer.
  virtual void NativeClaimKeyboard(WindowHandle /*window*/) {}
  virtual void NativeSetCursor(CursorShape shape) = 0;
  // Shows a frame already checked against the client size; when it has damage rectangles (inside
  // the frame) only those need to reach the screen. Any thread the GPU backend uses.
  virtual void NativePresent(WindowHandle window, const zgpu::RenderFrameView& frame) = 0;
  // The native image of the window made or kept for a frame of the client size, to be written in
  // place and handed to NativePresent (which then converts it in place); none by default.
  virtual zgpu::FrameBufferView NativeFrameBuffer(WindowHandle /*window*/, int32_t /*width*/,
                                                  int32_t /*height*/) {
    return {};
  }
  // Reads the native events and hands them to the Deliver* calls below.
  virtual void NativePump() = 0;
  // Blocks until a native event or a wake, at most timeoutNs (negative: no limit).
  virtual void NativeWait(int64_t timeoutNs) = 0;
  // Ends a NativeWait. Any thread.
  virtual void NativeWake() = 0;

  // --- what backends report (UI thread)
  void SetMonitors(std::vector<MonitorInfo> monitors);
  // The window system moved or resized a window. adjusted: it answered a move of ours with
  // another place (a window manager kept the window on the screen); the place the program asked
  // for is kept as the window's placed one.
  void NoteRect(WindowHandle window, const ScreenRect& rect, bool adjusted = false);
  // The desktop minimised or restored a shown window itself (its taskbar, a keyboard shortcut).
  void NoteMinimized(WindowHandle window, bool minimized);
  // The desktop activated a window of ours, or (0) another program's.
  void NoteActivated(WindowHandle window);
  void NoteExpose(WindowHandle window);
  // The window system reports a window of ours on the screen (mapped).
  void NoteMapped(WindowHandle window);
  // Whether the window's next frame must be drawn whole: it has none yet, or the last one was
  // refused or lost on the screen side.
  bool NeedsWholeFrame(WindowHandle window) const;
  // Mouse input at a screen point over a window (0: over no window of ours); capture, enable and
  // leave rules are applied here.
  void DeliverMouse(WindowHandle under, Point screen, MouseEvent event);
  void DeliverKey(KeyEvent event);
  void DeliverText(TextInputEvent event);
  void DeliverDrop(WindowHandle window, DropEvent event);
  // A close request to a disabled window (a modal step runs) waits until the window is enabled
  // again; the loop then carries it out once.
  void DeliverCloseRequest(WindowHandle window);

  const WindowRecord* Record(WindowHandle window) const;
  WindowRecord* Record(WindowHandle window);
  // Logs one line of the window layer.
  static void Log(const std::string& text);

  // The backend mapped a shown window late (held for its first frame), on top of the others: a
  // modal box it covered goes back above it.
  void NoteLateMap() { LiftModalBoxes(true); }
  // Whether a modal box shows (or another program's modal window runs for one of ours): only then
  // does the server's order matter to the layer after others restacked windows.
  bool HasModalBoxes() const;
  // The server's order of our windows, bottom up, read after something else restacked them (a
  // window manager, another program): the record follows it, and the modal boxes go back on top
  // when they are no longer there, or (foreignBelow) when another program's window modal for one
  // of ours lies under that window. Windows left out keep their place in the record.
  // True when it restacked.
  bool NoteStacking(const std::vector<WindowHandle>& bottomUp, bool foreignBelow);
  // Backends call from their destructor, before their native state goes.
  void DestroyAll();
  // The watched descriptors, for the backends' idle wait.
  std::vector<int> WatchedFds() const;
  // The same one by one, for a wait that keeps its own list.
  size_t WatchedFdCount() const;
  int WatchedFd(size_t index) const;
  // The backend's idle wait saw none of those descriptors ready as it ended: the round that
  // follows need not look at them again (what becomes ready meanwhile ends the next wait).
  void NoteFdWatchesIdle() { fdWatchesIdle_ = true; }
  // Windows from the bottom up: a new window, a raised one and one shown with activation go on
  // top.
  const std::vector<WindowHandle>& ZOrder() const { return stacking_; }

 private:
  friend class Window;
  struct Posted {
    WindowHandle window = 0;  // 0 is the quit
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
  };
  struct TimerKey {
    WindowHandle window;
    uint64_t id;
    bool operator<(const TimerKey& o) const {
      return window != o.window ? window < o.window : id < o.id;
    }
  };
  struct Timer {
    int64_t periodNs = 0;
    int64_t deadlineNs = 0;
    uint64_t serial = 0;  // set order, to break deadline ties
  };
  using InputFn = std::function<void()>;

  bool Alive(WindowHandle window) const;
  void PresentFrame(WindowHandle window, const zgpu::RenderFrameView& frame);
  zgpu::FrameBufferView FrameBuffer(WindowHandle window, int32_t width, int32_t height);
  // One round; true when a quit was taken (*quitCode).
  bool Round(int* quitCode);
  void RunPosted(bool* quit, int* quitCode);
  void RunInput();
  void RunPaints();
  void RunTimers();
  // Reads the native side again when the round has run its handlers for long since it last did
  // (between one window's paint or timer and the next).
  void PumpIfRoundRanLong();
  void RunFdWatches();
  void RunDeferredCloses();
  void Paint(WindowHandle window, PaintCause cause);
  // Invalidate and RequestFrame; counted: an invalidation. Any thread.
  bool AskPaint(WindowHandle window, bool counted);
  // A change between minimised and not reaches the handler as a size change does.
  void NotifyMinimizedChange(WindowHandle window);
  // Makes the window the active one; a change reaches its handler.
  void Activate(WindowHandle window);
  void MoveToTop(WindowHandle window);
  // Where the keyboard goes when the focused window hides: its nearest shown owner, else the
  // top shown window of the others that takes keys (0: none).
  WindowHandle NextFocus(WindowHandle window) const;
  // A modal box: a shown window that takes input while its owner does not (a modal dialog or
  // message box). Without a window manager nothing else keeps it above the windows it blocks.
  bool IsModalBox(const WindowRecord& record) const;
  // Puts each modal box back on top of our windows, after the owned windows between it and the
  // top of its owner chain (a dialog that opened it) and before the windows it shows itself.
  // Only when the order is not so already, unless restack: the server may stack them otherwise.
  // True when it restacked.
  bool LiftModalBoxes(bool restack);
  // Shown: visible, not minimised, not being destroyed.
  static bool Shown(const WindowRecord& record);
  void DestroyNow(WindowHandle window);
  void FlushDeferred();
  void UpdateMonitor(WindowRecord& record, bool notify);
  // Runs a handler call with the deferral depth raised and exceptions logged once.
  template <typename Fn>
  void Call(WindowHandle window, Fn&& fn);
  void LogThrow(const std::string& className, const std::string& what);
  void QueueInput(InputFn fn);
  bool Accelerate(const KeyEvent& event);

  zsys::Clock& clock_;
  int64_t pumpedNs_ = 0;        // the clock when the loop last read the native side
  bool pumpedInRound_ = false;  // it read it between paints or timers of this round
  std::shared_ptr<detail::SystemLink> link_;
  struct FdWatch {
    uint64_t id = 0;
    int fd = -1;
    std::shared_ptr<std::function<void()>> ready;
  };
  std::vector<FdWatch> fdWatches_;
  uint64_t nextFdWatch_ = 1;
  bool fdWatchesIdle_ = false;

  std::map<std::string, WindowClass> classes_;
  std::unordered_map<WindowHandle, WindowRecord> windows_;  // UI thread writes; mutex_ for reads
  std::vector<WindowHandle> order_;                         // creation order
  std::vector<WindowHandle> stacking_;                      // bottom to top
  WindowHandle nextHandle_ = 0x10;

  mutable std::mutex mutex_;  // guards posted_, live_, rects_, invalidated_, invalidations_,
                              // lostPixels_
  std::deque<Posted> posted_;
  std::set<WindowHandle> live_;
  std::unordered_map<WindowHandle, ScreenRect> rects_;        // of the live windows
  std::set<WindowHandle> invalidated_;                        // Invalidate from other threads
  std::unordered_map<WindowHandle, uint64_t> invalidations_;  // Invalidations
  // Windows whose shown pixels are gone (new, exposed, resized, a frame refused) until they get a
  // whole frame.
  std::set<WindowHandle> lostPixels_;

  std::deque<InputFn> input_;
  std::map<TimerKey, Timer> timers_;
  // The running timers by (deadline, set serial): the loop's timer order.
  std::set<std::tuple<int64_t, uint64_t, TimerKey>> queue_;
  std::set<WindowHandle> dirty_;  // windows with a pending paint
  uint64_t timerSerial_ = 0;

  int handlerDepth_ = 0;
  int loopDepth_ = 0;  // handler depth at which the innermost loop runs
  std::vector<WindowHandle> deferredDestroy_;
  std::vector<WindowHandle> deferredCloses_;  // close requests waiting for their window's enable
  std::set<std::string> loggedThrows_;

  WindowHandle focus_ = 0;
  WindowHandle active_ = 0;
  WindowHandle capture_ = 0;
  WindowHandle hover_ = 0;
  CursorShape cursor_ = CursorShape::Arrow;
  uint32_t modifiers_ = 0;
  std::vector<Accelerator> accelerators_;
  WindowHandle acceleratorTarget_ = 0;
  KeyFilter keyFilter_;
  BlockedCloseHandler blockedClose_;
  std::vector<MonitorInfo> monitors_;
  std::u16string clipboard_;
};

// Installs a window system as the current one and as the monitor provider for a scope.
class ScopedWindowSystem {
 public:
  explicit ScopedWindowSystem(WindowSystem& system) {
    WindowSystem::SetCurrent(&system);
    MonitorGeometry::SetInstance(&system);
  }
  ~ScopedWindowSystem() {
    MonitorGeometry::SetInstance(nullptr);
    WindowSystem::SetCurrent(nullptr);
  }
  ScopedWindowSystem(const ScopedWindowSystem&) = delete;
  ScopedWindowSystem& operator=(const ScopedWindowSystem&) = delete;
};

}  // namespace zwin
