#pragma once
// Long operations the user starts from the UI (opening many files, importing lists, scanning a
// folder) run as a background job while the progress window shows and the UI thread keeps the
// window loop running, so the skin windows go on animating. The job reports through a shared
// bridge; the UI takes the latest report once per round, so a job may report as often as it
// likes.
//
// The job contract: a job is never interrupted. Cancelling only sets the flag it is given, and
// the call returns only after the job returned, so every job checks the flag at least every 32
// files or 4096 paths it handles.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/window/WindowTypes.h"

class ThreadPool;

namespace skinapp {

// (done, total, text or null): total <= 0 means unknown (a marquee).
using ProgressFn = std::function<void(int32_t done, int32_t total, const char16_t* text)>;
using BackgroundJob = std::function<void(std::atomic<bool>& cancel, const ProgressFn& progress)>;

// Shared by the UI thread and the job's thread. A report without text takes no lock: done and
// total travel together in one atomic word, so a job may report on every step. The flags the
// UI polls sit on lines of their own, away from the report word the job writes.
struct ProgressBridge {
  alignas(64) std::atomic<bool> cancel{false};
  alignas(64) std::atomic<bool> finished{false};  // set (release) after the job returned
  alignas(64) std::atomic<uint64_t> counts{0};    // done in the high half, total in the low
  std::atomic<bool> updated{false};               // a report the UI has not taken yet
  std::mutex mutex;                               // guards text
  std::u16string text;

  // The job's report: a change when done or total differ, or when a given text differs.
  void Report(int32_t done, int32_t total, const char16_t* text);
  // The UI's side: the latest report when there is one not taken yet (text empty: none given).
  bool Take(int32_t* done, int32_t* total, std::u16string* text);
};

// The task name jobs run under on the pool.
inline constexpr char kProgressJobTaskName[] = "SkinApp::ImportProgressJob";
inline constexpr int kProgressPumpMs = 50;
inline constexpr int kProgressCancelPumpMs = 10;

// Runs the job with the progress window; true when it ran to its end without being cancelled
// (by the user, by a quit met while waiting, or by the job itself). An empty job is true at
// once. The job runs on the pool (the process's unless one is given); when the pool refuses or
// drops it, on a thread of its own. Without a window (none can be made) it runs on this thread.
bool RunBackgroundJobWithProgress(zwin::WindowHandle owner, std::u16string_view title,
                                  std::u16string_view status, const BackgroundJob& job,
                                  ThreadPool* pool = nullptr);

}  // namespace skinapp
