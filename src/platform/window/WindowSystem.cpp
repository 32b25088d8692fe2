#include "platform/window/WindowSystem.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/sys/System.h"

namespace zwin {

namespace {

constexpr int64_t kNsPerMs = 1'000'000;
// A round whose paints and timers have run this long since it read the native side reads it
// again before the next window's: several windows' first frames (tens of milliseconds each on a
// software renderer) in one round would leave the windows unanswered for their sum.
constexpr int64_t kRoundPumpAfterNs = 25 * kNsPerMs;
// Damage rectangles of a frame held without allocating (the renderer sends at most 8).
constexpr int32_t kStackDamageRects = 16;

WindowSystem* gCurrent = nullptr;

int64_t Area(const ScreenRect& a, const ScreenRect& b) {
  const int64_t w = std::min<int64_t>(a.right, b.right) - std::max<int64_t>(a.left, b.left);
  const int64_t h = std::min<int64_t>(a.bottom, b.bottom) - std::max<int64_t>(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance from a point to a rectangle (0 inside).
int64_t Distance2(int64_t x, int64_t y, const ScreenRect& r) {
  const int64_t dx = x < r.left ? r.left - x : (x >= r.right ? x - r.right + 1 : 0);
  const int64_t dy = y < r.top ? r.top - y : (y >= r.bottom ? y - r.bottom + 1 : 0);
  return dx * dx + dy * dy;
}

bool SameRect(const ScreenRect& a, const ScreenRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The thread running each system's loop (the last to start running its rounds), and on each
// thread the system whose rounds it ran last and whether it is in that loop's native wait.
std::mutex gLoopMutex;
std::unordered_map<const WindowSystem*, std::thread::id> gLoopThreads;
thread_local const WindowSystem* tLoopOf = nullptr;
thread_local bool tInLoopWait = false;

void NoteLoopThread(const WindowSystem* system) {
  if (tLoopOf == system) return;
  tLoopOf = system;
  std::lock_guard<std::mutex> lock(gLoopMutex);
  gLoopThreads[system] = std::this_thread::get_id();
}

// The loop looks for posted work before it waits: its own thread, outside the wait, need not wake
// it (that would cost the loop a second wake-up for each timer that paints). Any other thread
// must.
bool NeedsWake(const WindowSystem* system) {
  if (tLoopOf != system || tInLoopWait) return true;
  std::lock_guard<std::mutex> lock(gLoopMutex);
  const auto it = gLoopThreads.find(system);
  return it == gLoopThreads.end() || it->second != std::this_thread::get_id();
}

// Marks the loop's native wait on this thread.
struct LoopWait {
  LoopWait() { tInLoopWait = true; }
  ~LoopWait() { tInLoopWait = false; }
  LoopWait(const LoopWait&) = delete;
  LoopWait& operator=(const LoopWait&) = delete;
};

}  // namespace

// ---- Window

bool Window::Alive() const {
  std::lock_guard<std::mutex> lock(link_->mutex);
  return link_->system && link_->system->IsWindow(handle_);
}

void Window::Invalidate() {
  std::lock_guard<std::mutex> lock(link_->mutex);
  if (link_->system) link_->system->Invalidate(handle_);
}

bool Window::ClientSize(int32_t* width, int32_t* height) const {
  std::lock_guard<std::mutex> lock(link_->mutex);
  return link_->system && link_->system->GetClientSize(handle_, width, height);
}

void Window::TakeFrame(const zgpu::RenderFrameView& frame) {
  std::lock_guard<std::mutex> lock(link_->mutex);
  if (link_->system) link_->system->PresentFrame(handle_, frame);
}

zgpu::FrameBufferView Window::FrameBuffer(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(link_->mutex);
  return link_->system ? link_->system->FrameBuffer(handle_, width, height)
                       : zgpu::FrameBufferView{};
}

bool Window::NeedsWholeFrame() const {
  std::lock_guard<std::mutex> lock(link_->mutex);
  return !link_->system || link_->system->NeedsWholeFrame(handle_);
}

void Window::Post(uint32_t message, uint64_t wParam, int64_t lParam) {
  std::lock_guard<std::mutex> lock(link_->mutex);
  if (link_->system) link_->system->Post(handle_, message, wParam, lParam);
}

// ---- WindowSystem

WindowSystem::WindowSystem(zsys::Clock& clock)
    : clock_(clock), link_(std::make_shared<detail::SystemLink>()) {
  link_->system = this;
}

WindowSystem::~WindowSystem() {
  // A later system at this address has no loop thread until it runs a round.
  if (tLoopOf == this) tLoopOf = nullptr;
  {
    std::lock_guard<std::mutex> lock(gLoopMutex);
    gLoopThreads.erase(this);
  }
  std::lock_guard<std::mutex> lock(link_->mutex);
  link_->system = nullptr;
}

WindowSystem* WindowSystem::Current() { return gCurrent; }

void WindowSystem::SetCurrent(WindowSystem* system) { gCurrent = system; }

void WindowSystem::Log(const std::string& text) { zsys::DebugOutput("window: " + text + "\n"); }

void WindowSystem::LogThrow(const std::string& className, const std::string& what) {
  if (loggedThrows_.insert(className + "\n" + what).second) {
    Log("handler of class \"" + className + "\" threw" + (what.empty() ? "" : ": " + what));
  }
}

template <typename Fn>
void WindowSystem::Call(WindowHandle window, Fn&& fn) {
  const WindowRecord* r = Record(window);
  if (!r || r->destroying) return;
  std::shared_ptr<WindowHandler> handler = r->handler;
  ++handlerDepth_;
  try {
    fn(*handler);
  } catch (const std::exception& e) {
    const WindowRecord* again = Record(window);
    LogThrow(again ? again->className : "?", e.what());
  } catch (...) {
    const WindowRecord* again = Record(window);
    LogThrow(again ? again->className : "?", "");
  }
  --handlerDepth_;
  if (handlerDepth_ == loopDepth_) FlushDeferred();
}

bool WindowSystem::RegisterClass(const WindowClass& windowClass) {
  if (windowClass.name.empty()) return false;
  classes_.emplace(windowClass.name, windowClass);
  return true;
}

WindowHandle WindowSystem::Create(const WindowParams& params,
                                  std::shared_ptr<WindowHandler> handler) {
  const auto cls = classes_.find(params.className);
  if (cls == classes_.end()) {
    Log("create refused: unknown class \"" + params.className + "\"");
    return 0;
  }
  const ScreenRect& r = params.rect;
  if (r.right < r.left || r.bottom < r.top) {
    Log("create refused: negative rectangle");
    return 0;
  }
  if (!handler) handler = std::make_shared<WindowHandler>();
  WindowRecord record;
  record.handle = nextHandle_++;
  record.className = params.className;
  record.doubleClicks = cls->second.doubleClicks;
  record.kind = params.kind;
  record.rect = params.rect;
  record.placed = params.rect;
  record.owner = IsWindow(params.owner) ? params.owner : 0;
  record.title = params.title;
  record.opaqueColor = params.opaqueColor;
  record.mapWithFirstFrame = params.mapWithFirstFrame;
  record.handler = std::move(handler);
  record.object = std::make_shared<Window>(link_, record.handle);
  if (!NativeCreate(record)) {
    Log("create failed in the window system");
    return 0;
  }
  const WindowHandle handle = record.handle;
  UpdateMonitor(record, false);
  windows_.emplace(handle, std::move(record));
  order_.push_back(handle);
  stacking_.push_back(handle);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.insert(handle);
    rects_[handle] = params.rect;
    lostPixels_.insert(handle);
  }
  Call(handle, [handle](WindowHandler& h) { h.OnCreate(handle); });
  return handle;
}

bool WindowSystem::IsWindow(WindowHandle window) const {
  if (window == 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return live_.count(window) != 0;
}

bool WindowSystem::Alive(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r && !r->destroying;
}

std::shared_ptr<Window> WindowSystem::Find(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r ? r->object : nullptr;
}

const WindowSystem::WindowRecord* WindowSystem::Record(WindowHandle window) const {
  const auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

WindowSystem::WindowRecord* WindowSystem::Record(WindowHandle window) {
  const auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

size_t WindowSystem::WindowCount() const { return windows_.size(); }

bool WindowSystem::Destroy(WindowHandle window) {
  WindowRecord* r = Record(window);
  if (!r) return false;
  if (r->destroying) return true;
  if (handlerDepth_ > loopDepth_) {
    r->destroying = true;
    deferredDestroy_.push_back(window);
    return true;
  }
  DestroyNow(window);
  return true;
}

bool WindowSystem::ReleaseHandler(WindowHandle window) {
  WindowRecord* r = Record(window);
  if (!r) return false;
  r->handler = std::make_shared<WindowHandler>();
  return true;
}

bool WindowSystem::RequestClose(WindowHandle window) {
  if (!Alive(window)) return false;
  bool allow = false;
  Call(window, [&](WindowHandler& h) { allow = h.OnCloseRequest(window); });
  if (allow) Destroy(window);
  return allow;
}

void WindowSystem::DestroyNow(WindowHandle window) {
  WindowRecord* r = Record(window);
  if (!r) return;
  r->destroying = true;
  // Owned windows go first, as their owner's destroy takes them along.
  std::vector<WindowHandle> owned;
  for (const auto& [h, rec] : windows_) {
    if (rec.owner == window) owned.push_back(h);
  }
  for (WindowHandle h : owned) DestroyNow(h);
  std::shared_ptr<WindowHandler> handler = Record(window)->handler;
  ++handlerDepth_;
  try {
    handler->OnDestroy(window);
  } catch (const std::exception& e) {
    Log("handler threw in destroy: " + std::string(e.what()));
  } catch (...) {
    Log("handler threw in destroy");
  }
  --handlerDepth_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    live_.erase(window);
    rects_.erase(window);
    lostPixels_.erase(window);
    invalidated_.erase(window);
    invalidations_.erase(window);
  }
  for (auto it = timers_.lower_bound(TimerKey{window, 0});
       it != timers_.end() && it->first.window == window;) {
    queue_.erase({it->second.deadlineNs, it->second.serial, it->first});
    it = timers_.erase(it);
  }
  dirty_.erase(window);
  if (capture_ == window) {
    capture_ = 0;
    NativeSetCapture(0);
  }
  if (focus_ == window) focus_ = 0;
  if (active_ == window) active_ = 0;
  if (hover_ == window) hover_ = 0;
  if (acceleratorTarget_ == window) acceleratorTarget_ = 0;
  const WindowRecord* self = Record(window);
  const bool wasShown = self && self->visible && !self->minimized;
  NativeDestroy(window);
  // A shown window may have held the server's keyboard: it goes back to our focus.
  if (wasShown && focus_ != 0) {
    const WindowRecord* f = Record(focus_);
    if (f && !f->destroying && f->enabled && f->visible && !f->minimized &&
        f->kind != WindowKind::Popup && f->kind != WindowKind::Tip) {
      NativeSetFocus(focus_);
    }
  }
  order_.erase(std::remove(order_.begin(), order_.end(), window), order_.end());
  stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), window), stacking_.end());
  windows_.erase(window);
}

void WindowSystem::DestroyAll() {
  while (!order_.empty()) DestroyNow(order_.front());
}

void WindowSystem::FlushDeferred() {
  while (!deferredDestroy_.empty()) {
    const WindowHandle window = deferredDestroy_.front();
    deferredDestroy_.erase(deferredDestroy_.begin());
    DestroyNow(window);
  }
}

// ---- messages

bool WindowSystem::Post(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam) {
  if (message == 0) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.count(window) == 0) return false;
    posted_.push_back({window, message, wParam, lParam});
  }
  if (NeedsWake(this)) NativeWake();
  return true;
}

bool WindowSystem::Send(WindowHandle window, uint32_t message, uint64_t wParam, int64_t lParam,
                        int64_t* result) {
  if (!Alive(window)) return false;
  int64_t value = 0;
  Call(window, [&](WindowHandler& h) { value = h.OnMessage(window, message, wParam, lParam); });
  if (result) *result = value;
  return true;
}

void WindowSystem::Quit(int code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back({0, 0, 0, code});
  }
  if (NeedsWake(this)) NativeWake();
}

// ---- timers

bool WindowSystem::SetTimer(WindowHandle window, uint64_t id, uint32_t periodMs, TimerPhase phase) {
  if (!Alive(window)) {
    Log("timer refused for a dead window");
    return false;
  }
  const TimerKey key{window, id};
  Timer& t = timers_[key];
  if (t.serial != 0) queue_.erase({t.deadlineNs, t.serial, key});
  t.periodNs = static_cast<int64_t>(std::max<uint32_t>(periodMs, 1)) * kNsPerMs;
  const int64_t now = clock_.NowNs();
  t.deadlineNs = now + t.periodNs;
  if (phase == TimerPhase::Shared) {
    for (const auto& [otherKey, other] : timers_) {
      if (other.periodNs != t.periodNs || (otherKey.window == window && otherKey.id == id))
        continue;
      int64_t due = other.deadlineNs;
      while (due < now + t.periodNs / 2) due += t.periodNs;
      t.deadlineNs = due;
      break;
    }
  }
  t.serial = ++timerSerial_;
  queue_.insert({t.deadlineNs, t.serial, key});
  return true;
}

bool WindowSystem::KillTimer(WindowHandle window, uint64_t id) {
  const auto it = timers_.find(TimerKey{window, id});
  if (it == timers_.end()) return false;
  queue_.erase({it->second.deadlineNs, it->second.serial, it->first});
  timers_.erase(it);
  return true;
}

bool WindowSystem::HasTimer(WindowHandle window, uint64_t id) const {
  return timers_.count(TimerKey{window, id}) != 0;
}

std::vector<WindowSystem::TimerInfo> WindowSystem::RunningTimers() const {
  std::vector<TimerInfo> out;
  out.reserve(timers_.size());
  for (const auto& [key, t] : timers_) {
    out.push_back({key.window, key.id, static_cast<uint32_t>(t.periodNs / kNsPerMs)});
  }
  return out;
}

int64_t WindowSystem::NextTimerDeadline() const {
  return queue_.empty() ? std::numeric_limits<int64_t>::max() : std::get<0>(*queue_.begin());
}

void WindowSystem::RunTimers() {
  // Each timer due now fires once, in deadline order (set order on ties); a re-armed timer's
  // next deadline lies after now, so the walk ends.
  const int64_t now = clock_.NowNs();
  while (!queue_.empty() && std::get<0>(*queue_.begin()) <= now) {
    PumpIfRoundRanLong();
    if (queue_.empty() || std::get<0>(*queue_.begin()) > now) break;
    // The queue's node is reused for the next deadline: no allocation per tick.
    auto node = queue_.extract(queue_.begin());
    const auto [deadline, serial, key] = node.value();
    Timer& t = timers_.find(key)->second;
    // A late timer fires once and keeps its rhythm from now.
    t.deadlineNs = deadline + t.periodNs;
    if (t.deadlineNs <= now) t.deadlineNs = now + t.periodNs;
    node.value() = {t.deadlineNs, t.serial, key};
    queue_.insert(std::move(node));
    const WindowHandle window = key.window;
    const uint64_t id = key.id;
    Call(window, [window, id](WindowHandler& h) { h.OnTimer(window, id); });
  }
}

// ---- painting

bool WindowSystem::Invalidate(WindowHandle window) { return AskPaint(window, true); }

bool WindowSystem::RequestFrame(WindowHandle window) { return AskPaint(window, false); }

bool WindowSystem::AskPaint(WindowHandle window, bool counted) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (live_.count(window) == 0) return false;
    invalidated_.insert(window);
    if (counted) ++invalidations_[window];
  }
  if (NeedsWake(this)) NativeWake();
  return true;
}

uint64_t WindowSystem::Invalidations(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = invalidations_.find(window);
  return it == invalidations_.end() ? 0 : it->second;
}

void WindowSystem::NoteExpose(WindowHandle window) {
  WindowRecord* r = Record(window);
  if (!r) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lostPixels_.insert(window);
    ++invalidations_[window];
  }
  if (!r->invalid) r->exposed = true;
  r->invalid = true;
  dirty_.insert(window);
}

bool WindowSystem::RedrawNow(WindowHandle window) {
  const WindowRecord* r = Record(window);
  if (!r || r->destroying || !r->visible || r->minimized) return false;
  Paint(window, PaintCause::RedrawNow);
  return true;
}

void WindowSystem::Paint(WindowHandle window, PaintCause cause) {
  WindowRecord* r = Record(window);
  if (!r) return;
  r->invalid = false;
  r->exposed = false;
  dirty_.erase(window);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    invalidated_.erase(window);
  }
  Call(window, [window, cause](WindowHandler& h) { h.OnPaint(window, cause); });
}

void WindowSystem::RunPaints() {
  std::set<WindowHandle> asked;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!invalidated_.empty()) asked.swap(invalidated_);
  }
  for (WindowHandle h : asked) {
    if (WindowRecord* r = Record(h)) {
      if (!r->invalid) r->exposed = false;
      r->invalid = true;
      dirty_.insert(h);
    }
  }
  if (dirty_.empty()) return;
  // Handles grow with creation, so the set's order is the creation order.
  const std::vector<WindowHandle> dirty(dirty_.begin(), dirty_.end());
  for (WindowHandle h : dirty) {
    PumpIfRoundRanLong();
    const WindowRecord* r = Record(h);
    if (!r || !r->invalid || r->destroying || !r->visible || r->minimized) continue;
    Paint(h, r->exposed ? PaintCause::Exposed : PaintCause::Invalidated);
  }
}

void WindowSystem::PumpIfRoundRanLong() {
  if (clock_.NowNs() - pumpedNs_ < kRoundPumpAfterNs) return;
  NativePump();
  pumpedNs_ = clock_.NowNs();
  pumpedInRound_ = true;
}

void WindowSystem::PresentFrame(WindowHandle window, const zgpu::RenderFrameView& frame) {
  ScreenRect rect;
  bool whole = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = rects_.find(window);
    if (it == rects_.end()) {
      Log("frame refused: the window is gone");
      return;
    }
    rect = it->second;
    whole = lostPixels_.count(window) != 0;
  }
  if (!frame.pixels || frame.width != rect.right - rect.left ||
      frame.height != rect.bottom - rect.top || frame.stride < frame.width * 4) {
    Log("frame refused: " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
        " for a client of " + std::to_string(rect.right - rect.left) + "x" +
        std::to_string(rect.bottom - rect.top));
    std::lock_guard<std::mutex> lock(mutex_);
    lostPixels_.insert(window);
    return;
  }
  // The frame's pixels are whole even when only parts changed: a window that lost what it showed
  // gets all of them; damage rectangles are kept inside the frame.
  // A frame's few rectangles stay on the stack: a frame allocates nothing here. (Not a thread's
  // own vector: the first one made on a thread waits for the dynamic loader's lock, which a GPU
  // driver's load holds for hundreds of milliseconds.)
  std::array<zgpu::FrameRect, kStackDamageRects> near{};
  std::vector<zgpu::FrameRect> many;
  zgpu::FrameRect* inside = near.data();
  int32_t count = 0;
  zgpu::RenderFrameView shown = frame;
  if (whole || frame.damageCount <= 0 || !frame.damage) {
    shown.damage = nullptr;
    shown.damageCount = 0;
  } else {
    if (frame.damageCount > kStackDamageRects) {
      many.resize(static_cast<size_t>(frame.damageCount));
      inside = many.data();
    }
    for (int32_t i = 0; i < frame.damageCount; ++i) {
      const zgpu::FrameRect& d = frame.damage[i];
      const zgpu::FrameRect r{std::max(d.left, 0), std::max(d.top, 0),
                              std::min(d.right, frame.width), std::min(d.bottom, frame.height)};
      if (r.left < r.right && r.top < r.bottom) inside[count++] = r;
    }
    if (count == 0) return;
    shown.damage = inside;
    shown.damageCount = count;
  }
  NativePresent(window, shown);
  if (shown.damageCount == 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    lostPixels_.erase(window);
  }
}

zgpu::FrameBufferView WindowSystem::FrameBuffer(WindowHandle window, int32_t width,
                                                int32_t height) {
  bool lost = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = rects_.find(window);
    // A frame of another size would be refused: it goes through the caller's memory.
    if (it == rects_.end() || width != it->second.right - it->second.left ||
        height != it->second.bottom - it->second.top) {
      return {};
    }
    lost = lostPixels_.count(window) != 0;
  }
  zgpu::FrameBufferView view = NativeFrameBuffer(window, width, height);
  // A refused frame may have been written into the image: after one, it is written whole.
  if (lost) view.holdsLastFrame = false;
  return view;
}

bool WindowSystem::NeedsWholeFrame(WindowHandle window) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lostPixels_.count(window) != 0 || live_.count(window) == 0;
}

// ---- state

bool WindowSystem::Show(WindowHandle window, ShowCommand command) {
  WindowRecord* r = Record(window);
  if (!r || r->destroying) return false;
  const bool wasShown = r->visible && !r->minimized;
  const bool wasMinimized = r->minimized;
  switch (command) {
    case ShowCommand::Hide:
      r->visible = false;
      break;
    case ShowCommand::Show:
    case ShowCommand::ShowNoActivate:
    case ShowCommand::Restore:
      r->visible = true;
      r->minimized = false;
      break;
    case ShowCommand::Minimize:
      r->visible = true;
      r->minimized = true;
      break;
  }
  const bool activates = (command == ShowCommand::Show || command == ShowCommand::Restore) &&
                         r->kind != WindowKind::Tip;
  const bool activatable = activates && r->enabled && r->kind != WindowKind::Popup;
  NativeShow(window, command);
  if (activates) MoveToTop(window);
  // A window that comes up or to the top goes over the others, never over a modal box (a menu
  // or a tip shows above it).
  const bool mapped = !wasShown && r->visible && !r->minimized;
  if ((activates || mapped) && r->kind != WindowKind::Tip && r->kind != WindowKind::Popup)
    LiftModalBoxes(mapped);
  if (activates && r->enabled) focus_ = window;
  if (command == ShowCommand::Hide) {
    if (focus_ == window) {
      // The keyboard goes on to another shown window (not a menu's: it keeps its own).
      focus_ = r->kind == WindowKind::Popup ? 0 : NextFocus(window);
      if (focus_ != 0) NativeSetFocus(focus_);
    }
    if (active_ == window) active_ = 0;
  }
  if (!wasShown && r->visible && !r->minimized) NoteExpose(window);
  if (r->minimized != wasMinimized) NotifyMinimizedChange(window);
  // Last: the activation's handler may make windows of its own.
  if (activatable && IsWindow(window)) Activate(window);
  return true;
}

WindowHandle WindowSystem::NextFocus(WindowHandle window) const {
  const auto takes = [this, window](WindowHandle w) {
    const WindowRecord* r = Record(w);
    return w != window && r && Shown(*r) && r->enabled && r->kind != WindowKind::Tip &&
           r->kind != WindowKind::Popup;
  };
  // Its owner first, up the chain; else the top one of the others.
  constexpr int kMaxOwnerSteps = 32;
  const WindowRecord* self = Record(window);
  WindowHandle up = self ? self->owner : 0;
  for (int i = 0; up != 0 && i < kMaxOwnerSteps; ++i) {
    if (takes(up)) return up;
    const WindowRecord* u = Record(up);
    up = u ? u->owner : 0;
  }
  for (auto it = stacking_.rbegin(); it != stacking_.rend(); ++it) {
    if (takes(*it)) return *it;
  }
  return 0;
}

bool WindowSystem::Raise(WindowHandle window) {
  const WindowRecord* r = Record(window);
  if (!r || r->destroying) return false;
  MoveToTop(window);
  NativeRaise(window);
  LiftModalBoxes(false);
  return true;
}

void WindowSystem::MoveToTop(WindowHandle window) {
  const auto it = std::find(stacking_.begin(), stacking_.end(), window);
  if (it != stacking_.end()) std::rotate(it, it + 1, stacking_.end());
}

bool WindowSystem::Shown(const WindowRecord& record) {
  return !record.destroying && record.visible && !record.minimized;
}

bool WindowSystem::IsModalBox(const WindowRecord& record) const {
  // A window that another program's modal window blocks (a chooser) stays a box of its owner.
  if (!Shown(record) || (!record.enabled && record.foreignModals == 0) || record.owner == 0 ||
      record.kind == WindowKind::Tip || record.kind == WindowKind::Popup)
    return false;
  const WindowRecord* owner = Record(record.owner);
  return owner && !owner->enabled;
}

bool WindowSystem::HasModalBoxes() const {
  for (const WindowHandle w : stacking_) {
    const WindowRecord* r = Record(w);
    if (r && (IsModalBox(*r) || (r->foreignModals > 0 && Shown(*r)))) return true;
  }
  return false;
}

bool WindowSystem::LiftModalBoxes(bool restack) {
  std::vector<WindowHandle> lift;  // bottom up
  const auto lifted = [&lift](WindowHandle w) {
    return std::find(lift.begin(), lift.end(), w) != lift.end();
  };
  // Windows that are no box themselves (no owner) but wait for another program's modal window:
  // only that window goes up.
  std::vector<WindowHandle> foreignOnly;
  for (const WindowHandle w : stacking_) {
    const WindowRecord* r = Record(w);
    if (!r) continue;
    if (!IsModalBox(*r)) {
      if (r->foreignModals > 0 && Shown(*r)) foreignOnly.push_back(w);
      continue;
    }
    // The owners between the box and the top of its chain, from the top down.
    std::vector<WindowHandle> chain;
    for (const WindowRecord* up = Record(r->owner); up && up->owner != 0; up = Record(up->owner))
      if (Shown(*up)) chain.push_back(up->handle);
    for (auto up = chain.rbegin(); up != chain.rend(); ++up)
      if (!lifted(*up)) lift.push_back(*up);
    if (!lifted(w)) lift.push_back(w);
  }
  if (lift.empty() && (foreignOnly.empty() || !restack)) return false;
  // What the lifted windows show of their own (an open list, a tip) stays above them.
  for (bool grew = true; grew;) {
    grew = false;
    for (const WindowHandle w : stacking_) {
      const WindowRecord* r = Record(w);
      if (!r || !Shown(*r) || r->owner == 0 || lifted(w) || !lifted(r->owner)) continue;
      lift.push_back(w);
      grew = true;
    }
  }
  if (!restack) {
    // The shown windows on top, as many as are lifted: hidden ones take no place on the screen.
    std::vector<WindowHandle> top;
    for (auto it = stacking_.rbegin(); it != stacking_.rend() && top.size() < lift.size(); ++it) {
      const WindowRecord* r = Record(*it);
      if (r && Shown(*r)) top.insert(top.begin(), *it);
    }
    if (top == lift) return false;
  }
  for (const WindowHandle w : lift) {
    MoveToTop(w);
    NativeRaise(w);
    const WindowRecord* r = Record(w);
    if (r && r->foreignModals > 0) NativeRaiseForeign(w);
  }
  for (const WindowHandle w : foreignOnly) NativeRaiseForeign(w);
  return true;
}

bool WindowSystem::NoteStacking(const std::vector<WindowHandle>& bottomUp, bool foreignBelow) {
  // The places the listed windows hold in the record take them in the server's order.
  std::vector<WindowHandle> known;
  for (const WindowHandle w : bottomUp)
    if (Record(w) && std::find(known.begin(), known.end(), w) == known.end()) known.push_back(w);
  size_t next = 0;
  for (WindowHandle& w : stacking_) {
    if (std::find(known.begin(), known.end(), w) != known.end()) w = known[next++];
  }
  return LiftModalBoxes(foreignBelow);
}

void WindowSystem::Activate(WindowHandle window) {
  if (active_ == window) return;
  active_ = window;
  Call(window, [window](WindowHandler& h) { h.OnActivate(window); });
}

void WindowSystem::NoteActivated(WindowHandle window) {
  if (window == 0) {
    active_ = 0;
    return;
  }
  const WindowRecord* r = Record(window);
  if (!r || r->destroying || !r->enabled || r->kind == WindowKind::Tip ||
      r->kind == WindowKind::Popup) {
    return;
  }
  Activate(window);
}

void WindowSystem::NoteMinimized(WindowHandle window, bool minimized) {
  WindowRecord* r = Record(window);
  if (!r || r->destroying || !r->visible || r->minimized == minimized) return;
  r->minimized = minimized;
  if (!minimized) NoteExpose(window);
  NotifyMinimizedChange(window);
}

void WindowSystem::NoteMapped(WindowHandle window) {
  Call(window, [window](WindowHandler& h) { h.OnMapped(window); });
}

void WindowSystem::NotifyMinimizedChange(WindowHandle window) {
  const WindowRecord* r = Record(window);
  if (!r) return;
  const ScreenRect rect = r->rect;
  Call(window, [window, rect](WindowHandler& h) { h.OnRectChanged(window, rect); });
}

bool WindowSystem::IsVisible(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r && r->visible;
}

bool WindowSystem::IsMinimized(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r && r->minimized;
}

bool WindowSystem::SetRect(WindowHandle window, const ScreenRect& rect) {
  if (rect.right < rect.left || rect.bottom < rect.top) {
    Log("rectangle refused: negative size");
    return false;
  }
  if (!Alive(window)) return false;
  // A window already there gets no request: a window manager may take even an unchanged one
  // for a new placement.
  WindowRecord* r = Record(window);
  if (r) r->placed = rect;
  if (r && SameRect(r->rect, rect)) return true;
  NativeSetRect(window, rect);
  NoteRect(window, rect);
  return true;
}

void WindowSystem::NoteRect(WindowHandle window, const ScreenRect& rect, bool adjusted) {
  WindowRecord* r = Record(window);
  if (!r) return;
  // A change of size alone, or the desktop's own answer to a move of ours, leaves the place the
  // program asked for; any other move is where the window is put now.
  const bool moved = rect.left != r->rect.left || rect.top != r->rect.top;
  if (adjusted || !moved) {
    r->placed = {r->placed.left, r->placed.top, r->placed.left + (rect.right - rect.left),
                 r->placed.top + (rect.bottom - rect.top)};
  } else {
    r->placed = rect;
  }
  if (SameRect(r->rect, rect)) return;
  const bool resized = r->rect.right - r->rect.left != rect.right - rect.left ||
                       r->rect.bottom - r->rect.top != rect.bottom - rect.top;
  r->rect = rect;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    rects_[window] = rect;
  }
  if (resized) NoteExpose(window);
  Call(window, [window, rect](WindowHandler& h) { h.OnRectChanged(window, rect); });
  if (WindowRecord* again = Record(window)) UpdateMonitor(*again, true);
}

size_t WindowSystem::SetRects(const std::vector<std::pair<WindowHandle, ScreenRect>>& changes) {
  std::vector<std::pair<WindowHandle, ScreenRect>> valid;
  valid.reserve(changes.size());
  for (const auto& change : changes) {
    const ScreenRect& rect = change.second;
    if (rect.right < rect.left || rect.bottom < rect.top) {
      Log("rectangle refused: negative size");
      continue;
    }
    if (!Alive(change.first)) continue;
    WindowRecord* r = Record(change.first);
    if (r) r->placed = rect;
    if (r && SameRect(r->rect, rect)) continue;  // already there: no request (see SetRect)
    valid.push_back(change);
  }
  if (valid.empty()) return 0;
  NativeSetRects(valid);
  for (const auto& [window, rect] : valid) NoteRect(window, rect);
  return valid.size();
}

bool WindowSystem::GetRect(WindowHandle window, ScreenRect* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = rects_.find(window);
  if (it == rects_.end()) return false;
  if (out) *out = it->second;
  return true;
}

bool WindowSystem::GetPlacedRect(WindowHandle window, ScreenRect* out) const {
  // A window on its way out still tells its place: its destroy handler saves it.
  const WindowRecord* r = Record(window);
  if (!r) return false;
  if (out) *out = r->placed;
  return true;
}

bool WindowSystem::GetClientSize(WindowHandle window, int32_t* width, int32_t* height) const {
  ScreenRect r;
  if (!GetRect(window, &r)) return false;
  if (width) *width = r.right - r.left;
  if (height) *height = r.bottom - r.top;
  return true;
}

WindowHandle WindowSystem::Owner(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r ? r->owner : 0;
}

bool WindowSystem::SetOwner(WindowHandle window, WindowHandle owner) {
  WindowRecord* r = Record(window);
  if (!r || r->destroying) return false;
  if (owner != 0) {
    if (owner == window) return false;
    // Walk the owner's chain: finding the window there would make a cycle.
    for (WindowHandle up = owner; up != 0;) {
      const WindowRecord* u = Record(up);
      if (!u || u->destroying || up == window) return false;
      up = u->owner;
    }
  }
  if (r->owner == owner) return true;
  r->owner = owner;
  NativeSetOwner(window, owner);
  return true;
}

bool WindowSystem::Enable(WindowHandle window, bool enabled) {
  WindowRecord* r = Record(window);
  if (!r) return false;
  r->enabled = enabled;
  if (!enabled && capture_ == window) ReleaseCapture();
  return true;
}

bool WindowSystem::IsEnabled(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r && r->enabled;
}

bool WindowSystem::BeginForeignModal(WindowHandle window) {
  WindowRecord* r = Record(window);
  if (!r || r->destroying) return false;
  ++r->foreignModals;
  return true;
}

void WindowSystem::EndForeignModal(WindowHandle window) {
  WindowRecord* r = Record(window);
  if (r && r->foreignModals > 0) --r->foreignModals;
}

bool WindowSystem::SetFocus(WindowHandle window) {
  const WindowRecord* r = Record(window);
  if (!r || !r->enabled || r->kind == WindowKind::Tip) return false;
  focus_ = window;
  if (r->visible && !r->minimized && r->kind != WindowKind::Popup) NativeSetFocus(window);
  return true;
}

bool WindowSystem::SetCapture(WindowHandle window) {
  if (!Alive(window)) return false;
  const WindowHandle previous = capture_;
  capture_ = window;
  NativeSetCapture(window);
  if (previous != 0 && previous != window) {
    Call(previous, [previous](WindowHandler& h) { h.OnCaptureLost(previous); });
  }
  return true;
}

void WindowSystem::ReleaseCapture() {
  const WindowHandle previous = capture_;
  if (previous == 0) return;
  capture_ = 0;
  NativeSetCapture(0);
  Call(previous, [previous](WindowHandler& h) { h.OnCaptureLost(previous); });
}

bool WindowSystem::SetCursor(WindowHandle window, CursorShape shape) {
  if (!Alive(window)) return false;
  cursor_ = shape;
  NativeSetCursor(shape);
  return true;
}

void WindowSystem::SetAccelerators(std::vector<Accelerator> table, WindowHandle target) {
  accelerators_ = std::move(table);
  acceleratorTarget_ = target;
}

// ---- input

void WindowSystem::DeliverMouse(WindowHandle under, Point screen, MouseEvent event) {
  if (event.kind != MouseKind::Leave) modifiers_ = event.modifiers;
  if (event.kind == MouseKind::Leave) {
    // The pointer left our windows; a captured pointer keeps its window.
    if (capture_ != 0 || hover_ == 0) return;
    const WindowHandle left = hover_;
    hover_ = 0;
    if (IsEnabled(left)) {
      Call(left, [left, event](WindowHandler& h) { h.OnMouse(left, event); });
    }
    return;
  }
  const WindowHandle target = capture_ != 0 ? capture_ : under;
  if (target != hover_) {
    const WindowHandle left = hover_;
    hover_ = target;
    if (left != 0 && Alive(left) && IsEnabled(left)) {
      MouseEvent leave;
      leave.kind = MouseKind::Leave;
      Call(left, [left, leave](WindowHandler& h) { h.OnMouse(left, leave); });
    }
  }
  const WindowRecord* r = Record(target);
  if (!r || r->destroying) return;
  if (!r->enabled) {
    // A press on a window that a modal step blocks brings the modal boxes up (and another
    // program's modal window with them): a click on the covered owner finds what blocks it.
    if ((event.kind == MouseKind::Down || event.kind == MouseKind::DoubleClick) &&
        r->kind != WindowKind::Tip && r->kind != WindowKind::Popup)
      LiftModalBoxes(true);
    return;
  }
  event.client = {screen.x - r->rect.left, screen.y - r->rect.top};
  if (event.kind == MouseKind::Down && event.clicks == 2 && r->doubleClicks) {
    event.kind = MouseKind::DoubleClick;
  }
  if ((event.kind == MouseKind::Down || event.kind == MouseKind::DoubleClick) &&
      r->kind != WindowKind::Tip) {
    // A press on a modal box brings it up, whatever covered it.
    if (IsModalBox(*r)) LiftModalBoxes(true);
    focus_ = target;
    // A menu's press leaves the active window as it is; another window's takes the server's
    // keyboard along.
    if (r->kind != WindowKind::Popup) {
      NativeClaimKeyboard(target);
      Activate(target);
    }
  }
  Call(target, [target, event](WindowHandler& h) { h.OnMouse(target, event); });
}

bool WindowSystem::Accelerate(const KeyEvent& event) {
  if (!event.down || acceleratorTarget_ == 0) return false;
  for (const Accelerator& a : accelerators_) {
    if (a.virtualKey == event.virtualKey && a.modifiers == event.modifiers) {
      const WindowHandle target = acceleratorTarget_;
      if (!IsEnabled(target)) return true;
      const uint32_t command = a.command;
      Call(target, [target, command](WindowHandler& h) { h.OnCommand(target, command); });
      return true;
    }
  }
  return false;
}

void WindowSystem::DeliverKey(KeyEvent event) {
  modifiers_ = event.modifiers;
  // A disabled window (a modal step holds it) takes no keys, neither through the filter nor the
  // accelerators: the keyboard may stay on it while another program's chooser is up.
  if (focus_ != 0 && Alive(focus_) && !IsEnabled(focus_)) return;
  // While a menu holds the keyboard every key is its own: none reaches the routing, the
  // accelerators or the windows below it.
  const WindowRecord* focused = Record(focus_);
  if (focused && !focused->destroying && focused->kind == WindowKind::Popup) {
    const WindowHandle menu = focus_;
    Call(menu, [menu, event](WindowHandler& h) { h.OnKey(menu, event); });
    return;
  }
  if (keyFilter_) {
    // A copy: the filter may replace itself.
    const KeyFilter filter = keyFilter_;
    if (filter(event, focus_)) return;
  } else if (Accelerate(event)) {
    return;
  }
  const WindowHandle target = focus_;
  if (!Alive(target) || !IsEnabled(target)) return;
  Call(target, [target, event](WindowHandler& h) { h.OnKey(target, event); });
}

void WindowSystem::DeliverText(TextInputEvent event) {
  const WindowHandle target = focus_;
  if (!Alive(target) || !IsEnabled(target)) return;
  Call(target, [target, &event](WindowHandler& h) { h.OnTextInput(target, event); });
}

void WindowSystem::DeliverDrop(WindowHandle window, DropEvent event) {
  if (!Alive(window) || !IsEnabled(window)) return;
  Call(window, [window, &event](WindowHandler& h) { h.OnDrop(window, event); });
}

void WindowSystem::DeliverCloseRequest(WindowHandle window) {
  if (!Alive(window)) return;
  if (IsEnabled(window)) {
    RequestClose(window);
    return;
  }
  // A modal step holds the window: its close waits for the step to end, and is carried out once.
  if (std::find(deferredCloses_.begin(), deferredCloses_.end(), window) != deferredCloses_.end())
    return;
  deferredCloses_.push_back(window);
  Log("close request of a disabled window waits until it is enabled");
  // The application may end the modal step sooner (a batch being opened, say).
  if (blockedClose_) blockedClose_(window);
}

void WindowSystem::RunDeferredCloses() {
  if (deferredCloses_.empty()) return;
  std::vector<WindowHandle> due;
  std::erase_if(deferredCloses_, [&](WindowHandle w) {
    if (!Alive(w)) return true;
    if (!IsEnabled(w)) return false;
    due.push_back(w);
    return true;
  });
  for (const WindowHandle w : due) RequestClose(w);
}

// ---- the loop

void WindowSystem::RunPosted(bool* quit, int* quitCode) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (posted_.empty()) return;
  std::deque<Posted> batch;  // made only when needed: an empty deque costs an allocation
  batch.swap(posted_);
  lock.unlock();
  while (!batch.empty()) {
    const Posted p = batch.front();
    batch.pop_front();
    if (p.window == 0) {
      // Quit: what was posted after it waits for the next loop.
      std::lock_guard<std::mutex> relock(mutex_);
      posted_.insert(posted_.begin(), batch.begin(), batch.end());
      *quit = true;
      *quitCode = static_cast<int>(p.lParam);
      return;
    }
    if (!Alive(p.window)) continue;
    Call(p.window,
         [&p](WindowHandler& h) { h.OnMessage(p.window, p.message, p.wParam, p.lParam); });
  }
}

bool WindowSystem::Round(int* quitCode) {
  NoteLoopThread(this);
  bool quit = false;
  RunPosted(&quit, quitCode);
  if (quit) return true;
  NativePump();
  pumpedNs_ = clock_.NowNs();
  RunFdWatches();
  RunPaints();
  RunTimers();
  RunDeferredCloses();
  // A frame a timer asked for (a tick's) is painted in this round when nothing was posted
  // meanwhile: the next round would pump and poll again only to paint it.
  bool paintNow = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paintNow = posted_.empty() && !invalidated_.empty();
  }
  if (paintNow) RunPaints();
  // A window exposed at a read between the round's paints is painted by the next round, which
  // starts at once, with a read of the native side, rather than at the end of this long one.
  if (std::exchange(pumpedInRound_, false) && !dirty_.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    invalidated_.insert(dirty_.begin(), dirty_.end());
  }
  return false;
}

uint64_t WindowSystem::WatchFd(int fd, std::function<void()> ready) {
  if (fd < 0 || !ready) return 0;
  const uint64_t id = nextFdWatch_++;
  fdWatchesIdle_ = false;
  fdWatches_.push_back({id, fd, std::make_shared<std::function<void()>>(std::move(ready))});
  return id;
}

void WindowSystem::UnwatchFd(uint64_t id) {
  std::erase_if(fdWatches_, [id](const FdWatch& w) { return w.id == id; });
}

std::vector<int> WindowSystem::WatchedFds() const {
  std::vector<int> fds;
  fds.reserve(fdWatches_.size());
  for (const FdWatch& w : fdWatches_) fds.push_back(w.fd);
  return fds;
}

size_t WindowSystem::WatchedFdCount() const { return fdWatches_.size(); }

int WindowSystem::WatchedFd(size_t index) const { return fdWatches_[index].fd; }

void WindowSystem::RunFdWatches() {
  if (std::exchange(fdWatchesIdle_, false) || fdWatches_.empty()) return;
  std::vector<pollfd> fds;
  for (const FdWatch& w : fdWatches_) fds.push_back({w.fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), 0) <= 0) return;
  // A callback may add or remove watches: run from a copy, skipping the removed.
  const std::vector<FdWatch> watches = fdWatches_;
  for (size_t i = 0; i < watches.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const uint64_t id = watches[i].id;
    const bool still = std::any_of(fdWatches_.begin(), fdWatches_.end(),
                                   [id](const FdWatch& w) { return w.id == id; });
    if (!still) continue;
    try {
      (*watches[i].ready)();
    } catch (const std::exception& e) {
      LogThrow("fd watch", e.what());
    }
  }
}

bool WindowSystem::PumpOnce() {
  int code = 0;
  if (Round(&code)) {
    Quit(code);
    return true;
  }
  return false;
}

int WindowSystem::Run() {
  int code = 0;
  for (;;) {
    if (Round(&code)) return code;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!posted_.empty() || !invalidated_.empty()) continue;
    }
    const int64_t next = NextTimerDeadline();
    const LoopWait wait;
    NativeWait(next == std::numeric_limits<int64_t>::max()
                   ? -1
                   : std::max<int64_t>(0, next - clock_.NowNs()));
  }
}

bool WindowSystem::RunNested(const std::function<bool()>& done) {
  const int savedLoopDepth = loopDepth_;
  loopDepth_ = handlerDepth_;
  bool result = true;
  int code = 0;
  while (!done()) {
    if (Round(&code)) {
      Quit(code);
      result = false;
      break;
    }
    if (done()) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!posted_.empty() || !invalidated_.empty()) continue;
    }
    const int64_t next = NextTimerDeadline();
    const LoopWait wait;
    NativeWait(next == std::numeric_limits<int64_t>::max()
                   ? -1
                   : std::max<int64_t>(0, next - clock_.NowNs()));
  }
  loopDepth_ = savedLoopDepth;
  return result;
}

bool WindowSystem::PumpUntil(const std::function<bool()>& done, int realTimeoutMs) {
  zsys::SteadyClock steady;
  const int64_t end = steady.NowNs() + static_cast<int64_t>(realTimeoutMs) * kNsPerMs;
  for (;;) {
    if (PumpOnce()) return done();
    if (done()) return true;
    const int64_t left = end - steady.NowNs();
    if (left <= 0) return false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!posted_.empty() || !invalidated_.empty()) continue;
    }
    const LoopWait wait;
    NativeWait(std::min<int64_t>(left, 10 * kNsPerMs));
  }
}

// ---- monitors

void WindowSystem::SetMonitors(std::vector<MonitorInfo> monitors) {
  monitors_ = std::move(monitors);
  const std::vector<WindowHandle> order = order_;
  for (WindowHandle h : order) {
    if (WindowRecord* r = Record(h)) UpdateMonitor(*r, true);
  }
  for (WindowHandle h : order) {
    Call(h, [h](WindowHandler& handler) { handler.OnDisplayChanged(h); });
  }
}

void WindowSystem::UpdateMonitor(WindowRecord& record, bool notify) {
  ScreenRect before;
  const bool hadMonitor = record.monitor != 0;
  if (hadMonitor) before = record.monitorRect;
  MonitorHandle now = 0;
  {
    // The nearest monitor: the largest overlap, else the closest to the window's centre.
    const ScreenRect& w = record.rect;
    int64_t bestArea = 0;
    int64_t bestDistance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < monitors_.size(); ++i) {
      const int64_t area = Area(w, monitors_[i].rect);
      if (area > bestArea) {
        bestArea = area;
        now = i + 1;
      }
    }
    if (now == 0) {
      const int64_t cx = (static_cast<int64_t>(w.left) + w.right) / 2;
      const int64_t cy = (static_cast<int64_t>(w.top) + w.bottom) / 2;
      for (size_t i = 0; i < monitors_.size(); ++i) {
        const int64_t d = Distance2(cx, cy, monitors_[i].rect);
        if (d < bestDistance) {
          bestDistance = d;
          now = i + 1;
        }
      }
    }
  }
  record.monitor = now;
  if (now != 0) record.monitorRect = monitors_[now - 1].rect;
  const bool changed =
      hadMonitor != (now != 0) || (now != 0 && !SameRect(before, record.monitorRect));
  if (notify && changed) {
    const WindowHandle h = record.handle;
    Call(h, [h](WindowHandler& handler) { handler.OnMonitorChanged(h); });
  }
}

MonitorHandle WindowSystem::PrimaryMonitor() const {
  for (size_t i = 0; i < monitors_.size(); ++i) {
    const ScreenRect& r = monitors_[i].rect;
    if (r.left <= 0 && 0 < r.right && r.top <= 0 && 0 < r.bottom) return i + 1;
  }
  return monitors_.empty() ? 0 : 1;
}

MonitorHandle WindowSystem::MonitorOfWindow(WindowHandle window) const {
  const WindowRecord* r = Record(window);
  return r && !r->destroying ? r->monitor : 0;
}

bool WindowSystem::MonitorRect(MonitorHandle monitor, ScreenRect* out) const {
  if (monitor == 0 || monitor > monitors_.size()) return false;
  if (out) *out = monitors_[monitor - 1].rect;
  return true;
}

bool WindowSystem::MonitorWorkRect(MonitorHandle monitor, ScreenRect* out) const {
  if (monitor == 0 || monitor > monitors_.size()) return false;
  if (out) *out = monitors_[monitor - 1].work;
  return true;
}

bool WindowSystem::WindowRect(WindowHandle window, ScreenRect* out) const {
  return GetRect(window, out);
}

}  // namespace zwin
