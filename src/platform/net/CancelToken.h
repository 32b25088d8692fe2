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

// The transfers of one owner (a lookup task, a service): each Begin gives a token of its own;
// CancelAll ends every running transfer and makes every later one start cancelled. A deadline on
// the process clock may bound the whole group: each transfer then gets at most what is left of
// it. Any thread.
class TransferGroup {
 public:
  TransferGroup() = default;
  // deadlineNs: the process-clock time after which no transfer of the group runs (0: none).
  explicit TransferGroup(int64_t deadlineNs) : deadlineNs_(deadlineNs) {}
  TransferGroup(const TransferGroup&) = delete;
  TransferGroup& operator=(const TransferGroup&) = delete;

  // A token for one transfer, already cancelled when the group is.
  CancelTokenPtr Begin();
  void End(const CancelTokenPtr& token);
  void CancelAll();
  bool Cancelled() const;
  // A positive limitMs cut to what is left of the group's deadline: at least 1 while any is left,
  // 0 once it passed (no transfer should start then); limitMs itself without a deadline.
  int64_t BoundMs(int64_t limitMs) const;

 private:
  const int64_t deadlineNs_ = 0;
  mutable std::mutex mutex_;  // guards tokens_ and cancelled_
  std::unordered_map<CancelToken*, CancelTokenPtr> tokens_;
  bool cancelled_ = false;
};

using TransferGroupPtr = std::shared_ptr<TransferGroup>;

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
