#pragma once
// Test double of a web transfer: it registers a token like a real request and blocks until that
// token is cancelled (or a time limit passes on the process clock), then fails as a closed request.

#include <cstdint>
#include <string>

#include "platform/net/CancelToken.h"

namespace znet {

class BlockingTransfer {
 public:
  explicit BlockingTransfer(CancelRegistry& registry = CancelRegistry::Instance());
  ~BlockingTransfer();
  BlockingTransfer(const BlockingTransfer&) = delete;
  BlockingTransfer& operator=(const BlockingTransfer&) = delete;

  // Blocks; false with "cancelled" in error when the token was cancelled, true when the time limit
  // passed first (the transfer "completed").
  bool Run(int64_t timeoutMs, std::string* error = nullptr);
  const CancelTokenPtr& Token() const { return token_; }

 private:
  CancelRegistry& registry_;
  CancelTokenPtr token_;
};

}  // namespace znet
