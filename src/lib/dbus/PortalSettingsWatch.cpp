/*
 * Subscribes to the portal's setting changes and passes on the appearance ones as a plain callback
 * without values. Start builds the connection and proxy, Fd exposes the descriptor to wait on, and
 * Dispatch processes messages, which is when the signal handler runs.
 */
#include "lib/dbus/PortalSettingsWatch.h"

#include <sdbus-c++/sdbus-c++.h>
#include <string>

namespace zdbus {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";

}  // namespace

struct PortalAppearanceWatch::Impl {
  std::function<void()> changed;
  std::unique_ptr<sdbus::IConnection> connection;
  std::unique_ptr<sdbus::IProxy> proxy;
};

PortalAppearanceWatch::PortalAppearanceWatch(std::function<void()> changed)
    : impl_(std::make_unique<Impl>()) {
  impl_->changed = std::move(changed);
}

PortalAppearanceWatch::~PortalAppearanceWatch() {
  // The proxy works on the connection, so it goes first.
  impl_->proxy.reset();
  impl_->connection.reset();
}

bool PortalAppearanceWatch::Start() {
  try {
    auto connection = sdbus::createSessionBusConnection();
    // The signal is heard whether or not a portal runs now: one that starts later is heard too.
    auto proxy = sdbus::createProxy(*connection, kPortalName, kPortalPath);
    // The raw pointer stays valid in the handler because Impl owns the proxy that holds it.
    Impl* impl = impl_.get();
    proxy->uponSignal("SettingChanged")
        .onInterface(kSettingsInterface)
        .call([impl](const std::string& ns, const std::string& key, const sdbus::Variant&) {
          if (ns == kAppearanceNamespace && (key == "color-scheme" || key == "contrast") &&
              impl->changed)
            impl->changed();
        });
    proxy->finishRegistration();
    // Stored only after registration succeeded, so a first Start that fails leaves Fd at -1 and
    // Dispatch idle.
    impl_->connection = std::move(connection);
    impl_->proxy = std::move(proxy);
    return true;
  } catch (const sdbus::Error&) {
    return false;
  }
}

int PortalAppearanceWatch::Fd() const {
  return impl_->connection ? impl_->connection->getEventLoopPollData().fd : -1;
}

void PortalAppearanceWatch::Dispatch() {
  if (!impl_->connection) return;
  try {
    // One wake-up can bring several messages, so this goes on until none is pending.
    while (impl_->connection->processPendingRequest()) {
    }
  } catch (const sdbus::Error&) {
    // A broken connection hears nothing more.
  }
}

}  // namespace zdbus
