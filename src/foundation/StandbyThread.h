#pragma once
// One thread made ahead and kept waiting for work, one job at a time. A thread made while a
// library is being loaded waits for the loader's lock until the load ends (up to a few hundred
// milliseconds for the decoder libraries); work handed to a thread that already stands starts at
// once.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class StandbyThread {
 public:
  enum class Priority {
    Normal,
    // Below the UI thread's: long work (reading a huge list) beside the window's first frames
    // never takes the processor the window needs to answer.
    Background,
  };

  explicit StandbyThread(Priority priority = Priority::Normal);
  // Waits for the job being run, then ends the thread.
  ~StandbyThread();
  StandbyThread(const StandbyThread&) = delete;
  StandbyThread& operator=(const StandbyThread&) = delete;

  // Hands the job to the thread; false (the job not taken) while an earlier job has not
  // returned.
  bool Start(std::function<void()> job);
  // The job handed over has not returned yet.
  bool Busy() const;
  // Returns once the job handed over has returned.
  void Wait();

 private:
  void Loop(Priority priority);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // guarded by mutex_
  bool busy_ = false;          // guarded by mutex_
  bool stopping_ = false;      // guarded by mutex_
  std::thread thread_;
};
