#include "app/AppIntake.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "foundation/Text.h"
#include "platform/sys/Clock.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"

namespace {

std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

TEST(AppIntake, HandedPathsWaitForTheTimerAndAreExpandedThen) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::WriteFile(dir.Path() / "album/1.flac", flac);
  ztest::WriteFile(dir.Path() / "album/2.flac", flac);
  ztest::WriteFile(dir.Path() / "b.flac", flac);

  std::mutex mutex;
  std::condition_variable cv;
  int wakes = 0;
  int timers = 0;
  int raises = 0;
  PlayQueue queue;
  AppIntake::Hooks hooks;
  hooks.wakeUi = [&] {
    std::lock_guard lock(mutex);
    ++wakes;
    cv.notify_all();
  };
  hooks.armOpenTimer = [&] { ++timers; };
  hooks.raiseWindow = [&] { ++raises; };
  AppIntake intake(queue, hooks);

  const std::string folder = (dir.Path() / "lock").string();
  std::filesystem::create_directories(folder);
  auto first = std::make_unique<instance::SingleInstance>(folder);
  ASSERT_EQ(first->Acquire({}), instance::AcquireResult::kFirstInstance);
  ASSERT_TRUE(intake.Listen(std::move(first)));

  instance::SingleInstance second(folder);
  ASSERT_EQ(second.Acquire({W(dir.Path() / "album"), W(dir.Path() / "B.FLAC"),
                            W(dir.Path() / "b.flac")}),
            instance::AcquireResult::kHandedOver);
  instance::SingleInstance third(folder);
  ASSERT_EQ(third.Acquire({}), instance::AcquireResult::kHandedOver);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return wakes >= 2; }));
  }
  intake.DrainHandOffs();
  EXPECT_EQ(timers, 1);
  EXPECT_EQ(raises, 1);
  EXPECT_EQ(intake.PendingCount(), 2u);  // the case variant is queued once
  const std::vector<std::u16string> opened = intake.TakePendingOpenPaths();
  EXPECT_EQ(opened, (std::vector<std::u16string>{W(dir.Path() / "album/1.flac"),
                                                 W(dir.Path() / "album/2.flac")}));
  EXPECT_EQ(intake.PendingCount(), 0u);
}

}  // namespace
