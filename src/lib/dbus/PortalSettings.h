#pragma once
// Follows the desktop portal's appearance settings (org.freedesktop.portal.Settings, namespace
// "org.freedesktop.appearance") on a session-bus connection and a thread of its own, so that no
// caller ever waits on the bus, the portal or the bus starting the portal for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zdbus {

struct PortalAppearance {
  // "color-scheme": 0 no preference, 1 dark, 2 light; nullopt when there is no bus, no portal or
  // no such value.
  std::optional<uint32_t> colorScheme;
  // "contrast" 1 = high contrast; false when unknown.
  bool highContrast = false;
};

class PortalAppearanceFollower {
 public:
  // answer runs on the follower's thread: once both values were read at the start (a value the
  // portal could not give stays unknown; without a bus everything is), then after every
  // SettingChanged of "color-scheme" or "contrast" with the values as they are now.
  using Answer = std::function<void(const PortalAppearance&)>;
  explicit PortalAppearanceFollower(Answer answer);
  // Stops as Stop does.
  ~PortalAppearanceFollower();
  PortalAppearanceFollower(const PortalAppearanceFollower&) = delete;
  PortalAppearanceFollower& operator=(const PortalAppearanceFollower&) = delete;

  // Starts the thread; a second call does nothing. Returns at once.
  void Start();
  // No answer runs once this returns. It never waits on another process: a thread still making its
  // connection is left to end by itself; one in its loop leaves it at once and is joined.
  void Stop();

 private:
  struct Shared;
  // The thread's body; the thread holds its share of Shared.
  static void Follow(const std::shared_ptr<Shared>& shared, const std::string& address);

  std::shared_ptr<Shared> shared_;
  bool started_ = false;
};

}  // namespace zdbus
