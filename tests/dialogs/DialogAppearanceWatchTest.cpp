// The desktop portal's SettingChanged signal reaches the dialogs: a fake portal on the test's
// private session bus switches to dark and says so; the watch hears it and the mode dialogs
// follow is read again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cstdlib>

#include "dialogs/DialogAppearanceWatch.h"
#include "dialogs/DialogStyle.h"
#include "lib/dbus/PortalSettingsWatch.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"

namespace {

constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr int kSignalWaitMs = 10000;  // an upper bound for the bus; the wait ends on the event

class FakePortal {
 public:
  FakePortal() {
    connection_ = sdbus::createSessionBusConnection("org.freedesktop.portal.Desktop");
    object_ = sdbus::createObject(*connection_, "/org/freedesktop/portal/desktop");
    object_->registerMethod("Read")
        .onInterface(kInterface)
        .implementedAs([this](const std::string& ns, const std::string& key) {
          if (ns != kNamespace || (key != "color-scheme" && key != "contrast"))
            throw sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such key");
          return sdbus::Variant(sdbus::Variant(key == "contrast" ? 0u : scheme.load()));
        });
    object_->registerSignal("SettingChanged")
        .onInterface(kInterface)
        .withParameters<std::string, std::string, sdbus::Variant>();
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakePortal() {
    object_.reset();
    connection_->leaveEventLoop();
    connection_->releaseName("org.freedesktop.portal.Desktop");
  }
  void Change(const std::string& key, uint32_t value) {
    if (key == "color-scheme") scheme = value;
    object_->emitSignal("SettingChanged")
        .onInterface(kInterface)
        .withArguments(std::string(kNamespace), key, sdbus::Variant(value));
  }
  std::atomic<uint32_t> scheme{2};

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
};

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kSignalWaitMs) > 0;
}

}  // namespace

TEST(DialogAppearanceWatch, APortalChangeReThemesTheDialogs) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  setenv("GTK_THEME", "Adwaita", 1);
  FakePortal portal;
  NotifyDialogAppearanceChanged();
  ASSERT_FALSE(DialogsDark());

  // The watch hears the appearance keys only.
  int heard = 0;
  zdbus::PortalAppearanceWatch watch([&] { ++heard; });
  ASSERT_TRUE(watch.Start());
  portal.Change("accent-color", 3);
  portal.Change("color-scheme", 1);
  while (heard == 0 && Readable(watch.Fd())) watch.Dispatch();
  EXPECT_EQ(heard, 1);

  // Through the window system's loop, the dialogs' mode follows.
  zsys::VirtualClock clock;
  zwin::SimWindowSystem system(clock);
  DialogAppearanceWatch dialogs(system);
  ASSERT_TRUE(dialogs.Listening());
  int rethemed = 0;
  const uint64_t listener = AddDialogAppearanceListener([&] { ++rethemed; });
  portal.Change("color-scheme", 1);
  // A round of the loop each time the bus has something.
  while (rethemed == 0 && Readable(dialogs.Fd())) system.PumpOnce();
  RemoveDialogAppearanceListener(listener);
  EXPECT_EQ(rethemed, 1);
  EXPECT_TRUE(DialogsDark());
  portal.scheme = 2;
  NotifyDialogAppearanceChanged();
  unsetenv("GTK_THEME");
}
