#pragma once
// A library with its worker: a music folder under the test's data folder, tagged FLAC files made
// on demand, a recording main window, a counting tag reader, the virtual clock and simulated
// folder watching (tests of the inotify backend drop the simulator).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppMessages.h"
#include "library/LibraryFixture.h"
#include "metadata/TagService.h"
#include "platform/fs/sim/SimDirectoryWatcher.h"
#include "platform/sys/Clock.h"
#include "support/TagFixtures.h"

namespace libtest {

// A tagged FLAC file of the given size (a padding block makes it up).
inline std::string FlacBytes(const std::string& title, size_t size = 6000,
                             const std::string& album = "Blue Hours") {
  using namespace tagtest;
  std::vector<FlacBlockSpec> blocks = {
      {0, StreamInfoBody()},
      {4, VorbisCommentBody("zelvo", {"TITLE=" + title, "ARTIST=Kit Lane", "ALBUM=" + album})}};
  const size_t bare = FlacFile(blocks, FlacAudio()).size();
  if (bare + 4 < size) blocks.push_back({1, std::string(size - bare - 4, '\0')});
  return FlacFile(blocks, FlacAudio());
}

// The main window as the library sees it: every message posted to it.
class RecordingWindow final : public MessageTarget {
 public:
  void Post(uint32_t message, uint64_t wParam, int64_t) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.emplace_back(message, wParam);
    }
    posted_.notify_all();
  }
  int Count(uint32_t message, std::optional<uint64_t> wParam = std::nullopt) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& [m, w] : messages_) n += m == message && (!wParam || w == *wParam);
    return n;
  }
  // Blocks (in real time, bounded) until the message was posted n times in all.
  bool WaitForCount(uint32_t message, int n, int realTimeoutMs = 20000) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
      int seen = 0;
      for (const auto& entry : messages_) seen += entry.first == message;
      return seen >= n;
    });
  }
  // Blocks (in real time, bounded) until the message with this wParam was posted.
  bool WaitFor(uint32_t message, uint64_t wParam, int realTimeoutMs = 20000) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return posted_.wait_for(lock, std::chrono::milliseconds(realTimeoutMs), [&] {
      for (const auto& [m, w] : messages_)
        if (m == message && w == wParam) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::vector<std::pair<uint32_t, uint64_t>> messages_;
};

class WorkerTest : public LibraryTest {
 protected:
  WorkerTest()
      : scoped_(clock_),
        music_(Base().Path() / "music"),
        window_(std::make_shared<RecordingWindow>()) {
    std::filesystem::create_directories(music_);
    hub_.emplace();
    Lib().SetNotifyWindow(window_, WM_APP_LIBRARY_PROGRESS, WM_APP_LIBRARY_CHANGED);
    Lib().SetTagReader([this](std::u16string_view path, TrackTags& tags) {
      const int n = ++reads_;
      std::unique_lock<std::mutex> lock(gateMutex_);
      if (holdFrom_ != 0 && n >= holdFrom_ && !released_) {
        held_ = true;
        gate_.notify_all();
        gate_.wait(lock, [this] { return released_; });
      }
      lock.unlock();
      return ReadFileTags(path, tags, nullptr, false);
    });
  }
  ~WorkerTest() override {
    Release();
    Lib().StopWorker(true, MediaLibrary::kNoTimeLimit);
  }

  // Tag reads from the nth on wait in the reader until Release.
  void HoldReadsFrom(int n) {
    std::lock_guard<std::mutex> lock(gateMutex_);
    holdFrom_ = reads_ + n;
    released_ = held_ = false;
  }
  // Waits (in real time, bounded) until a read is held.
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(gateMutex_);
    return gate_.wait_for(lock, std::chrono::seconds(20), [this] { return held_; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(gateMutex_);
      released_ = true;
    }
    gate_.notify_all();
  }

  const std::filesystem::path& Music() const { return music_; }
  // A FLAC file below the music folder.
  std::filesystem::path Flac(const std::string& relative, size_t size = 6000) {
    const auto path = music_ / relative;
    ztest::WriteFile(path, FlacBytes(path.stem().string(), size));
    return path;
  }
  void UseMusicFolder(bool recursive = true) {
    ASSERT_TRUE(Lib().ReplaceFolders({{W(music_), recursive}})) << Lib().LastError();
  }
  // n FLAC files in the music folder, scanned into the library, which is then opened anew.
  void ScanTracksAndRestart(int n) {
    for (int i = 0; i < n; ++i) Flac("t" + std::to_string(i) + ".flac");
    UseMusicFolder();
    Reconcile();
    ASSERT_EQ(Lib().TrackCount(), n);
    Restart();
  }
  // A full reconcile, waited for until it posted its done message; its generation.
  uint64_t Reconcile() {
    Lib().RequestFullRescan();
    const uint64_t g = Lib().Generation();
    EXPECT_TRUE(window_->WaitFor(WM_APP_LIBRARY_CHANGED, g)) << "generation " << g;
    WaitIdle();
    return g;
  }
  // Waits until the watch has queued this many tasks, lets them come due and waits until the
  // worker ran them all.
  void RunDueTasks(size_t queued) {
    for (int i = 0; i < 20000 && Lib().QueuedTasks().size() < queued; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Lib().QueuedTasks().size(), queued);
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    clock_.AdvanceMs(400);
    ASSERT_TRUE(clock_.WaitForDueSleepers());
    WaitIdle();
  }
  // Waits (in real time, bounded) until the queue is empty and the worker is not busy.
  void WaitIdle() {
    for (int i = 0; i < 20000; ++i) {
      // The queue first: a task taken from it has already raised the busy flag.
      if (Lib().QueuedTasks().empty() && !Lib().IsBusy()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the worker stayed busy: busy " << Lib().IsBusy() << ", queued "
                  << Lib().QueuedTasks().size();
  }
  std::string Meta(const std::string& key) {
    return Query("SELECT value FROM meta WHERE key='" + key + "'").value_or("<none>");
  }

  zsys::VirtualClock clock_;
  zsys::ScopedClock scoped_;
  std::filesystem::path music_;
  std::shared_ptr<RecordingWindow> window_;
  std::optional<zfs::SimWatchHub> hub_;
  std::atomic<int> reads_{0};

 private:
  std::mutex gateMutex_;  // guards the gate below
  std::condition_variable gate_;
  int holdFrom_ = 0;
  bool held_ = false;
  bool released_ = false;
};

}  // namespace libtest
