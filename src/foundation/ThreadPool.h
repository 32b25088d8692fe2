#pragma once
// The shared pool of worker threads. Every task carries a name that thread-pool.log shows. The pool
// gives no results back; tasks report through their own shared state or by message.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ThreadPool {
 public:
  // WaitIdle without a time limit.
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
  static constexpr uint32_t kMinWorkers = 4;
  static constexpr uint32_t kMaxWorkers = 16;

  using LogSink = std::function<void(const std::string& line)>;

  struct Options {
    // Hardware threads to size the pool by; -1 asks the platform.
    int64_t hardwareThreads = -1;
    // Receives every log line instead of thread-pool.log (tests).
    LogSink logSink;
  };

  // The process-wide pool, built with its workers on first use.
  static ThreadPool& Instance();

  ThreadPool();
  explicit ThreadPool(Options options);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Hardware threads clamped to 4..16; 4 when unknown (0).
  static uint32_t WorkerCountFor(uint32_t hardwareThreads);

  // Queues a task; false for an empty task or while the pool is stopping. A null or empty name is
  // "anonymous".
  bool Submit(const char* name, std::function<void()> task);
  bool Submit(const std::string& name, std::function<void()> task) {
    return Submit(name.c_str(), std::move(task));
  }
  // As Submit; when the task is dropped unrun (DropPending, Shutdown), onDropped runs instead,
  // exactly once, so a waiter for the task can be released.
  bool Submit(const char* name, std::function<void()> task, std::function<void()> onDropped);
  bool Submit(const std::string& name, std::function<void()> task,
              std::function<void()> onDropped) {
    return Submit(name.c_str(), std::move(task), std::move(onDropped));
  }

  // Runs body count times at once on the pool and returns when all have finished. Must not be
  // called from a pool task.
  void ParallelFor(uint32_t count, const char* name, const std::function<void()>& body);

  // True when the pool became idle within timeoutMs (kInfinite waits without limit).
  bool WaitIdle(const char* caller, uint32_t timeoutMs);
  bool WaitIdle(uint32_t timeoutMs, const char* caller) { return WaitIdle(caller, timeoutMs); }

  // Discards every queued task (their drop hooks run); running tasks go on. Returns the count.
  size_t DropPending(const char* caller);

  // Refuses new work, lets the workers drain the queue and joins them.
  void Shutdown();

  uint32_t WorkerCount() const { return workerCount_; }

  // One thread-pool.log line, printf-style (cut to 1023 bytes).
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  struct Task {
    std::function<void()> callable;
    std::function<void()> onDropped;
    std::string name;
    uint64_t id = 0;
  };

  void Start(Options options);
  void WorkerLoop(uint32_t index);
  bool IsIdleLocked() const { return queue_.empty() && active_ == 0; }
  static void RunDropHook(Task& task);

  LogSink logSink_;
  uint32_t workerCount_ = 0;

  std::mutex lock_;  // guards everything below
  std::condition_variable workAvailable_;
  std::condition_variable idle_;
  std::deque<Task> queue_;
  std::vector<std::thread> workers_;
  std::vector<uint64_t> workerTids_;
  uint32_t active_ = 0;
  bool stopping_ = false;
  uint64_t nextTaskId_ = 1;
};
