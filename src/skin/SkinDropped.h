#pragma once

// The hook a skin calls when it drops its pictures for another skin's. The renderer subscribes to
// let the textures of the dropped skin go; the skin itself knows nothing of the renderer.
// Header-only, so subscribing adds no link dependency on the skin.

#include <functional>
#include <mutex>
#include <utility>

namespace skin_dropped_detail {
struct Hook {
  std::mutex mutex;  // guards handler
  std::function<void()> handler;
};
inline Hook& TheHook() {
  static Hook hook;
  return hook;
}
}  // namespace skin_dropped_detail

// Sets (replaces) the one subscriber; an empty function unsubscribes.
inline void SubscribeSkinDropped(std::function<void()> handler) {
  auto& hook = skin_dropped_detail::TheHook();
  std::lock_guard<std::mutex> lock(hook.mutex);
  hook.handler = std::move(handler);
}

// Tells the subscriber, if any, that the skin in use drops its pictures.
inline void NotifySkinDropped() {
  auto& hook = skin_dropped_detail::TheHook();
  std::function<void()> handler;
  {
    std::lock_guard<std::mutex> lock(hook.mutex);
    handler = hook.handler;
  }
  if (handler) handler();
}
