#pragma once
// The door other threads post private window messages through. A sender keeps a MessageTargetRef,
// which does not keep the window alive: a message is posted only while the window still exists,
// and the sender relies on nothing the receiver does. The windows of the window layer implement
// MessageTarget; the message numbers are in foundation/AppMessages.h.

#include <cstdint>
#include <memory>

// A window that other threads post to. Post must be safe from any thread and must not block.
class MessageTarget {
 public:
  virtual ~MessageTarget() = default;
  virtual void Post(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
};

using MessageTargetRef = std::weak_ptr<MessageTarget>;

// Posts when the target still exists and the message id is not 0; false otherwise.
inline bool PostToWindow(const MessageTargetRef& target, uint32_t message, uint64_t wParam,
                         int64_t lParam) {
  if (message == 0) return false;
  const std::shared_ptr<MessageTarget> window = target.lock();
  if (!window) return false;
  window->Post(message, wParam, lParam);
  return true;
}
