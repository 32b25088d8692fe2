#pragma once
// The monotonic clock every wait, retry and threshold reads. Production code uses the steady clock;
// tests install a VirtualClock and move time by hand, so no test sleeps for a real delay.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

namespace zsys {

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time in nanoseconds (arbitrary origin).
  virtual int64_t NowNs() const = 0;
  int64_t NowMs() const { return NowNs() / 1'000'000; }

  // Blocks the calling thread for the given time on this clock.
  virtual void SleepForNs(int64_t ns) = 0;
  void SleepForMs(int64_t ms) { SleepForNs(ms * 1'000'000); }

  // Waits on cv (with lock held) until pred() is true or the clock passes deadlineNs.
  // Returns pred()'s last value. The wait may wake spuriously; pred is rechecked.
  virtual bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                           int64_t deadlineNs, const std::function<bool()>& pred) = 0;
  bool WaitForMs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                 const std::function<bool()>& pred) {
    return WaitUntilNs(cv, lock, NowNs() + ms * 1'000'000, pred);
  }

  // Work handed to a helper thread that the handing thread will come back for (a decoder reading
  // ahead of the playback thread). A test clock counts it so that a test moves time only while
  // no helper works: a helper waiting on the clock, or held in a test's gate (HelperBlocked), is
  // not working. The steady clock ignores it.
  virtual void BeginHandedWork() {}
  virtual void EndHandedWork() {}
  // The calling thread is such a helper for the rest of its life.
  static void MarkHelperThread();
  static bool IsHelperThread();

  // The process-wide clock: the steady clock unless a test installed another.
  static Clock& Instance();
  // Installs a clock (nullptr restores the steady clock). The caller keeps ownership.
  static void SetInstance(Clock* clock);
};

// std::chrono::steady_clock.
class SteadyClock final : public Clock {
 public:
  int64_t NowNs() const override;
  void SleepForNs(int64_t ns) override;
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override;
};

// Test clock. Time moves only through Advance (or, with auto-advance on, through SleepForNs, which
// then moves time itself and returns at once). Threads sleeping or waiting on it wake when Advance
// passes their deadline; tests use WaitForSleepers to know a thread has reached its wait.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t startNs = 1'000'000'000);

  int64_t NowNs() const override;
  void SleepForNs(int64_t ns) override;
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override;

  void AdvanceNs(int64_t ns);
  void AdvanceMs(int64_t ms) { AdvanceNs(ms * 1'000'000); }
  void SetAutoAdvance(bool on);

  void BeginHandedWork() override;
  void EndHandedWork() override;
  // Handed work under way: handed, not finished, its helper neither on the clock nor blocked.
  int HandedWork() const;
  // A helper thread blocked outside the clock (a test's gate) for blocked true until false.
  void HelperBlocked(bool blocked);

  // Number of threads currently blocked in SleepForNs or WaitUntilNs on this clock.
  int Sleepers() const;
  // Blocks (in real time, bounded by realTimeoutMs) until at least n threads are blocked on the
  // clock. Returns false on time-out.
  bool WaitForSleepers(int n, int realTimeoutMs = 5000) const;
  // Blocks (in real time, bounded by realTimeoutMs) until every blocked thread whose deadline has
  // come has woken, so a test that moves the clock never runs ahead of a thread the machine was
  // slow to schedule. Returns false on time-out.
  bool WaitForDueSleepers(int realTimeoutMs = 5000) const;

 private:
  void AddSleeper(int64_t deadlineNs);
  void RemoveSleeper(int64_t deadlineNs);

  mutable std::mutex mutex_;  // guards now_, sleepers_, deadlines_, autoAdvance_
  mutable std::condition_variable changed_;
  int64_t now_;
  int sleepers_ = 0;
  int handedWork_ = 0;
  std::multiset<int64_t> deadlines_;  // of the blocked threads
  bool autoAdvance_ = false;
};

// A helper thread held in a test's gate for the lifetime of a scope: it counts as blocked, as if it
// waited on the clock (nothing when the process clock is not a VirtualClock or the thread is no
// helper).
class ScopedHelperBlocked {
 public:
  ScopedHelperBlocked();
  ~ScopedHelperBlocked();
  ScopedHelperBlocked(const ScopedHelperBlocked&) = delete;
  ScopedHelperBlocked& operator=(const ScopedHelperBlocked&) = delete;

 private:
  VirtualClock* clock_ = nullptr;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) { Clock::SetInstance(&clock); }
  ~ScopedClock() { Clock::SetInstance(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace zsys
