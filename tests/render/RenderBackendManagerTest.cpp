#include "render/RenderBackendManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/sim/RecordingRenderBackend.h"

namespace {

using zgpu::HeadlessRenderTarget;

// Waits in real time, bounded, for the start thread's hand-over.
template <typename Pred>
bool WaitFor(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

class RenderBackendManagerTest : public ::testing::Test {
 protected:
  RenderBackendManagerTest() : manager_(start_.Factory()) { scene_.Reset(40, 30, 255); }

  std::shared_ptr<HeadlessRenderTarget> NewWindow() {
    return std::make_shared<HeadlessRenderTarget>(40, 30);
  }
  // Releases the start with a recording backend and waits until the thread has finished.
  void ReleaseRecording() {
    ASSERT_TRUE(start_.WaitStarted());
    start_.Release(std::make_unique<RecordingRenderBackend>(record_));
    ASSERT_TRUE(WaitFor([&] { return manager_.StartFinished(); }));
  }
  size_t Presents() {
    std::lock_guard<std::mutex> lock(record_->mutex);
    return record_->presents.size();
  }

  std::shared_ptr<RecordingRenderBackend::Record> record_ =
      std::make_shared<RecordingRenderBackend::Record>();
  ControlledStart start_;
  RenderBackendManager manager_;
  WindowRenderScene scene_;
};

TEST_F(RenderBackendManagerTest,
       FirstPresentStartsOneThreadAndTheWaitingWindowIsRepaintedWhenReady) {
  auto window = NewWindow();
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  ASSERT_TRUE(start_.WaitStarted());
  EXPECT_EQ(window->Invalidations(), 0);
  ReleaseRecording();
  EXPECT_EQ(window->Invalidations(), 1);
  EXPECT_EQ(start_.Starts(), 1);

  EXPECT_TRUE(manager_.Present(window, scene_, true));
  EXPECT_EQ(record_->adoptions, 1);
  ASSERT_EQ(Presents(), 1u);
  EXPECT_EQ(record_->presents[0].window, window.get());
  EXPECT_TRUE(record_->presents[0].immediate);
  EXPECT_EQ(record_->presents[0].scene.width, 40);
}

TEST_F(RenderBackendManagerTest, AWindowArrivingAfterTheStartFinishedAdoptsAndDrawsAtOnce) {
  auto first = NewWindow();
  EXPECT_FALSE(manager_.Present(first, scene_, false));
  ReleaseRecording();
  auto late = NewWindow();
  EXPECT_TRUE(manager_.Present(late, scene_, false));
  EXPECT_EQ(late->Invalidations(), 0);
  EXPECT_EQ(first->Invalidations(), 1);
  EXPECT_EQ(Presents(), 1u);
  EXPECT_NE(manager_.Backend(), nullptr);
}

TEST_F(RenderBackendManagerTest, AFailedStartKeepsEveryPresentFalseWithoutASecondThread) {
  auto window = NewWindow();
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  ASSERT_TRUE(start_.WaitStarted());
  start_.Fail();
  ASSERT_TRUE(WaitFor([&] { return manager_.StartFinished(); }));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(manager_.Present(window, scene_, false));
  EXPECT_FALSE(manager_.EnsureBackend());
  EXPECT_EQ(start_.Starts(), 1);
  manager_.PurgeTextureCaches();  // nothing to purge, nothing breaks
  EXPECT_EQ(manager_.Backend(), nullptr);
}

TEST_F(RenderBackendManagerTest, AThreadThatCannotStartCountsAsAFailedStart) {
  int starts = 0;
  RenderBackendManager manager(start_.Factory(), [&](std::function<void()>) {
    ++starts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  auto window = NewWindow();
  EXPECT_FALSE(manager.Present(window, scene_, false));  // no exception escapes
  EXPECT_FALSE(manager.Present(window, scene_, false));
  EXPECT_FALSE(manager.EnsureBackend());
  EXPECT_EQ(starts, 1);
}

TEST_F(RenderBackendManagerTest, ARefusedSurfaceFailsUntilTheWindowIsDropped) {
  auto window = NewWindow();
  record_->refuseSurface.insert(window.get());
  manager_.Present(window, scene_, false);
  ReleaseRecording();
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  {
    std::lock_guard<std::mutex> lock(record_->mutex);
    EXPECT_EQ(record_->surfacesMade, 0);
    record_->refuseSurface.clear();
  }
  EXPECT_FALSE(manager_.Present(window, scene_, false));  // still remembered as failed
  manager_.DropSurface(window.get());
  EXPECT_TRUE(manager_.Present(window, scene_, false));
  EXPECT_EQ(record_->surfacesMade, 1);
  EXPECT_EQ(Presents(), 1u);
}

TEST_F(RenderBackendManagerTest, ScriptedResultsAndPurgeReachTheBackend) {
  auto window = NewWindow();
  manager_.PurgeTextureCaches();  // before any backend: nothing
  manager_.Present(window, scene_, false);
  ReleaseRecording();
  record_->results = {false, true};
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  EXPECT_TRUE(manager_.Present(window, scene_, false));
  EXPECT_TRUE(manager_.Present(window, scene_, false));
  manager_.PurgeTextureCaches();
  EXPECT_EQ(record_->purges, 1);
}

TEST_F(RenderBackendManagerTest, OnlyWhatChangedSinceTheShownFrameReachesTheSurface) {
  auto window = NewWindow();
  manager_.Present(window, scene_, false);
  ReleaseRecording();
  const auto build = [this](float x) {
    scene_.Reset(40, 30, 255);
    scene_.BeginRole("main.window");
    scene_.FillRect({0, 0, 40, 30}, {0, 0, 1, 1}, nullptr);
    scene_.BeginRole("main.seek");
    scene_.FillRect({x, 10, x + 4, 14}, {1, 0, 0, 1}, nullptr);
  };
  build(2);
  ASSERT_TRUE(manager_.Present(window, scene_, false));
  ASSERT_EQ(Presents(), 1u);
  EXPECT_TRUE(record_->presents[0].damage.whole);  // the surface's first frame

  // The same scene: the window shows it already.
  build(2);
  EXPECT_TRUE(manager_.Present(window, scene_, false));
  EXPECT_EQ(Presents(), 1u);

  build(20);
  ASSERT_TRUE(manager_.Present(window, scene_, false));
  ASSERT_EQ(Presents(), 2u);
  const SceneDamage& moved = record_->presents[1].damage;
  ASSERT_FALSE(moved.whole);
  ASSERT_FALSE(moved.rects.empty());
  for (const RenderRectF& r : moved.rects) EXPECT_GE(r.top, 10);

  // A refused frame and a window that lost its pixels are followed by whole frames.
  record_->results = {false};
  build(30);
  EXPECT_FALSE(manager_.Present(window, scene_, false));
  EXPECT_TRUE(manager_.Present(window, scene_, false));
  ASSERT_EQ(Presents(), 4u);
  EXPECT_TRUE(record_->presents[3].damage.whole);
  window->SetNeedsWholeFrame(true);
  EXPECT_TRUE(manager_.Present(window, scene_, false));
  ASSERT_EQ(Presents(), 5u);
  EXPECT_TRUE(record_->presents[4].damage.whole);
}

TEST_F(RenderBackendManagerTest,
       NothingStartsForAnEmptySceneOrANullWindowAndDropBeforeUseIsHarmless) {
  auto window = NewWindow();
  manager_.DropSurface(window.get());
  manager_.DropSurface(nullptr);
  WindowRenderScene empty;
  empty.Reset(0, 30, 255);
  EXPECT_FALSE(manager_.Present(window, empty, false));
  EXPECT_FALSE(manager_.Present(nullptr, scene_, false));
  EXPECT_EQ(start_.Starts(), 0);
  EXPECT_FALSE(manager_.StartFinished());
  // Let the test end with a finished start (the factory would otherwise wait forever).
  manager_.Present(window, scene_, false);
  start_.Fail();
}

TEST_F(RenderBackendManagerTest, DroppedOrDeadWaitingWindowsAreNotRepainted) {
  auto dropped = NewWindow();
  auto dead = NewWindow();
  auto gone = NewWindow();
  auto live = NewWindow();
  for (auto* w : {&dropped, &dead, &gone, &live}) manager_.Present(*w, scene_, false);
  manager_.DropSurface(dropped.get());
  dead->SetAlive(false);
  gone.reset();  // destroyed while waiting: never touched again
  ReleaseRecording();
  EXPECT_EQ(dropped->Invalidations(), 0);
  EXPECT_EQ(dead->Invalidations(), 0);
  EXPECT_EQ(live->Invalidations(), 1);
}

}  // namespace
