/*
 * Runs the submitted writes on one thread that the first Submit starts. Submit fills the single
 * slot next_ and moves a write it displaces to dropped_. Run takes both under mutex_, frees and
 * executes them unlocked, then records the result under the lock. stop_ ends the loop only when
 * both are empty, so the destructor's join waits for the last write.
 */
#include "foundation/SessionWriter.h"

#include <utility>

SessionWriter::~SessionWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SessionWriter::Submit(Write write) {
  if (!write) return;
  {
    std::lock_guard lock(mutex_);
    if (next_) {
      dropped_.push_back(std::move(next_));
      ++replaced_;
    }
    next_ = std::move(write);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void SessionWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || next_ || !dropped_.empty(); });
    std::vector<Write> dropped = std::move(dropped_);
    dropped_.clear();
    Write write = std::move(next_);
    next_ = nullptr;
    if (!write && dropped.empty() && stop_) return;
    running_ = static_cast<bool>(write);
    lock.unlock();
    dropped.clear();
    bool ok = true;
    std::string error;
    if (write) {
      ok = write(error);
      // Destroyed while running_ is still true and the lock is free, so WaitIdle cannot return
      // before the write's captured data is gone, and a long release does not block Submit.
      write = nullptr;
    }
    lock.lock();
    if (running_) {
      running_ = false;
      ++finished_;
      if (!ok) {
        failed_ = true;
        error_ = std::move(error);
      }
    }
    if (!next_) idle_.notify_all();
  }
}

void SessionWriter::WaitIdle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !running_ && !next_; });
}

bool SessionWriter::Idle() const {
  std::lock_guard lock(mutex_);
  return !running_ && !next_;
}

bool SessionWriter::TakeFailure(std::string* error) {
  std::lock_guard lock(mutex_);
  if (!failed_) return false;
  failed_ = false;
  if (error) *error = std::move(error_);
  error_.clear();
  return true;
}

uint64_t SessionWriter::Finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

uint64_t SessionWriter::Replaced() const {
  std::lock_guard lock(mutex_);
  return replaced_;
}
