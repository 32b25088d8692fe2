#include "windows/TrayIcon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sdbus-c++/sdbus-c++.h>
#include <string>

#include "support/SimWindowHarness.h"

namespace {

constexpr int kWaitMs = 5000;

// A StatusNotifierWatcher on the test's private session bus that records registrations.
class FakeWatcher {
 public:
  FakeWatcher() {
    connection_ = sdbus::createSessionBusConnection("org.kde.StatusNotifierWatcher");
    object_ = sdbus::createObject(*connection_, "/StatusNotifierWatcher");
    object_->registerMethod("RegisterStatusNotifierItem")
        .onInterface("org.kde.StatusNotifierWatcher")
        .implementedAs([this](const std::string& service) {
          std::lock_guard<std::mutex> lock(mutex_);
          registered_ = service;
        });
    object_->finishRegistration();
    connection_->enterEventLoopAsync();
  }
  ~FakeWatcher() {
    object_.reset();
    connection_->leaveEventLoop();
    connection_->releaseName("org.kde.StatusNotifierWatcher");
  }
  std::string Registered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registered_;
  }
  // Clicks the icon as a tray host does; the reply is not awaited (the item answers on the UI
  // loop the test pumps).
  void Activate(const std::string& service) {
    auto item = sdbus::createProxy(*connection_, service, "/StatusNotifierItem");
    item->callMethod("Activate")
        .onInterface("org.kde.StatusNotifierItem")
        .withArguments(int32_t{0}, int32_t{0})
        .dontExpectReply();
  }

 private:
  std::unique_ptr<sdbus::IConnection> connection_;
  std::unique_ptr<sdbus::IObject> object_;
  std::mutex mutex_;
  std::string registered_;
};

class TrayIconTest : public ::testing::Test {
 protected:
  TrayIconTest() : systemScope_(harness_.Sim()) {
    sim().RegisterClass({"main", false});
    zwin::WindowParams p;
    p.className = "main";
    p.rect = {0, 0, 300, 200};
    main_ = sim().Create(p, std::make_shared<zwin::WindowHandler>());
    sim().Show(main_, zwin::ShowCommand::Show);
  }
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
      GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
  }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }

  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem systemScope_;
  zwin::WindowHandle main_ = 0;
};

TEST_F(TrayIconTest, WithAWatcherTheItemRegistersAndActivateRestores) {
  FakeWatcher watcher;
  TrayIcon tray;
  int hidden = 0;
  ASSERT_TRUE(tray.Add(sim(), "Zelvo Music Suite",
                       {[&] { RestoreMainWindow(sim(), main_, nullptr); }, nullptr}));
  EXPECT_EQ(watcher.Registered(), tray.ServiceName());
  EXPECT_TRUE(tray.Add(sim(), "again", {}));  // a second add keeps the one item

  EXPECT_TRUE(MinimizeMainWindow(sim(), main_, true, tray, [&] { ++hidden; }));
  EXPECT_FALSE(sim().IsVisible(main_));
  EXPECT_EQ(hidden, 1);

  watcher.Activate(tray.ServiceName());
  EXPECT_TRUE(sim().PumpUntil([&] { return sim().IsVisible(main_); }, kWaitMs));
  EXPECT_EQ(sim().Focus(), main_);
}

TEST_F(TrayIconTest, WithoutAWatcherThereIsNoTrayAndMinimiseMinimises) {
  TrayIcon tray;
  EXPECT_FALSE(tray.Add(sim(), "Zelvo Music Suite", {}));
  EXPECT_FALSE(tray.Shown());
  int hidden = 0;
  EXPECT_FALSE(MinimizeMainWindow(sim(), main_, true, tray, [&] { ++hidden; }));
  EXPECT_TRUE(sim().IsMinimized(main_));
  EXPECT_EQ(hidden, 0);
  RestoreMainWindow(sim(), main_, nullptr);
  EXPECT_FALSE(sim().IsMinimized(main_));
  EXPECT_TRUE(sim().IsVisible(main_));
}

}  // namespace
