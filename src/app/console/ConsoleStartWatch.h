#pragma once
// A stop asked for while the console's start still runs (the audio libraries load, the output is
// made, the first file opens: on a busy machine any of them may take a second) is taken at once
// rather than once that step returns. Nothing the run would save exists before its first track
// plays, so the watch ends the process itself: on its own thread, which polls the stop flag every
// few milliseconds until Done.

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

class ConsoleStartWatch {
 public:
  // How often the flag is looked at.
  static constexpr int kPollMs = 5;

  // Watches *interrupted until Done. When it becomes non-zero first, onStop runs on the watch's
  // thread; it ends the process (a test's onStop may return).
  ConsoleStartWatch(const volatile std::sig_atomic_t* interrupted, std::function<void()> onStop);
  ~ConsoleStartWatch();
  ConsoleStartWatch(const ConsoleStartWatch&) = delete;
  ConsoleStartWatch& operator=(const ConsoleStartWatch&) = delete;

  // The start is over: the run takes its stops from here. Once onStop has begun, Done waits for
  // it, so the run never goes on beside a process that is ending. Idempotent.
  void Done();

 private:
  void Run();

  const volatile std::sig_atomic_t* interrupted_;
  std::function<void()> onStop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};
