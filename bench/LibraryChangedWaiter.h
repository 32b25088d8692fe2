#pragma once
// A window stand-in for the library benchmarks: it takes the library's "changed" messages and lets
// the benchmark wait for the one of a given task generation.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/AppMessages.h"
#include "platform/window/MessageTarget.h"

class LibraryChangedWaiter final : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    if (message != WM_APP_LIBRARY_CHANGED) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = wParam;
    }
    posted_.notify_all();
  }
  void WaitFor(uint64_t generation) {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait(lock, [&] { return done_ == generation; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  uint64_t done_ = 0;
};
