// The desktop's look reaches the dialogs without the UI thread waiting for it: a fake portal on
// the test's own session bus answers (or holds its answer, as a portal the bus is still starting
// does), the watch keeps the answer off the UI thread and tells the dialogs through the window
// system's loop; a change the portal announces re-themes them.
#include "dialogs/DialogAppearanceWatch.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cstdlib>
#include <vector>

#include "dialogs/DialogCanvas.h"
#include "dialogs/DialogStyle.h"
#include "dialogs/ProgressWindow.h"
#include "platform/sys/Clock.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/FakePortal.h"
#include "support/PrivateSessionBus.h"
#include "support/TempDir.h"
#include "windows/DialogTheme.h"

namespace {

constexpr int kEventWaitMs = 20000;  // an upper bound for a loaded machine; waits end on the event

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, kEventWaitMs) > 0;
}

// Rounds of the loop until the watch has told the dialogs of n answers (each is an event on its
// descriptor).
bool PumpUntilTold(zwin::SimWindowSystem& system, const DialogAppearanceWatch& watch,
                   const int& told, int n) {
  while (told < n) {
    if (!Readable(watch.Fd())) return false;
    system.PumpOnce();
  }
  return true;
}

class DialogAppearanceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.Started()) << bus_.Why();
    ForgetDesktopAppearance();
    NotifyDialogAppearanceChanged();
    listener_ = AddDialogAppearanceListener([this] { ++told_; });
  }
  void TearDown() override {
    RemoveDialogAppearanceListener(listener_);
    ForgetDesktopAppearance();
    NotifyDialogAppearanceChanged();
  }

  ztest::PrivateSessionBus bus_;
  ztest::ScopedEnv theme_{"GTK_THEME", "Adwaita"};
  zsys::VirtualClock clock_;
  zwin::SimWindowSystem system_{clock_};
  zwin::ScopedWindowSystem scope_{system_};
  uint64_t listener_ = 0;
  int told_ = 0;
};

TEST_F(DialogAppearanceWatchTest, APortalChangeReThemesTheDialogs) {
  ztest::FakePortal portal(2, 0);
  told_ = 0;
  DialogAppearanceWatch watch(system_);
  ASSERT_GE(watch.Fd(), 0);
  // The first answer: light.
  ASSERT_TRUE(PumpUntilTold(system_, watch, told_, 1));
  EXPECT_FALSE(DialogsDark());
  // The portal switches to dark and says so: the dialogs hear it once.
  portal.Change("accent-color", 3);
  portal.Change("color-scheme", 1);
  ASSERT_TRUE(PumpUntilTold(system_, watch, told_, 2));
  EXPECT_EQ(told_, 2);
  EXPECT_TRUE(DialogsDark());
}

// A portal that holds its answer (a real one takes seconds to start on a loaded machine): the
// progress window opens and paints at once, light, while the portal has not answered, and no
// paint asks the portal anything; once the answer comes the window is painted again, dark.
TEST_F(DialogAppearanceWatchTest, AProgressWindowShowsWithoutWaitingForTheDesktop) {
  ztest::FakePortal portal(1, 0, /*holdAnswers=*/true);
  told_ = 0;
  DialogAppearanceWatch watch(system_);
  ASSERT_TRUE(portal.WaitForReads(2, kEventWaitMs));
  ProgressWindow progress;
  ASSERT_TRUE(progress.Create(0, u"Importing", u"Reading"));
  system_.PumpOnce();  // the first paint
  std::vector<uint8_t> light;
  progress.Render(&light);
  ASSERT_FALSE(light.empty());
  EXPECT_FALSE(CurrentDialogPalette().dark);
  EXPECT_EQ(portal.Reads(), 2);  // the watch's own two reads, none from the paint
  EXPECT_EQ(told_, 0);
  const uint64_t paintsBefore = system_.Invalidations(progress.Window());

  portal.Release();
  ASSERT_TRUE(PumpUntilTold(system_, watch, told_, 1));
  EXPECT_TRUE(CurrentDialogPalette().dark);
  EXPECT_GT(system_.Invalidations(progress.Window()), paintsBefore);
  std::vector<uint8_t> dark;
  progress.Render(&dark);
  EXPECT_NE(dark, light);
  progress.Close();
}

}  // namespace
