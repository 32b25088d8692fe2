/*
 * Lets one thread stop transfers that run on others. Cancelling a token sets its flag, wakes the
 * threads waiting on it and runs its waker. Groups and the registry list tokens by address, and
 * their CancelAll moves the tokens out under the lock but cancels them after releasing it, so a
 * waker may call back into the same owner. A group then stays cancelled, while the registry
 * accepts new tokens.
 */
#include "platform/net/CancelToken.h"

#include <algorithm>

namespace znet {

void CancelToken::Cancel() {
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Only the first Cancel gets past this. Sharing the mutex with SetWaker means a new waker is
    // either copied here or finds the flag already set.
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    waker = waker_;
  }
  cv_.notify_all();
  if (waker) waker();
}

void CancelToken::SetWaker(std::function<void()> waker) {
  bool runNow = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    waker_ = std::move(waker);
    runNow = cancelled_.load() && waker_;
  }
  if (runNow) waker_();
}

bool CancelToken::WaitCancelled(int64_t timeoutMs) {
  std::unique_lock<std::mutex> l(mutex_);
  return zsys::Clock::Instance().WaitForMs(cv_, l, timeoutMs, [&] { return IsCancelled(); });
}

CancelRegistry& CancelRegistry::Instance() {
  static CancelRegistry registry;
  return registry;
}

void CancelRegistry::Register(const CancelTokenPtr& token) {
  if (!token) return;
  std::lock_guard<std::mutex> g(mutex_);
  // The stored pointer keeps the token alive, so its address cannot pass to another token while it
  // is a key.
  tokens_[token.get()] = token;
}

void CancelRegistry::Unregister(const CancelTokenPtr& token) {
  if (!token) return;
  std::lock_guard<std::mutex> g(mutex_);
  tokens_.erase(token.get());
}

void CancelRegistry::CancelAll() {
  std::vector<CancelTokenPtr> taken;
  {
    std::lock_guard<std::mutex> g(mutex_);
    taken.reserve(tokens_.size());
    for (auto& [ptr, token] : tokens_) taken.push_back(std::move(token));
    tokens_.clear();
  }
  for (const CancelTokenPtr& t : taken) t->Cancel();
}

size_t CancelRegistry::Count() {
  std::lock_guard<std::mutex> g(mutex_);
  return tokens_.size();
}

bool CancelRegistry::Contains(const CancelTokenPtr& token) {
  std::lock_guard<std::mutex> g(mutex_);
  return token && tokens_.count(token.get()) != 0;
}

CancelTokenPtr TransferGroup::Begin() {
  auto token = std::make_shared<CancelToken>();
  std::lock_guard<std::mutex> g(mutex_);
  if (cancelled_) {
    // The new token has no waker yet, so no outside code runs under the group's lock.
    token->Cancel();
  } else {
    tokens_[token.get()] = token;
  }
  return token;
}

void TransferGroup::End(const CancelTokenPtr& token) {
  if (!token) return;
  std::lock_guard<std::mutex> g(mutex_);
  tokens_.erase(token.get());
}

void TransferGroup::CancelAll() {
  std::vector<CancelTokenPtr> running;
  {
    std::lock_guard<std::mutex> g(mutex_);
    cancelled_ = true;
    for (auto& [ptr, token] : tokens_) running.push_back(std::move(token));
    tokens_.clear();
  }
  for (const CancelTokenPtr& t : running) t->Cancel();
}

bool TransferGroup::Cancelled() const {
  std::lock_guard<std::mutex> g(mutex_);
  return cancelled_;
}

int64_t TransferGroup::BoundMs(int64_t limitMs) const {
  if (deadlineNs_ == 0) return limitMs;
  constexpr int64_t kNsPerMs = 1'000'000;
  const int64_t leftNs = deadlineNs_ - zsys::Clock::Instance().NowNs();
  if (leftNs <= 0) return 0;
  // With 0.4 ms left the division gives 0, which is raised to 1 because 0 means the deadline has
  // passed.
  return std::min(limitMs, std::max<int64_t>(1, leftNs / kNsPerMs));
}

}  // namespace znet
