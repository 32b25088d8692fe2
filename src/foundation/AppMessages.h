#pragma once
// The private window messages that background work posts to the windows, and the one door they go
// through. A sender keeps a MessageTargetRef, which does not keep the window alive: a message is
// posted only while the window still exists (what IsWindow decides elsewhere), and the sender
// relies on nothing the receiver does. The windows implement MessageTarget.

#include <cstdint>
#include <memory>

inline constexpr uint32_t kWmApp = 0x8000;

// wParam: the generation of the lyrics request whose lookup ended; lParam 0.
inline constexpr uint32_t WM_APP_LYRICS_READY = kWmApp + 44;
// wParam: the generation of the running library task; lParam 0. At most one per 120 ms.
inline constexpr uint32_t WM_APP_LIBRARY_PROGRESS = kWmApp + 45;
// wParam: the generation of the finished library task whose changes are written; lParam 0.
inline constexpr uint32_t WM_APP_LIBRARY_CHANGED = kWmApp + 46;
// Duration probe failure notice: wParam 2 from a synchronous probe, 1 from a prefetch task, 0 when
// it ends; lParam the probe's milliseconds.
inline constexpr uint32_t WM_APP_DURATION_PROBE_STATE = kWmApp + 58;
// A duration prefetch stored a duration; wParam 0, lParam 0.
inline constexpr uint32_t WM_APP_BROWSE_DURATION_READY = kWmApp + 66;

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
