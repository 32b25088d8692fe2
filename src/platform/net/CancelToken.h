#pragma once
// Cancellation of a web transfer from another thread. A transfer owns a token for its whole life; a
// cancel sets it and wakes whoever waits on it (the HTTP client wakes its transfer loop through the
// registered waker), so a blocked transfer ends promptly.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/sys/Clock.h"

namespace znet {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  void Cancel();
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Called once on Cancel (or at once when already cancelled); the HTTP client uses it to wake its
  // transfer loop. Replaces an earlier waker.
  void SetWaker(std::function<void()> waker);

  // Blocks until cancelled or timeoutMs passes on the process clock; true when cancelled.
  bool WaitCancelled(int64_t timeoutMs);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mutex_;  // guards waker_
  std::condition_variable cv_;
  std::function<void()> waker_;
};

using CancelTokenPtr = std::shared_ptr<CancelToken>;

// The set of tokens of the transfers running now. Tokens are held by identity (a token is never
// reused), so a late unregister cannot reach a newer transfer's token.
class CancelRegistry {
 public:
  static CancelRegistry& Instance();

  CancelRegistry() = default;
  CancelRegistry(const CancelRegistry&) = delete;
  CancelRegistry& operator=(const CancelRegistry&) = delete;

  void Register(const CancelTokenPtr& token);
  void Unregister(const CancelTokenPtr& token);
  // Takes every token out of the set and cancels each (outside the lock).
  void CancelAll();
  size_t Count();
  bool Contains(const CancelTokenPtr& token);

 private:
  std::mutex mutex_;  // guards tokens_
  std::unordered_map<CancelToken*, CancelTokenPtr> tokens_;
};

}  // namespace znet
