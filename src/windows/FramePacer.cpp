/*
 * Decides which paints of a paced window really draw, and keeps a frame timer going only while
 * frames are being asked for. Requests, and paints outside the tick, pass through Touch, which
 * moves the deadline under the mutex and reports what the caller must do once it has unlocked.
 * Each tick redraws until the deadline has passed; then Stop resets the entry and kills the timer.
 * A window without an entry is not paced, so ShouldRender lets its paints through.
 */
#include "windows/FramePacer.h"

#include "foundation/AppMessages.h"
#include "platform/sys/Clock.h"
#include "platform/window/WindowSystem.h"

namespace {

zwin::WindowSystem* LiveSystem(zwin::WindowHandle window) {
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  return system && window != 0 && system->IsWindow(window) ? system : nullptr;
}

uint64_t NowMs() { return static_cast<uint64_t>(zsys::Clock::Instance().NowMs()); }

}  // namespace

static_assert(FramePacer::kFramePeriodMs == kFramePacerPeriodMs);

FramePacer& FramePacer::Instance() {
  static FramePacer pacer;
  return pacer;
}

void FramePacer::Register(zwin::WindowHandle window) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Registering a window again leaves its entry as it is, with a running animation and the request
  // count intact.
  entries_.try_emplace(window);
}

FramePacer::Touched FramePacer::Touch(FramePacerEntry* entry, uint64_t now, bool markRepaint) {
  Touched t;
  if (!entry) return t;
  // During an animation only the deadline moves, because the next tick redraws anyway. A request
  // at 1000 ms sets it to 3000, and one at 2500 moves it to 4500.
  if (entry->active && entry->deadline != 0 && now < entry->deadline) {
    entry->deadline = now + kKeepAliveMs;
    return t;
  }
  entry->deadline = now + kKeepAliveMs;
  // An entry can still be active after its deadline, until the tick that stops it. Its timer is
  // then reused, not started again.
  if (!entry->active) {
    entry->active = true;
    t.startTimer = true;
  }
  if (markRepaint) {
    entry->repaintPending = true;
    t.invalidate = true;
  }
  return t;
}

void FramePacer::StartTimer(zwin::WindowHandle window) {
  zwin::WindowSystem* system = LiveSystem(window);
  // In step with the other windows paced at this rate (and the main window's tick).
  if (system && system->SetTimer(window, TIMER_FRAME_PACER, kFramePeriodMs,
                                 zwin::WindowSystem::TimerPhase::Shared)) {
    return;
  }
  // A later request tries again.
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(window);
  // Touch starts a timer only for an inactive entry, so a flag left set would keep the window from
  // animating. The entry is looked up afresh because the mutex was not held during SetTimer.
  if (it != entries_.end()) it->second.active = false;
}

void FramePacer::RequestFrames(zwin::WindowHandle window) {
  zwin::WindowSystem* system = LiveSystem(window);
  if (!system) return;
  Touched t;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(window);
    if (it != entries_.end()) ++it->second.requests;
    t = Touch(it == entries_.end() ? nullptr : &it->second, NowMs(), true);
  }
  if (t.startTimer) StartTimer(window);
  if (t.invalidate) system->Invalidate(window);
}

void FramePacer::RepaintNow(zwin::WindowHandle window) {
  zwin::WindowSystem* system = LiveSystem(window);
  if (!system) return;
  Touched t;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(window);
    if (it != entries_.end()) {
      t = Touch(&it->second, NowMs(), false);
      // Set even in mid-animation, where Touch would not do it, so that the paint invalidated
      // below draws without waiting for the tick.
      it->second.repaintPending = true;
      ++it->second.requests;
    }
  }
  if (t.startTimer) StartTimer(window);
  system->Invalidate(window);
}

bool FramePacer::ShouldRender(zwin::WindowHandle window, zwin::PaintCause cause) {
  Touched t;
  bool render;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(window);
    if (it == entries_.end()) return true;
    FramePacerEntry& e = it->second;
    // The tick's own redraw returns before Touch is reached; otherwise each frame would extend the
    // deadline and the animation would never end.
    if (e.inTick) return true;
    if (e.repaintPending) {
      e.repaintPending = false;
      return true;
    }
    const uint64_t now = NowMs();
    // Other paints during an animation are refused, since the tick draws soon, but they still
    // extend the deadline. In an idle window an invalidated paint draws and starts an animation.
    const bool animating = e.active && e.deadline != 0 && now < e.deadline;
    render = !animating;
    // An expose of an idle window paints once without starting an animation.
    if (cause == zwin::PaintCause::Exposed && !animating) return true;
    t = Touch(&e, now, false);
  }
  if (t.startTimer) StartTimer(window);
  return render;
}

void FramePacer::OnTimer(zwin::WindowHandle window) {
  zwin::WindowSystem* system = LiveSystem(window);
  if (!system) {
    Stop(window, true);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = entries_.find(window);
    if (it == entries_.end()) return;
    if (system->IsVisible(window) && !system->IsMinimized(window) &&
        NowMs() < it->second.deadline) {
      it->second.inTick = true;
      // The redraw can come back into ShouldRender, which takes this same non-recursive mutex.
      // Stop may also erase the entry meanwhile, so the iterator is not used again afterwards.
      lock.unlock();
      system->RedrawNow(window);
      lock.lock();
      const auto again = entries_.find(window);
      if (again != entries_.end()) again->second.inTick = false;
      return;
    }
  }
  Stop(window, false);
}

void FramePacer::Stop(zwin::WindowHandle window, bool remove) {
  bool wasActive;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(window);
    if (it == entries_.end()) return;
    wasActive = it->second.active;
    if (remove) {
      entries_.erase(it);
    } else {
      // The request count outlives the animation; the other fields return to idle.
      const uint64_t requests = it->second.requests;
      it->second = FramePacerEntry{};
      it->second.requests = requests;
    }
  }
  if (zwin::WindowSystem* system = LiveSystem(window); wasActive && system) {
    system->KillTimer(window, TIMER_FRAME_PACER);
  }
}

bool FramePacer::Entry(zwin::WindowHandle window, FramePacerEntry* out) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(window);
  if (it == entries_.end()) return false;
  if (out) *out = it->second;
  return true;
}
