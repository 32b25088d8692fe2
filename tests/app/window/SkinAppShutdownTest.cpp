// The application's shut-down against work that ignores its cancel: web requests blocked on a
// loopback server that never answers are woken at once by the shut-down, and a pool task that
// never looks at its flag makes the budget miss, which ends the process with 0 after one line in
// the run log (none on the terminal); a library scan is stopped within the budget.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <vector>

#include "app/window/PaneHost.h"
#include "app/window/SkinApp.h"
#include "app/window/SkinWindowMain.h"
#include "dialogs/AppDialogs.h"
#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "foundation/ThreadPool.h"
#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "metadata/TagService.h"
#include "platform/net/linux/CurlHttpClient.h"
#include "platform/window/sim/SimWindowSystem.h"
#include "support/AudioFixtures.h"
#include "support/ConsoleRun.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "windows/MainSkinWindow.h"

namespace skin_app_shutdown_test {

namespace {

constexpr int kBlockedRequests = 8;

class SilentDialogs : public AppDialogs {
 public:
  void ShowMessage(const std::u16string&, const std::u16string&, MessageBoxIcon) override {}
};

struct App {
  explicit App(const ztest::TempDir& dir) {
    services.clock = &clock;
    services.dialogs = &dialogs;
    services.mediaOverlay = false;
    services.settingsPath = (dir / "settings.json").u16string();
    services.exitProcess = [this](int code) { exitCode = code; };
  }
  zsys::VirtualClock clock;
  SilentDialogs dialogs;
  SkinAppServices services;
  int exitCode = -1;
};

TEST(SkinAppShutdown, BlockedWebRequestsAreWokenAtOnce) {
  setenv("no_proxy", "127.0.0.1", 1);
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  ztest::HttpResponse never;
  never.stall = true;
  server.Serve("/never", never);
  znet::CurlHttpClient client;
  std::vector<std::future<znet::HttpResult>> requests;
  for (int i = 0; i < kBlockedRequests; ++i) {
    requests.push_back(std::async(std::launch::async, [&] {
      znet::HttpRequest r;
      r.url = server.Url("/never");
      return client.Get(r);
    }));
  }
  ASSERT_TRUE(server.WaitForStalls(kBlockedRequests));

  ztest::TempDir dir;
  App fixture(dir);
  {
    SkinApp app(fixture.services);
    app.Shutdown();
  }
  EXPECT_EQ(fixture.exitCode, -1);
  for (auto& r : requests) {
    // Woken by the shut-down, not by a time-out of their own (minutes away).
    ASSERT_EQ(r.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(r.get().ok);
  }
}

TEST(SkinAppShutdown, APoolTaskIgnoringItsFlagEndsTheProcessWithZero) {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool release = false;
  ThreadPool::Instance().Submit("ignores its cancel", [&] {
    std::unique_lock<std::mutex> l(m);
    started = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return started; });
  }
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  ResetAppDataStateForTesting();
  RuntimeLog& log = RuntimeLog::Instance();
  log.Stop();
  ASSERT_TRUE(log.Start());
  const std::string logPath = WideToUtf8(log.LogPath());
  App fixture(dir);
  testing::internal::CaptureStderr();
  {
    SkinApp app(fixture.services);
    app.Shutdown();
  }
  // The line is for developers: the run log has it, the user's terminal does not.
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("budget missed"), std::string::npos);
  const std::string err = ztest::ReadFile(logPath);
  EXPECT_NE(err.find("SkinApp::Shutdown budget missed: "), std::string::npos) << err;
  EXPECT_EQ(fixture.exitCode, 0);
  // The miss is measured on the clock the stop waited on, not on the windows' virtual clock: it
  // took at least the time it was given.
  const std::string given = "thread pool stop did not finish in ";
  const size_t at = err.find(given);
  const size_t took = err.find("(took ", at);
  ASSERT_NE(took, std::string::npos) << err;
  EXPECT_GT(std::atoi(err.c_str() + at + given.size()), 0) << err;
  EXPECT_GE(std::atoi(err.c_str() + took + 6), std::atoi(err.c_str() + at + given.size())) << err;
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.json"));  // written before the budget
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  ThreadPool::Instance().WaitIdle("test", ThreadPool::kInfinite);
}

// A library scan running at the close: the shut-down stops the library's worker (and its folder
// watch) within its budget, waiting for the file being read, and the library takes no work after.
TEST(SkinAppShutdown, TheLibraryWorkerIsStoppedWithinTheBudget) {
  ASSERT_TRUE(std::filesystem::exists(ztest::ConsoleProgram("skins") / "kelvaro-ink-jade"))
      << "the built-in skin is not built";
  ztest::TempDir dir;
  ztest::ScopedEnv data("LOCALAPPDATA", (dir / "data").string().c_str());
  const std::filesystem::path music = dir / "music";
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  for (const char* name : {"a.flac", "b.flac", "c.flac"}) ztest::WriteFile(music / name, flac);
  {
    MediaLibrary library;
    {
      std::lock_guard<std::mutex> lock(library.Mutex());
      ASSERT_TRUE(library.Open());
    }
    ASSERT_TRUE(library.ReplaceFolders({{music.u16string(), true}}));
  }

  App fixture(dir);
  zsys::ScopedClock clockScope(fixture.clock);
  zwin::SimWindowSystem system(fixture.clock);
  zwin::ScopedWindowSystem scope(system);
  SkinApp app(fixture.services);
  MainSkinWindow window(system, app);
  int exitCode = 0;
  ASSERT_TRUE(StartSkinApplication(system, app, {}, window, &exitCode));
  ASSERT_NE(app.Panes(), nullptr);
  MediaLibrary* library = app.Panes()->Library();
  ASSERT_NE(library, nullptr);
  // The first tag read waits until the shut-down is waiting for the worker.
  std::mutex m;
  std::condition_variable cv;
  bool reading = false;
  bool release = false;
  library->SetTagReader([&](std::u16string_view path, TrackTags& tags) {
    std::unique_lock<std::mutex> l(m);
    reading = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
    return ReadFileTags(path, tags, nullptr, false);
  });
  library->RequestFullRescan();
  {
    std::unique_lock<std::mutex> l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return reading; }));
  }
  auto shutdown = std::async(std::launch::async, [&] { app.Shutdown(); });
  fixture.clock.WaitForSleepers(1);  // the stop waits on the clock
  {
    std::lock_guard<std::mutex> l(m);
    release = true;
  }
  cv.notify_all();
  shutdown.get();
  EXPECT_EQ(fixture.exitCode, -1) << "the budget was missed";
  EXPECT_FALSE(library->IsBusy());
  // Stopped for good: a later request is dropped.
  library->RequestFullRescan();
  EXPECT_TRUE(library->QueuedTasks().empty());
  EXPECT_FALSE(library->IsBusy());
}

}  // namespace

}  // namespace skin_app_shutdown_test
