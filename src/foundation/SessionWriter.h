#pragma once
// Writes the session record on a thread of its own, so that serialising and writing a long queue
// never holds the UI thread up. One write runs at a time, in the order they were handed in; a
// write handed in while another still waits to start takes its place (the waiting one holds
// older state, and the newer record supersedes it). Whatever was handed in is written before
// WaitIdle or the destructor returns.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SessionWriter {
 public:
  // One write; false with error set when it failed. It is run and destroyed on the writer's
  // thread (a record's long lists are freed there too), unless it is replaced before it starts.
  using Write = std::function<bool(std::string& error)>;

  SessionWriter() = default;
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  void Submit(Write write);
  // Blocks until nothing waits or runs.
  void WaitIdle();
  // Whether nothing waits or runs now.
  bool Idle() const;
  // True once after one or more writes failed, with the newest failure's text.
  bool TakeFailure(std::string* error);

  // Writes run to the end, and writes replaced before they started.
  uint64_t Finished() const;
  uint64_t Replaced() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // the writer: a write waits, or stop
  std::condition_variable idle_;  // WaitIdle: nothing waits or runs
  Write next_;
  std::vector<Write> dropped_;  // replaced writes, freed by the writer's thread
  bool running_ = false;
  bool stop_ = false;
  bool failed_ = false;
  std::string error_;
  uint64_t finished_ = 0;
  uint64_t replaced_ = 0;
  std::thread thread_;  // started by the first write
};
