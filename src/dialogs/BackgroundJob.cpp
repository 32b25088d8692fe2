/*
 * Runs a job away from the UI thread while the caller stays in a loop that pumps messages and
 * shows progress. The two sides share one bridge: reports travel from the job to the window, the
 * cancel flag travels back, and finished ends the loop. The job goes to the pool first and to a
 * thread of its own if the pool will not run it. Without a window it runs directly on the calling
 * thread.
 */
#include "dialogs/BackgroundJob.h"

#include <exception>
#include <memory>
#include <thread>

#include "dialogs/ProgressWindow.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPool.h"
#include "platform/window/WindowSystem.h"

namespace skinapp {

namespace {

constexpr int kHalfBits = 32;
constexpr uint64_t kLowHalf = 0xFFFFFFFFull;

void LogJobThrow(const char* what) {
  RuntimeLog& log = RuntimeLog::Instance();
  if (log.IsStarted()) log.Printf("%s threw: %s", kProgressJobTaskName, what);
}

// Both values pass through uint32_t so that a negative total cannot spread its sign bits into
// done's half. Done 3 of 10 packs to 0x000000030000000A; a total of -1 fills only the low half and
// comes back as -1 in Take.
uint64_t Pack(int32_t done, int32_t total) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(done)) << kHalfBits) |
         static_cast<uint32_t>(total);
}

}  // namespace

void ProgressBridge::Report(int32_t newDone, int32_t newTotal, const char16_t* newText) {
  const uint64_t packed = Pack(newDone, newTotal);
  bool change = counts.load(std::memory_order_relaxed) != packed;
  if (newText) {
    std::lock_guard lock(mutex);
    // A null text leaves the last one standing, and an equal text is no change, so repeating a
    // report does not raise the flag.
    if (text != newText) {
      text = newText;
      change = true;
    }
  }
  if (!change) return;
  counts.store(packed, std::memory_order_relaxed);
  // The counts are stored before this release, which pairs with the acquire in Take: a UI thread
  // that sees the flag raised here also sees these counts.
  if (!updated.load(std::memory_order_relaxed)) updated.store(true, std::memory_order_release);
}

bool ProgressBridge::Take(int32_t* done, int32_t* total, std::u16string* takenText) {
  // The flag is cleared before the values are read, so a report that arrives in between raises it
  // again for the next round.
  if (!updated.exchange(false, std::memory_order_acquire)) return false;
  const uint64_t packed = counts.load(std::memory_order_relaxed);
  *done = static_cast<int32_t>(static_cast<uint32_t>(packed >> kHalfBits));
  *total = static_cast<int32_t>(static_cast<uint32_t>(packed & kLowHalf));
  std::lock_guard lock(mutex);
  *takenText = text;
  return true;
}

namespace {

// What the job's thread runs: the job over the bridge, then finished.
std::function<void()> JobTask(const std::shared_ptr<ProgressBridge>& bridge,
                              const BackgroundJob& job) {
  // Both are captured by value: the task owns its copy of the job and a share of the bridge, and
  // can be handed to the pool or to a thread alike.
  return [bridge, job] {
    const ProgressFn progress = [bridge](int32_t done, int32_t total, const char16_t* text) {
      bridge->Report(done, total, text);
    };
    // A job that throws ends as a cancelled one: the waiting UI must not wait for ever.
    try {
      job(bridge->cancel, progress);
    } catch (const std::exception& e) {
      LogJobThrow(e.what());
      bridge->cancel.store(true);
    } catch (...) {
      LogJobThrow("unknown exception");
      bridge->cancel.store(true);
    }
    // Set last and on every path, thrown or not, because the UI loop ends on this flag alone. The
    // release makes what the job wrote visible to the thread that reads it.
    bridge->finished.store(true, std::memory_order_release);
  };
}

}  // namespace

bool RunBackgroundJobWithProgress(zwin::WindowHandle owner, std::u16string_view title,
                                  std::u16string_view status, const BackgroundJob& job,
                                  ThreadPool* pool) {
  if (!job) return true;
  ProgressWindow window;
  zwin::WindowSystem* system = zwin::WindowSystem::Current();
  if (!system || !window.Create(owner, title, status)) {
    std::atomic<bool> cancel{false};
    try {
      job(cancel, [](int32_t, int32_t, const char16_t*) {});
    } catch (const std::exception& e) {
      LogJobThrow(e.what());
      return false;
    }
    return !cancel.load();
  }

  auto bridge = std::make_shared<ProgressBridge>();
  const std::function<void()> task = JobTask(bridge, job);
  // A job the pool refuses or drops unrun gets a thread of its own, so the UI keeps running and
  // Cancel keeps working.
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  ThreadPool& jobs = pool ? *pool : ThreadPool::Instance();
  // A refusal shows as false here, a later drop through the callback; both raise the same flag,
  // which the loop answers by starting the thread.
  if (!jobs.Submit(kProgressJobTaskName, task, [dropped] { dropped->store(true); })) {
    dropped->store(true);
  }
  std::thread own;

  bool uiCancelled = false;
  for (;;) {
    // The exchange uses up the signal, and the joinable test keeps it to one thread of our own.
    if (dropped->exchange(false) && !own.joinable()) own = std::thread(task);
    if (bridge->finished.load(std::memory_order_acquire)) break;
    int32_t done = 0;
    int32_t total = 0;
    std::u16string text;
    const bool updated = bridge->Take(&done, &total, &text);
    if (updated && !uiCancelled) window.Update(done, total, text.empty() ? nullptr : text.c_str());
    // A cancel does not leave the loop: the window closes once, then the rounds go on at the
    // shorter wait until the job has returned.
    if (!window.PumpMessages() || window.Cancelled()) {
      bridge->cancel.store(true);
      if (!uiCancelled) {
        uiCancelled = true;
        window.Close(owner);
      }
    }
    if (bridge->finished.load(std::memory_order_acquire)) break;
    // Wait for input, a timer or the job's end.
    system->PumpUntil(
        [&bridge, &dropped] {
          // A drop also ends the wait, so the replacement thread starts at once and not after the
          // timeout.
          return bridge->finished.load(std::memory_order_acquire) || dropped->load();
        },
        uiCancelled ? kProgressCancelPumpMs : kProgressPumpMs);
  }
  // The task has finished, so this wait is short; destroying a thread that is still joinable would
  // end the process.
  if (own.joinable()) own.join();
  // A last round of messages, so that a cancel still waiting in the queue counts in the result
  // below.
  if (window.Window() != 0) window.PumpMessages();
  const bool completed = !uiCancelled && !bridge->cancel.load() && !window.Cancelled();
  if (window.Window() != 0) window.Close(owner);
  return completed;
}

}  // namespace skinapp
