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

// Shared by the UI thread and the job's thread.
struct ProgressBridge {
  std::atomic<bool> cancel{false};
  std::atomic<bool> finished{false};  // set (release) after the job returned
  std::mutex mutex;                   // guards the four fields below
  int32_t done = 0;
  int32_t total = 0;
  std::u16string text;
  bool updated = false;

  // The job's report: stored when done or total differ, or when a given text differs.
  void Report(int32_t done, int32_t total, const char16_t* text);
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
