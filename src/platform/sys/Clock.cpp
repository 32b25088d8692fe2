/*
 * Holds the process-wide clock pointer and the two clocks that can stand behind it: one passes
 * waits on to std::chrono::steady_clock, the other keeps time as a plain number. In the virtual
 * clock one mutex guards the time, the sleeper count, the deadlines and the handed-work count, and
 * changes to them are announced on changed_, so sleeping threads and tests waiting on those values
 * look again. Threads waiting on a condition variable of their own do not hear changed_ and poll
 * instead.
 */
#include "platform/sys/Clock.h"

#include <atomic>
#include <thread>

namespace zsys {

namespace {

// Built on first use, so a caller running during static initialisation still gets a working clock.
SteadyClock& DefaultClock() {
  static SteadyClock clock;
  return clock;
}

std::atomic<Clock*> g_clock{nullptr};

// Real-time slice a virtual wait sleeps between checks, so a notification that slips between the
// waiter's check and its wait costs at most this long.
constexpr auto kVirtualPollSlice = std::chrono::milliseconds(1);

thread_local bool t_helperThread = false;

}  // namespace

void Clock::MarkHelperThread() { t_helperThread = true; }

bool Clock::IsHelperThread() { return t_helperThread; }

Clock& Clock::Instance() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : DefaultClock();
}

void Clock::SetInstance(Clock* clock) { g_clock.store(clock, std::memory_order_release); }

int64_t SteadyClock::NowNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SteadyClock::SleepForNs(int64_t ns) {
  if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

bool SteadyClock::WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                              int64_t deadlineNs, const std::function<bool()>& pred) {
  // NowNs counts from the steady clock's own epoch, so the number converts straight back to a time
  // point.
  const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs));
  return cv.wait_until(lock, deadline, pred);
}

VirtualClock::VirtualClock(int64_t startNs) : now_(startNs) {}

int64_t VirtualClock::NowNs() const {
  std::lock_guard<std::mutex> g(mutex_);
  return now_;
}

void VirtualClock::SetAutoAdvance(bool on) {
  std::lock_guard<std::mutex> g(mutex_);
  autoAdvance_ = on;
}

void VirtualClock::AdvanceNs(int64_t ns) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    now_ += ns;
  }
  changed_.notify_all();
}

void VirtualClock::BeginHandedWork() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++handedWork_;
  }
  changed_.notify_all();
}

void VirtualClock::EndHandedWork() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    --handedWork_;
  }
  changed_.notify_all();
}

int VirtualClock::HandedWork() const {
  std::lock_guard<std::mutex> g(mutex_);
  return handedWork_;
}

void VirtualClock::HelperBlocked(bool blocked) {
  if (!t_helperThread) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Blocking takes the helper's work out of the count and unblocking puts it back, so the two
    // calls must come in pairs.
    handedWork_ += blocked ? -1 : 1;
  }
  changed_.notify_all();
}

void VirtualClock::SleepForNs(int64_t ns) {
  std::unique_lock<std::mutex> l(mutex_);
  if (autoAdvance_) {
    if (ns > 0) now_ += ns;
    l.unlock();
    changed_.notify_all();
    return;
  }
  // Two advances of 3 ms wake a 5 ms sleep at the second one, since 6 ms is past the deadline.
  const int64_t deadline = now_ + ns;
  ++sleepers_;
  if (t_helperThread) --handedWork_;
  deadlines_.insert(deadline);
  changed_.notify_all();
  changed_.wait(l, [&] { return now_ >= deadline; });
  --sleepers_;
  if (t_helperThread) ++handedWork_;
  // Erasing by iterator removes one entry; erasing by value would also drop other threads' equal
  // deadlines.
  deadlines_.erase(deadlines_.find(deadline));
  l.unlock();
  changed_.notify_all();
}

void VirtualClock::AddSleeper(int64_t deadlineNs) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++sleepers_;
    if (t_helperThread) --handedWork_;
    deadlines_.insert(deadlineNs);
  }
  changed_.notify_all();
}

void VirtualClock::RemoveSleeper(int64_t deadlineNs) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    --sleepers_;
    if (t_helperThread) ++handedWork_;
    deadlines_.erase(deadlines_.find(deadlineNs));
  }
  changed_.notify_all();
}

bool VirtualClock::WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                               int64_t deadlineNs, const std::function<bool()>& pred) {
  AddSleeper(deadlineNs);
  bool ok = false;
  for (;;) {
    // Checked before the time, so a condition met right at the deadline still returns true.
    if (pred()) {
      ok = true;
      break;
    }
    if (NowNs() >= deadlineNs) break;
    // AdvanceNs does not notify cv, so this short real wait is how a moved clock gets noticed.
    cv.wait_for(lock, kVirtualPollSlice);
  }
  RemoveSleeper(deadlineNs);
  return ok;
}

int VirtualClock::Sleepers() const {
  std::lock_guard<std::mutex> g(mutex_);
  return sleepers_;
}

bool VirtualClock::WaitForSleepers(int n, int realTimeoutMs) const {
  std::unique_lock<std::mutex> l(mutex_);
  return changed_.wait_for(l, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return sleepers_ >= n; });
}

bool VirtualClock::WaitForDueSleepers(int realTimeoutMs) const {
  std::unique_lock<std::mutex> l(mutex_);
  // The set is sorted, so its first entry is the earliest: at time 10 with deadlines 8 and 12,
  // this waits until the thread due at 8 removes its entry.
  return changed_.wait_for(l, std::chrono::milliseconds(realTimeoutMs),
                           [&] { return deadlines_.empty() || *deadlines_.begin() > now_; });
}

ScopedHelperBlocked::ScopedHelperBlocked() {
  if (!Clock::IsHelperThread()) return;
  // Kept so that the destructor reports to this same clock even if another is installed meanwhile.
  clock_ = dynamic_cast<VirtualClock*>(&Clock::Instance());
  if (clock_) clock_->HelperBlocked(true);
}

ScopedHelperBlocked::~ScopedHelperBlocked() {
  if (clock_) clock_->HelperBlocked(false);
}

}  // namespace zsys
