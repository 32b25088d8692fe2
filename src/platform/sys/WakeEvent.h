#pragma once
// A descriptor another thread makes readable: a worker's way to wake the UI loop, which watches
// Fd() (WindowSystem::WatchFd) and takes the wake-ups there.

namespace zsys {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Readable while a wake-up waits; -1 when none could be made.
  int Fd() const { return fd_; }
  // Any thread; wake-ups before a Take count as one.
  void Signal();
  // Takes the waiting wake-ups; false when there was none.
  bool Take();

 private:
  int fd_ = -1;
};

}  // namespace zsys
