#pragma once
// A pool stand-in for tests: submitted tasks wait until the test runs them, on its own thread or on
// a helper thread it starts.

#include <deque>
#include <functional>
#include <mutex>

namespace ztest {

class ManualPool {
 public:
  bool Submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (refuse) return false;
    tasks_.push_back(std::move(task));
    return true;
  }
  std::function<bool(std::function<void()>)> Submitter() {
    return [this](std::function<void()> task) { return Submit(std::move(task)); };
  }
  size_t Pending() {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }
  // Runs the oldest task; false when none waits.
  bool RunOne() {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return false;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    return true;
  }
  void RunAll() {
    while (RunOne()) {
    }
  }

  bool refuse = false;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace ztest
