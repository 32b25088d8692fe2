#include "render/RenderBackendManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "lib/text/Utf.h"
#include "platform/gpu/sim/HeadlessRenderTarget.h"
#include "render/sim/RecordingRenderBackend.h"
#include "support/TempDir.h"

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

// One run of the program keeping its main window's first picture: a manager of its own whose
// backend start waits for the test, and whose backend hands each window a frame of the colour of
// the scene's first item.
struct KeptRun {
  std::shared_ptr<RecordingRenderBackend::Record> record =
      std::make_shared<RecordingRenderBackend::Record>();
  ControlledStart start;
  RenderBackendManager manager{start.Factory()};
  std::shared_ptr<HeadlessRenderTarget> window = std::make_shared<HeadlessRenderTarget>(40, 30);

  explicit KeptRun(const std::u16string& path, std::vector<std::u16string> shipped = {}) {
    record->takeFrames = true;
    manager.KeepFirstFrame(window.get(), path, std::move(shipped));
  }
  bool ReleaseBackend() {
    if (!start.WaitStarted()) return false;
    start.Release(std::make_unique<RecordingRenderBackend>(record));
    return WaitFor([&] { return manager.StartFinished(); });
  }
};

// A first scene: a red (or other) rectangle over an image made anew, so each run's image has an
// id of its own while its pixels are the same.
struct FirstScene {
  std::shared_ptr<PixelImage> image = std::make_shared<PixelImage>();
  WindowRenderScene scene;

  explicit FirstScene(RenderColorF color) {
    EXPECT_TRUE(image->Allocate(8, 8));
    std::memset(image->pixels, 0x40, static_cast<size_t>(image->stride) * image->height);
    scene.Reset(40, 30, 255);
    scene.FillRect(RenderRectF{0, 0, 40, 30}, color, nullptr);
    scene.DrawImage(SceneImageRef::From(image), RenderRectF{4, 4, 12, 12}, nullptr, 1, 0, nullptr,
                    false, MaskShape::None, 0, 0);
  }
};

constexpr RenderColorF kRedFill{1, 0, 0, 1};
constexpr RenderColorF kBlueFill{0, 0, 1, 1};
constexpr uint32_t kRedPixel = 0xFFFF0000;
constexpr uint32_t kBluePixel = 0xFF0000FF;

// A run whose first scene has no picture kept: the window shows nothing until the backend is in,
// and then its own frame.
void RunWithoutKeptPicture(const std::u16string& path, RenderColorF fill) {
  KeptRun run(path);
  FirstScene first(fill);
  EXPECT_FALSE(run.manager.Present(run.window, first.scene, false));
  EXPECT_EQ(run.window->FramesTaken(), 0);
  ASSERT_TRUE(run.ReleaseBackend());
  EXPECT_TRUE(run.manager.Present(run.window, first.scene, false));
}

TEST(KeptFirstFrameTest, TheNextRunShowsTheKeptPictureOfTheSameSceneBeforeTheBackendLoads) {
  ztest::TempDir dir;
  const std::u16string path = Utf8ToWide((dir / "first-frame.bin").string());

  {  // nothing kept yet: the window waits for the backend, whose first frame is then kept
    KeptRun run(path);
    FirstScene first(kRedFill);
    EXPECT_FALSE(run.manager.Present(run.window, first.scene, false));
    EXPECT_FALSE(std::filesystem::exists(dir / "first-frame.bin"));
    ASSERT_TRUE(run.ReleaseBackend());
    EXPECT_TRUE(run.manager.Present(run.window, first.scene, false));
    EXPECT_EQ(run.window->FramesTaken(), 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "first-frame.bin"));
  }
  {  // the same scene (its image made anew): shown at once, and the backend starts only then
    KeptRun run(path);
    FirstScene first(kRedFill);
    EXPECT_EQ(run.start.Starts(), 0);
    EXPECT_TRUE(run.manager.Present(run.window, first.scene, false));
    ASSERT_EQ(run.window->FramesTaken(), 1);
    EXPECT_EQ(run.window->LastFrame().Pixel(39, 29), kRedPixel);
    EXPECT_TRUE(run.start.WaitStarted());
    ASSERT_TRUE(run.ReleaseBackend());
    EXPECT_TRUE(run.record->presents.empty());
  }
  // another first scene is not shown; its picture replaces the kept one once the backend is in
  RunWithoutKeptPicture(path, kBlueFill);
  {  // so the next run shows blue; a window of another size shows nothing kept
    KeptRun run(path);
    FirstScene first(kBlueFill);
    EXPECT_TRUE(run.manager.Present(run.window, first.scene, false));
    EXPECT_EQ(run.window->LastFrame().Pixel(0, 0), kBluePixel);
    KeptRun resized(path);
    resized.window->SetClientSize(41, 30);
    EXPECT_FALSE(resized.manager.Present(resized.window, first.scene, false));
    EXPECT_EQ(resized.window->FramesTaken(), 0);
  }
}

TEST(KeptFirstFrameTest, ADamagedKeptFileIsNeitherShownNorKept) {
  ztest::TempDir dir;
  const std::u16string path = Utf8ToWide((dir / "first-frame.bin").string());
  {
    KeptRun run(path);
    FirstScene first(kRedFill);
    run.manager.Present(run.window, first.scene, false);
    ASSERT_TRUE(run.ReleaseBackend());
    run.manager.Present(run.window, first.scene, false);
  }
  const std::string whole = ztest::ReadFile(dir / "first-frame.bin");
  ztest::WriteFile(dir / "first-frame.bin", whole.substr(0, whole.size() - 1));
  RunWithoutKeptPicture(path, kRedFill);
  EXPECT_EQ(ztest::ReadFile(dir / "first-frame.bin"), whole);
}

// A picture of the scene of that fill as a run keeps it, its pixels then painted over in one
// colour, so the window shows whose pixels it took.
void WriteRepaintedPicture(const std::filesystem::path& file, RenderColorF fill, uint32_t pixel) {
  RunWithoutKeptPicture(Utf8ToWide(file.string()), fill);
  std::string bytes = ztest::ReadFile(file);
  constexpr size_t kHeadBytes = 20;  // magic, width, height, key
  ASSERT_GT(bytes.size(), kHeadBytes);
  for (size_t at = kHeadBytes; at + 4 <= bytes.size(); at += 4) std::memcpy(&bytes[at], &pixel, 4);
  ztest::WriteFile(file, bytes);
}

// A shipped picture stands in for a missing or other kept one when its keys are the scene's, and
// is never written; one of another scene or size is never shown, and the window's own frame is
// kept for the next start as without it.
TEST(KeptFirstFrameTest, AShippedPictureShowsOnlyForItsSceneAndIsNeverWritten) {
  ztest::TempDir dir;
  constexpr uint32_t kGreenPixel = 0xFF00FF00;
  constexpr uint32_t kGreyPixel = 0xFF808080;
  WriteRepaintedPicture(dir / "red-green.bin", kRedFill, kGreenPixel);
  WriteRepaintedPicture(dir / "red-grey.bin", kRedFill, kGreyPixel);
  WriteRepaintedPicture(dir / "blue-green.bin", kBlueFill, kGreenPixel);
  struct Case {
    const char* name;
    const char* kept;  // copied to the kept file first; null: none
    std::vector<const char*> shipped;
    int32_t width;
    uint32_t shown;  // 0: nothing shown before the backend
  };
  const Case cases[] = {
      {"none kept, shipped of the scene", nullptr, {"red-green.bin"}, 40, kGreenPixel},
      {"kept of another scene", "blue-green.bin", {"red-grey.bin"}, 40, kGreyPixel},
      {"the first shipped of the scene",
       nullptr,
       {"blue-green.bin", "red-grey.bin"},
       40,
       kGreyPixel},
      {"kept of the scene goes first", "red-grey.bin", {"red-green.bin"}, 40, kGreyPixel},
      {"shipped of another scene", nullptr, {"blue-green.bin"}, 40, 0},
      {"shipped of another size", nullptr, {"red-green.bin"}, 41, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path keptFile = dir / "first-frame.bin";
    std::filesystem::remove(keptFile);
    if (c.kept) std::filesystem::copy_file(dir / c.kept, keptFile);
    const std::string keptBefore = c.kept ? ztest::ReadFile(keptFile) : std::string();
    std::vector<std::u16string> shipped;
    std::vector<std::string> shippedBefore;
    for (const char* name : c.shipped) {
      shipped.push_back(Utf8ToWide((dir / name).string()));
      shippedBefore.push_back(ztest::ReadFile(dir / name));
    }
    KeptRun run(Utf8ToWide(keptFile.string()), shipped);
    run.window->SetClientSize(c.width, 30);
    FirstScene first(kRedFill);
    EXPECT_EQ(run.manager.Present(run.window, first.scene, false), c.shown != 0);
    if (c.shown != 0) {
      ASSERT_EQ(run.window->FramesTaken(), 1);
      EXPECT_EQ(run.window->LastFrame().Pixel(20, 15), c.shown);
      ASSERT_TRUE(run.ReleaseBackend());
      EXPECT_EQ(c.kept ? ztest::ReadFile(keptFile) : std::string(), keptBefore);
    } else {
      EXPECT_EQ(run.window->FramesTaken(), 0);
      ASSERT_TRUE(run.ReleaseBackend());
      // The window's own frame, then its picture kept for the next start.
      EXPECT_TRUE(run.manager.Present(run.window, first.scene, false));
      EXPECT_EQ(run.window->LastFrame().Pixel(20, 15), kRedPixel);
      EXPECT_TRUE(std::filesystem::exists(keptFile));
    }
    for (size_t i = 0; i < c.shipped.size(); ++i)
      EXPECT_EQ(ztest::ReadFile(dir / c.shipped[i]), shippedBefore[i]);
  }
}

}  // namespace
