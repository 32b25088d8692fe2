#include "windows/TrayIcon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "support/FakeStatusNotifierWatcher.h"
#include "support/PrivateSessionBus.h"
#include "support/SimWindowHarness.h"

namespace {

constexpr int kWaitMs = 5000;

using FakeWatcher = ztest::FakeStatusNotifierWatcher;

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
  void SetUp() override { ASSERT_TRUE(bus_.Started()) << bus_.Why(); }
  zwin::SimWindowSystem& sim() { return harness_.Sim(); }

  // The test's own bus: the watcher's name is free whatever tray the desktop runs.
  ztest::PrivateSessionBus bus_;
  ztest::SimWindowHarness harness_;
  zwin::ScopedWindowSystem systemScope_;
  zwin::WindowHandle main_ = 0;
};

TEST_F(TrayIconTest, WithAWatcherTheItemRegistersAndActivateRestores) {
  FakeWatcher watcher;
  TrayIcon tray;
  int hidden = 0;
  // The connection is made off the UI thread and the watcher answers through the loop.
  EXPECT_FALSE(tray.Add(sim(), "Zelvo Music Suite",
                        {[&] { RestoreMainWindow(sim(), main_, nullptr); }, nullptr}));
  ASSERT_TRUE(sim().PumpUntil([&] { return tray.Shown(); }, kWaitMs));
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
  ASSERT_TRUE(sim().PumpUntil([&] { return !tray.Pending(); }, kWaitMs));
  EXPECT_FALSE(tray.Shown());
  int hidden = 0;
  EXPECT_FALSE(MinimizeMainWindow(sim(), main_, true, tray, [&] { ++hidden; }));
  EXPECT_TRUE(sim().IsMinimized(main_));
  EXPECT_EQ(hidden, 0);
  RestoreMainWindow(sim(), main_, nullptr);
  EXPECT_FALSE(sim().IsMinimized(main_));
  EXPECT_TRUE(sim().IsVisible(main_));
}

// A tray host waits for the answer to ContextMenu: it comes at once, and the menu (which runs
// its own loop until it closes) opens after it.
TEST_F(TrayIconTest, ContextMenuIsAnsweredBeforeTheMenuOpens) {
  FakeWatcher watcher;
  TrayIcon tray;
  std::future<bool> answered;
  std::optional<bool> answeredWhileOpen;
  zwin::Point at;
  const auto menu = [&](zwin::Point p) {
    at = p;
    answeredWhileOpen = sim().PumpUntil(
        [&] { return answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        kWaitMs);
  };
  tray.Add(sim(), "Zelvo Music Suite", {nullptr, menu});
  ASSERT_TRUE(sim().PumpUntil([&] { return tray.Shown(); }, kWaitMs));
  const std::string service = tray.ServiceName();
  answered = std::async(std::launch::async, [service] {
    return FakeWatcher::ContextMenuAnswered(service, 30, 40, kWaitMs);
  });
  ASSERT_TRUE(sim().PumpUntil([&] { return answeredWhileOpen.has_value(); }, kWaitMs));
  EXPECT_TRUE(*answeredWhileOpen) << "the host still waits while the menu is open";
  EXPECT_TRUE(answered.get());
  EXPECT_EQ(at.x, 30);
  EXPECT_EQ(at.y, 40);
}

// A tray host that starts after the player: the item registers once the watcher's name appears,
// and the icon goes when the watcher does.
TEST_F(TrayIconTest, AWatcherThatStartsLaterGetsTheItem) {
  TrayIcon tray;
  EXPECT_FALSE(tray.Add(sim(), "Zelvo Music Suite", {}));
  ASSERT_TRUE(sim().PumpUntil([&] { return !tray.Pending(); }, kWaitMs));
  EXPECT_FALSE(tray.Shown());
  {
    FakeWatcher watcher;
    ASSERT_TRUE(sim().PumpUntil([&] { return tray.Shown(); }, kWaitMs));
    EXPECT_EQ(watcher.Registered(), tray.ServiceName());
  }
  EXPECT_TRUE(sim().PumpUntil([&] { return !tray.Shown(); }, kWaitMs));
}

}  // namespace
