/*
 * Splits the callers of the one FFmpeg lock into two classes by means of a gate that counts
 * foreground callers in line. A thread marked as background sleeps at the gate until that count is
 * zero and then queues for the mutex; other threads try the mutex first and count themselves only
 * if it is taken. A priority scope keeps the count raised for its whole life.
 */
#include "media/FFmpegApiMutex.h"

#include <condition_variable>

namespace {

thread_local bool tBackground = false;

// Callers other than background ones that wait for the lock or are about to take it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;   // guarded by m
  int heldBack = 0;  // background callers at the gate; guarded by m
};

Gate& TheGate() {
  static Gate gate;
  return gate;
}

void Enter(Gate& gate) {
  std::lock_guard<std::mutex> g(gate.m);
  ++gate.waiting;
}

void Leave(Gate& gate) {
  {
    std::lock_guard<std::mutex> g(gate.m);
    --gate.waiting;
  }
  gate.cv.notify_all();
}

}  // namespace

std::mutex& FFmpegApiMutex() {
  static std::mutex mutex;
  return mutex;
}

std::unique_lock<std::mutex> LockFFmpegApi() {
  std::mutex& api = FFmpegApiMutex();
  Gate& gate = TheGate();
  if (tBackground) {
    std::unique_lock<std::mutex> g(gate.m);
    ++gate.heldBack;
    gate.cv.wait(g, [&] { return gate.waiting == 0; });
    --gate.heldBack;
    // A foreground caller that has just got api still needs gate.m in Leave, so blocking on api
    // with the gate locked would deadlock.
    g.unlock();
    return std::unique_lock<std::mutex>(api);
  }
  std::unique_lock<std::mutex> lock(api, std::try_to_lock);
  if (lock.owns_lock()) return lock;
  Enter(gate);
  lock.lock();
  Leave(gate);
  return lock;
}

int FFmpegApiBackgroundWaiting() {
  Gate& gate = TheGate();
  std::lock_guard<std::mutex> g(gate.m);
  return gate.heldBack;
}

ScopedFFmpegPriority::ScopedFFmpegPriority() { Enter(TheGate()); }

ScopedFFmpegPriority::~ScopedFFmpegPriority() { Leave(TheGate()); }

ScopedFFmpegBackground::ScopedFFmpegBackground() : outer_(tBackground) { tBackground = true; }

// Restoring the saved mark lets scopes nest.
ScopedFFmpegBackground::~ScopedFFmpegBackground() { tBackground = outer_; }
