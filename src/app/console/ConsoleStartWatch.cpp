/*
 * Polls a stop flag on a thread of its own and runs a callback once if the flag is set before the
 * watch is ended.
 */
#include "app/console/ConsoleStartWatch.h"

#include <chrono>
#include <utility>

ConsoleStartWatch::ConsoleStartWatch(const volatile std::sig_atomic_t* interrupted,
                                     std::function<void()> onStop)
    : interrupted_(interrupted), onStop_(std::move(onStop)) {
  thread_ = std::thread([this] { Run(); });
}

ConsoleStartWatch::~ConsoleStartWatch() { Done(); }

void ConsoleStartWatch::Run() {
  std::unique_lock lock(mutex_);
  while (!done_) {
    if (*interrupted_ != 0) {
      // Released first so that Done can set done_ and wait in join while onStop runs, and onStop
      // never runs under the mutex.
      lock.unlock();
      onStop_();
      return;
    }
    wake_.wait_for(lock, std::chrono::milliseconds(kPollMs));
  }
}

void ConsoleStartWatch::Done() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}
