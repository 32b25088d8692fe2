/*
 * Stands in for the desktop beneath the base WindowSystem: scripted input becomes closures in
 * pending_, and the Native hooks record or answer what the base asks for. NativePump runs the
 * closures, which call back into the base's Deliver and Note methods. Hit tests, cursor and click
 * counts are worked out when a closure runs, so they see the windows and the clock of that moment.
 * Time passes through clock_ in Advance, NativeWait and ClipboardText. The queue has no lock and
 * belongs to the UI thread; framesMutex_ and wakeMutex_ guard the recorded frames and the wake-up
 * flag.
 */
#include "platform/window/sim/SimWindowSystem.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace zwin {

namespace {

constexpr int32_t kDefaultWidth = 1920;
constexpr int32_t kDefaultHeight = 1080;
// How often the idle wait looks at watched descriptors while it waits for a wake-up.
constexpr int kWatchSliceMs = 10;
// Two presses count as a double click within this time (and kDoubleClickRadiusPx).
constexpr int64_t kDoubleClickNs = 500'000'000;

}  // namespace

// Keeps a reference to the clock, so the clock must outlive this object.
SimWindowSystem::SimWindowSystem(zsys::VirtualClock& clock) : WindowSystem(clock), clock_(clock) {
  const ScreenRect whole{0, 0, kDefaultWidth, kDefaultHeight};
  SetMonitors({MonitorInfo{whole, whole}});
}

// Windows are destroyed here rather than left to the base destructor: by then this class's members
// are gone and virtual calls no longer reach its Native overrides.
SimWindowSystem::~SimWindowSystem() { DestroyAll(); }

// Steps from deadline to deadline so that each timer sees its own time. From 0 with timers at 30
// and 80 ms, Advance(100) pumps at 0, 30, 80 and 100. A timer set by a handler on the way is
// picked up too, because the next deadline is read again after every pump.
bool SimWindowSystem::Advance(int64_t ms) {
  const int64_t target = clock_.NowNs() + ms * 1'000'000;
  for (;;) {
    if (PumpOnce()) return false;
    const int64_t next = NextTimerDeadline();
    if (next > target) break;
    // A deadline already reached needs no clock step; the next turn of the loop pumps it.
    if (next > clock_.NowNs()) clock_.AdvanceNs(next - clock_.NowNs());
  }
  // A handler may have moved the clock past the target itself, as ClipboardText does while it
  // waits, and the clock must not be asked to go back.
  if (target > clock_.NowNs()) clock_.AdvanceNs(target - clock_.NowNs());
  return !PumpOnce();
}

void SimWindowSystem::Queue(std::function<void()> fn) { pending_.push_back(std::move(fn)); }

// ZOrder runs from the bottom up, so the search goes backwards and the first hit is the topmost
// window. Gives 0 when nothing is hit.
WindowHandle SimWindowSystem::WindowAt(Point screen) const {
  const std::vector<WindowHandle>& order = ZOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const WindowRecord* r = Record(*it);
    if (!r || !r->visible || r->minimized || r->kind == WindowKind::Tip) continue;
    // Right and bottom edges are exclusive: a window from 0 to 100 holds x = 99 but not x = 100,
    // so windows side by side do not both claim a pixel.
    if (screen.x >= r->rect.left && screen.x < r->rect.right && screen.y >= r->rect.top &&
        screen.y < r->rect.bottom) {
      return *it;
    }
  }
  return 0;
}

void SimWindowSystem::InjectMove(Point screen, uint32_t modifiers) {
  Queue([this, screen, modifiers] {
    cursor_ = screen;
    MouseEvent e;
    e.kind = MouseKind::Move;
    e.modifiers = modifiers;
    const WindowHandle under = WindowAt(screen);
    // Over no window, the move goes out with handle 0 and a Leave follows it, both in the same
    // round.
    if (under == 0) {
      DeliverMouse(0, screen, e);
      MouseEvent leave;
      leave.kind = MouseKind::Leave;
      DeliverMouse(0, screen, leave);
    } else {
      DeliverMouse(under, screen, e);
    }
  });
}

// Unlike InjectMove this leaves cursor_ alone, so CursorPos and the reported point disagree while
// the event is handled.
void SimWindowSystem::InjectStaleMove(Point reported) {
  Queue([this, reported] {
    MouseEvent e;
    e.kind = MouseKind::Move;
    DeliverMouse(WindowAt(reported), reported, e);
  });
}

void SimWindowSystem::InjectButton(Point screen, MouseButton button, bool down,
                                   uint32_t modifiers) {
  Queue([this, screen, button, down, modifiers] {
    cursor_ = screen;
    MouseEvent e;
    e.kind = down ? MouseKind::Down : MouseKind::Up;
    e.button = button;
    e.modifiers = modifiers;
    if (down) {
      // The time is read at delivery, not at injection: two clicks injected before one pump have
      // the same time and make a double click.
      const int64_t now = clock_.NowNs();
      const bool near = std::abs(screen.x - lastPress_.x) <= kDoubleClickRadiusPx &&
                        std::abs(screen.y - lastPress_.y) <= kDoubleClickRadiusPx;
      // The count goes back to 1 after a double click, since a 2 needs clicks_ to be 1. Three
      // presses of one button at one spot at 0, 200 and 400 ms count 1, 2, 1. A change of button
      // or a press too far away also starts again at 1.
      clicks_ =
          (button == lastButton_ && near && now - lastPressNs_ <= kDoubleClickNs && clicks_ == 1)
              ? 2
              : 1;
      // Every press becomes the one the next is measured against, whatever its count was.
      lastButton_ = button;
      lastPress_ = screen;
      lastPressNs_ = now;
      e.clicks = clicks_;
    }
    DeliverMouse(WindowAt(screen), screen, e);
  });
}

// Press and release are separate closures, so the release looks up its window anew and sees
// whatever the press handler moved, hid or closed.
void SimWindowSystem::InjectClick(Point screen, MouseButton button, uint32_t modifiers) {
  InjectButton(screen, button, true, modifiers);
  InjectButton(screen, button, false, modifiers);
}

void SimWindowSystem::InjectWheel(Point screen, int32_t notches, uint32_t modifiers) {
  Queue([this, screen, notches, modifiers] {
    cursor_ = screen;
    MouseEvent e;
    e.kind = MouseKind::Wheel;
    e.modifiers = modifiers;
    e.wheelDelta = notches * kWheelDelta;
    DeliverMouse(WindowAt(screen), screen, e);
  });
}

void SimWindowSystem::InjectLeave() {
  Queue([this] {
    MouseEvent leave;
    leave.kind = MouseKind::Leave;
    // Reads cursor_ at delivery, so a move queued earlier in the same round sets the point
    // reported here.
    DeliverMouse(0, cursor_, leave);
  });
}

void SimWindowSystem::InjectKey(uint32_t virtualKey, bool down, uint32_t modifiers) {
  Queue([this, virtualKey, down, modifiers] {
    KeyEvent e;
    e.down = down;
    e.virtualKey = virtualKey;
    e.modifiers = modifiers;
    DeliverKey(e);
  });
}

void SimWindowSystem::InjectComposition(std::u16string text, int32_t cursor) {
  Queue([this, text = std::move(text), cursor] {
    TextInputEvent e;
    e.text = text;
    e.composing = true;
    e.cursor = cursor;
    DeliverText(e);
  });
}

void SimWindowSystem::InjectCommit(std::u16string text) {
  Queue([this, text = std::move(text)] {
    TextInputEvent e;
    e.text = text;
    // The caret goes to the end of the text, counted in UTF-16 units: a character made of a
    // surrogate pair counts as two.
    e.cursor = static_cast<int32_t>(text.size());
    DeliverText(e);
  });
}

void SimWindowSystem::InjectDrop(Point screen, std::vector<std::u16string> paths) {
  Queue([this, screen, paths = std::move(paths)] {
    const WindowHandle window = WindowAt(screen);
    const WindowRecord* r = Record(window);
    // A drop on no window is discarded.
    if (!r) return;
    DropEvent e;
    e.paths = paths;
    // Client coordinates count from the window's top left corner: a drop at (150, 120) on a window
    // at (100, 50) arrives as (50, 70).
    e.client = {screen.x - r->rect.left, screen.y - r->rect.top};
    DeliverDrop(window, e);
  });
}

void SimWindowSystem::InjectExpose(WindowHandle window) {
  Queue([this, window] { NoteExpose(window); });
}

void SimWindowSystem::InjectCloseRequest(WindowHandle window) {
  Queue([this, window] { DeliverCloseRequest(window); });
}

void SimWindowSystem::InjectMinimize(WindowHandle window, bool minimized) {
  Queue([this, window, minimized] { NoteMinimized(window, minimized); });
}

void SimWindowSystem::InjectActivate(WindowHandle window) {
  Queue([this, window] { NoteActivated(window); });
}

// Returns a copy taken under the lock, so the caller may keep it across later presents and
// ClearFrames.
std::vector<SimWindowSystem::Frame> SimWindowSystem::Frames() const {
  std::lock_guard<std::mutex> lock(framesMutex_);
  return frames_;
}

int64_t SimWindowSystem::Frame::PresentedPixels() const {
  if (damage.empty()) return int64_t{width} * height;
  int64_t pixels = 0;
  // Widened to 64 bits before the product, so a large area cannot overflow 32 bits.
  for (const ScreenRect& r : damage) pixels += int64_t{r.right - r.left} * (r.bottom - r.top);
  return pixels;
}

size_t SimWindowSystem::FrameCount() const {
  std::lock_guard<std::mutex> lock(framesMutex_);
  return frames_.size();
}

size_t SimWindowSystem::FramesOf(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(framesMutex_);
  size_t n = 0;
  for (const Frame& f : frames_) n += f.window == window ? 1 : 0;
  return n;
}

// Moves up to four pixel buffers into spareFrames_, counting those already there, and frees the
// rest with their frames. The cap bounds the memory kept between runs.
void SimWindowSystem::ClearFrames() {
  constexpr size_t kSpareFrames = 4;
  std::lock_guard<std::mutex> lock(framesMutex_);
  for (Frame& f : frames_) {
    if (spareFrames_.size() >= kSpareFrames) break;
    spareFrames_.push_back(std::move(f.bgra));
  }
  frames_.clear();
}

bool SimWindowSystem::NativeCreate(const WindowRecord&) {
  if (!failNextCreate_) return true;
  // The failure is used up by one creation; the next succeeds again.
  failNextCreate_ = false;
  return false;
}

// Leaving onScreen_ also silences a map notice still in the queue, as QueueMapNotice looks the
// window up there when it runs.
void SimWindowSystem::NativeDestroy(WindowHandle window) {
  std::erase(onScreen_, window);
  std::erase(heldMaps_, window);
}

void SimWindowSystem::NativeSetRect(WindowHandle window, const ScreenRect& rect) {
  rectChanges_.emplace_back(window, rect);
  KeepOnScreen(window, rect);
}

void SimWindowSystem::NativeSetRects(
    const std::vector<std::pair<WindowHandle, ScreenRect>>& changes) {
  // Logs the size of the batch, while its changes also join rectChanges_ one by one like single
  // moves.
  batches_.push_back(changes.size());
  for (const auto& change : changes) {
    rectChanges_.push_back(change);
    KeepOnScreen(change.first, change.second);
  }
}

void SimWindowSystem::KeepOnScreen(WindowHandle window, const ScreenRect& rect) {
  const WindowRecord* r = Record(window);
  const std::vector<MonitorInfo>& monitors = Monitors();
  // Only owned windows are held on the screen; top-level ones may go where they like.
  if (!keepOwnedOnScreen_ || !r || r->owner == 0 || monitors.empty()) return;
  const Point centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
  ScreenRect screen = monitors.front().rect;
  for (const MonitorInfo& m : monitors) {
    if (centre.x >= m.rect.left && centre.x < m.rect.right && centre.y >= m.rect.top &&
        centre.y < m.rect.bottom) {
      screen = m.rect;
      break;
    }
  }
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  // The inner min pulls the window back from the right edge and the outer max has the last word at
  // the left. On a monitor from 0 to 1920, a 200 wide window at 1800 goes to 1720; one 2000 wide
  // goes to 0, so an oversized window keeps its top left corner visible.
  const int32_t left = std::max(screen.left, std::min(rect.left, screen.right - width));
  const int32_t top = std::max(screen.top, std::min(rect.top, screen.bottom - height));
  if (left == rect.left && top == rect.top) return;
  // Answered through the queue, not from inside the base's own call to move the window. The window
  // may be destroyed before the closure runs, hence the check.
  Queue([this, window, left, top, width, height] {
    if (IsWindow(window)) NoteRect(window, {left, top, left + width, top + height}, true);
  });
}

void SimWindowSystem::NativeShow(WindowHandle window, ShowCommand command) {
  shows_.emplace_back(window, command);
  const auto at = std::find(onScreen_.begin(), onScreen_.end(), window);
  if (command == ShowCommand::Hide || command == ShowCommand::Minimize) {
    if (at != onScreen_.end()) onScreen_.erase(at);
    return;
  }
  // Showing a window that is already mapped is logged but brings no further map notice.
  if (at != onScreen_.end()) return;
  onScreen_.push_back(window);
  if (holdMaps_) {
    heldMaps_.push_back(window);
    return;
  }
  QueueMapNotice(window);
}

void SimWindowSystem::QueueMapNotice(WindowHandle window) {
  // A window hidden again before the notice came hears of no map.
  Queue([this, window] {
    if (std::find(onScreen_.begin(), onScreen_.end(), window) != onScreen_.end())
      NoteMapped(window);
  });
}

void SimWindowSystem::HoldMapNotices(bool hold) {
  holdMaps_ = hold;
  if (hold) return;
  // Released notices go through the queue, so a window hidden while they were held is still
  // filtered out.
  for (const WindowHandle window : heldMaps_) QueueMapNotice(window);
  heldMaps_.clear();
}

void SimWindowSystem::RecordFrames(bool record) {
  std::lock_guard<std::mutex> lock(framesMutex_);
  recordFrames_ = record;
}

// Copies the frame, since its pixels belong to the caller. The lock is taken in short steps and
// not held during the copy, so readers of the records do not wait for it.
void SimWindowSystem::NativePresent(WindowHandle window, const zgpu::RenderFrameView& frame) {
  {
    std::lock_guard<std::mutex> lock(framesMutex_);
    if (!recordFrames_) return;
  }
  Frame f;
  f.window = window;
  f.immediate = frame.immediate;
  f.width = frame.width;
  f.height = frame.height;
  for (int32_t i = 0; i < frame.damageCount; ++i) {
    const zgpu::FrameRect& d = frame.damage[i];
    f.damage.push_back({d.left, d.top, d.right, d.bottom});
  }
  {
    std::lock_guard<std::mutex> lock(framesMutex_);
    if (!spareFrames_.empty()) {
      f.bgra = std::move(spareFrames_.back());
      spareFrames_.pop_back();
    }
  }
  // A spare buffer with enough capacity is reused without allocating. Its old contents do not
  // matter, because the loop below overwrites every row.
  f.bgra.resize(static_cast<size_t>(frame.width) * frame.height * 4);
  for (int32_t y = 0; y < frame.height; ++y) {
    // Rows are copied one at a time because the source stride may be larger than width * 4, while
    // the record is packed tightly.
    std::memcpy(f.bgra.data() + static_cast<size_t>(y) * frame.width * 4,
                frame.pixels + static_cast<size_t>(y) * frame.stride,
                static_cast<size_t>(frame.width) * 4);
  }
  std::lock_guard<std::mutex> lock(framesMutex_);
  frames_.push_back(std::move(f));
}

void SimWindowSystem::NativePump() {
  if (pending_.empty()) return;
  std::deque<std::function<void()>> batch;
  // The batch is taken out first: closures may queue more, which would invalidate the iteration,
  // and what they queue waits for the next round instead of prolonging this one.
  batch.swap(pending_);
  for (auto& fn : batch) fn();
}

// Queued work ends the wait before any time passes. A negative timeout means no timer is pending,
// so the thread really blocks until NativeWake or a watched descriptor ends the wait, and the
// virtual clock stands still.
void SimWindowSystem::NativeWait(int64_t timeoutNs) {
  if (!pending_.empty()) return;
  if (timeoutNs >= 0) {
    // Nothing to do until the next timer: time passes at once.
    clock_.AdvanceNs(timeoutNs);
    return;
  }
  const std::vector<int> watched = WatchedFds();
  std::unique_lock<std::mutex> lock(wakeMutex_);
  if (watched.empty()) {
    // The flag, not the notification, carries the wake-up, so a NativeWake that came before this
    // wait is not lost.
    wakeCv_.wait(lock, [this] { return woken_; });
    woken_ = false;
    return;
  }
  // Watched descriptors: wake on the first of them or a wake-up, checking in short slices.
  std::vector<pollfd> fds;
  for (int fd : watched) fds.push_back({fd, POLLIN, 0});
  while (!woken_) {
    // The mutex is released during poll so that NativeWake can set woken_. Poll does not hear the
    // condition variable, so a wake-up may be noticed up to one slice late.
    lock.unlock();
    const int ready = poll(fds.data(), fds.size(), kWatchSliceMs);
    lock.lock();
    if (ready > 0) break;
  }
  woken_ = false;
}

void SimWindowSystem::NativeWake() {
  {
    std::lock_guard<std::mutex> lock(wakeMutex_);
    woken_ = true;
  }
  wakeCv_.notify_one();
}

void SimWindowSystem::ScriptClipboard(std::u16string text, int64_t answerMs) {
  foreignClipboard_ = true;
  foreignText_ = std::move(text);
  foreignAnswerMs_ = answerMs;
}

void SimWindowSystem::SetClipboardText(std::u16string text) {
  foreignClipboard_ = false;
  WindowSystem::SetClipboardText(std::move(text));
}

std::u16string SimWindowSystem::ClipboardText() const {
  if (!foreignClipboard_) return WindowSystem::ClipboardText();
  const bool answers = foreignAnswerMs_ >= 0 && foreignAnswerMs_ <= kClipboardWaitMs;
  // The clock moves by the time the request took, or by the full kClipboardWaitMs when no answer
  // comes in time. An answer after exactly kClipboardWaitMs still counts.
  clock_.AdvanceMs(answers ? foreignAnswerMs_ : kClipboardWaitMs);
  return answers ? foreignText_ : std::u16string();
}

}  // namespace zwin
