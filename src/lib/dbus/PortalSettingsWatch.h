#pragma once
// Hears the desktop portal's SettingChanged signal for the appearance settings (colour scheme,
// contrast) on a session-bus connection of its own. The owner watches Fd() in its loop and calls
// Dispatch when it is readable; the callback runs inside Dispatch. One thread.

#include <functional>
#include <memory>

namespace zdbus {

class PortalAppearanceWatch {
 public:
  // changed runs for "color-scheme" and "contrast" of "org.freedesktop.appearance".
  explicit PortalAppearanceWatch(std::function<void()> changed);
  ~PortalAppearanceWatch();
  PortalAppearanceWatch(const PortalAppearanceWatch&) = delete;
  PortalAppearanceWatch& operator=(const PortalAppearanceWatch&) = delete;

  // False without a session bus (nothing will be heard).
  bool Start();
  // The connection's descriptor; -1 before Start or without a bus.
  int Fd() const;
  // Handles whatever arrived; never throws.
  void Dispatch();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zdbus
