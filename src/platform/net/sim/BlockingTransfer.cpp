/*
 * Registers one cancel token for the object's whole life, so cancelling through the registry ends
 * a blocked Run early, while an uncancelled wait counts as success.
 */
#include "platform/net/sim/BlockingTransfer.h"

namespace znet {

BlockingTransfer::BlockingTransfer(CancelRegistry& registry)
    : registry_(registry), token_(std::make_shared<CancelToken>()) {
  registry_.Register(token_);
}

BlockingTransfer::~BlockingTransfer() { registry_.Unregister(token_); }

bool BlockingTransfer::Run(int64_t timeoutMs, std::string* error) {
  if (token_->WaitCancelled(timeoutMs)) {
    if (error) *error = "cancelled";
    return false;
  }
  return true;
}

}  // namespace znet
