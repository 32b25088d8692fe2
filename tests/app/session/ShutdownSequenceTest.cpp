// The shut-down: what is saved and when, one 100 ms budget shared by the library, the Player and
// the pool, and a missed budget ending the process after one log line and a closed log, with 0
// or with the status of the signal that asked for the stop.

#include "app/session/ShutdownSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace {

class FakeShutdown : public ShutdownTarget {
 public:
  explicit FakeShutdown(zsys::VirtualClock& clock) : clock_(clock) {}

  bool mainWindow = true;
  bool clearPending = false;
  bool statsDirty = true;
  // How long each stop takes on the clock, and whether it finishes within what it is given.
  int64_t libraryMs = 0, playerMs = 0, poolMs = 0;
  // When set, the pool's stop takes this many nanoseconds and reports that it did not finish.
  int64_t poolUnfinishedNs = 0;
  std::vector<std::string> trace;
  std::vector<uint32_t> given;  // library, player, pool
  std::vector<std::string> logs;
  int exitCode = -1;
  int stopSignal = 0;
  bool writeLeft = false;  // a file's write the shut-down did not wait for still runs

  bool HasMainWindow() override { return mainWindow; }
  bool SessionClearPending() override { return clearPending; }
  bool PanesEmbeddedInMain() override { return false; }
  bool TrackStatsDirty() override { return statsDirty; }
  void RunStep(ShutdownStep step) override { trace.push_back(ShutdownStepName(step)); }
  bool StopLibrary(bool keep, uint32_t ms) override {
    trace.push_back(keep ? "stop-library keep" : "stop-library drop");
    return Stop(libraryMs, ms);
  }
  bool StopPlayer(uint32_t ms) override {
    trace.push_back("stop-player");
    return Stop(playerMs, ms);
  }
  bool WaitPoolIdle(uint32_t ms) override {
    trace.push_back("wait-pool");
    if (poolUnfinishedNs > 0) {
      given.push_back(ms);
      clock_.AdvanceNs(poolUnfinishedNs);
      return false;
    }
    return Stop(poolMs, ms);
  }
  void Log(const std::string& line) override {
    logs.push_back(line);
    trace.push_back("log");
  }
  int StopSignal() override { return stopSignal; }
  void ExitProcessNow(int code) override {
    exitCode = code;
    trace.push_back("exit");
  }
  bool WriteLeftRunning() override { return writeLeft; }

  bool Has(const std::string& step) const {
    return std::find(trace.begin(), trace.end(), step) != trace.end();
  }
  size_t IndexOf(const std::string& step) const {
    return std::find(trace.begin(), trace.end(), step) - trace.begin();
  }

 private:
  bool Stop(int64_t takesMs, uint32_t givenMs) {
    given.push_back(givenMs);
    const int64_t spent = std::min<int64_t>(takesMs, givenMs);
    clock_.AdvanceMs(takesMs > givenMs ? std::max<int64_t>(spent, takesMs) : takesMs);
    return takesMs <= givenMs;
  }
  zsys::VirtualClock& clock_;
};

TEST(ShutdownSequence, SavesFirstThenStopsWithinOneBudget) {
  zsys::VirtualClock clock;
  FakeShutdown t(clock);
  t.libraryMs = 30;
  t.playerMs = 20;
  const ShutdownReport r = RunShutdown(t, clock);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(t.exitCode, -1);
  EXPECT_EQ(t.given, (std::vector<uint32_t>{100, 70, 50}));
  for (const char* save : {"save-session", "save-track-stats", "save-settings"})
    EXPECT_LT(t.IndexOf(save), t.IndexOf("stop-library keep")) << save;
  EXPECT_LT(t.IndexOf("close-web-handles"), t.IndexOf("stop-library keep"));
  EXPECT_LT(t.IndexOf("release-instance-lock"), t.IndexOf("stop-log"));
  EXPECT_EQ(t.trace.back(), "stop-log");
  EXPECT_TRUE(t.logs.empty());
}

TEST(ShutdownSequence, ANullMainWindowSavesNothingButReleasesTheLockAndTheLog) {
  zsys::VirtualClock clock;
  FakeShutdown t(clock);
  t.mainWindow = false;
  RunShutdown(t, clock);
  for (const char* step :
       {"kill-main-timers", "capture-dock", "save-session", "save-track-stats", "invalidate-main"})
    EXPECT_FALSE(t.Has(step)) << step;
  EXPECT_TRUE(t.Has("release-instance-lock"));
  EXPECT_TRUE(t.Has("stop-log"));
}

TEST(ShutdownSequence, APendingSessionClearWritesNothing) {
  zsys::VirtualClock clock;
  FakeShutdown t(clock);
  t.clearPending = true;
  RunShutdown(t, clock);
  for (const char* step : {"capture-dock", "save-session", "save-track-stats", "save-settings"})
    EXPECT_FALSE(t.Has(step)) << step;
  EXPECT_TRUE(t.Has("stop-library drop"));  // the scan checkpoint is not kept either
}

TEST(ShutdownSequence, ASlowLibraryLeavesNothingForThePlayerAndThePoolAndEndsTheProcess) {
  zsys::VirtualClock clock;
  FakeShutdown t(clock);
  t.libraryMs = 150;  // a worker stuck in a long statement
  const ShutdownReport r = RunShutdown(t, clock);
  EXPECT_EQ(t.given, (std::vector<uint32_t>{100, 0, 0}));
  EXPECT_FALSE(r.libraryStopped);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(t.exitCode, 0);
  ASSERT_EQ(t.logs.size(), 1u);
  EXPECT_NE(t.logs[0].find("library"), std::string::npos) << t.logs[0];
  EXPECT_NE(t.logs[0].find("50 ms over"), std::string::npos) << t.logs[0];
  // The line is written, then the log closed, then the process ends.
  EXPECT_LT(t.IndexOf("log"), t.IndexOf("stop-log"));
  EXPECT_EQ(t.trace.back(), "exit");
}

TEST(ShutdownSequence, APoolTaskIgnoringItsFlagEndsTheProcess) {
  zsys::VirtualClock clock;
  FakeShutdown t(clock);
  t.poolMs = 2000;
  const ShutdownReport r = RunShutdown(t, clock);
  EXPECT_FALSE(r.poolIdle);
  EXPECT_EQ(t.exitCode, 0);
  ASSERT_EQ(t.logs.size(), 1u);
  EXPECT_NE(t.logs[0].find("thread pool"), std::string::npos) << t.logs[0];
}

// A missed budget is no success when a signal asked for the stop: the process ends with the
// signal's status, as a stop that made its budget does.
TEST(ShutdownSequence, AMissedBudgetEndsWithTheStatusOfTheSignalThatAskedForTheStop) {
  struct Case {
    int signal;
    int status;
  };
  const Case kCases[] = {{0, 0}, {SIGTERM, 143}, {SIGINT, 130}, {SIGHUP, 129}};
  for (const Case& c : kCases) {
    zsys::VirtualClock clock;
    FakeShutdown t(clock);
    t.playerMs = 500;  // a decoder that ignores its cancel
    t.stopSignal = c.signal;
    const ShutdownReport r = RunShutdown(t, clock);
    EXPECT_TRUE(r.exited) << c.signal;
    EXPECT_EQ(t.exitCode, c.status) << c.signal;
    EXPECT_EQ(t.trace.back(), "exit") << c.signal;
  }
}

// A write left running (a huge session record) is not waited for: with every stop in its budget,
// one line tells it, the log closes and the process ends, with the status a stop ends with.
TEST(ShutdownSequence, AWriteLeftRunningEndsTheProcessOnceTheLogIsClosed) {
  for (const auto& [signal, status] : {std::pair{0, 0}, std::pair{SIGTERM, 143}}) {
    zsys::VirtualClock clock;
    FakeShutdown t(clock);
    t.writeLeft = true;
    t.stopSignal = signal;
    const ShutdownReport r = RunShutdown(t, clock);
    EXPECT_TRUE(r.libraryStopped && r.playerStopped && r.poolIdle);
    EXPECT_TRUE(r.exited) << signal;
    EXPECT_EQ(t.exitCode, status) << signal;
    ASSERT_EQ(t.logs.size(), 1u);
    EXPECT_NE(t.logs[0].find("still being written"), std::string::npos) << t.logs[0];
    EXPECT_LT(t.IndexOf("log"), t.IndexOf("stop-log"));
    EXPECT_EQ(t.trace.back(), "exit");
  }
}

// A stop that did not finish is told with the time it ran over rounded up to whole milliseconds,
// or as given up when it ended inside its time: a line never reads "0 ms over".
TEST(ShutdownSequence, AMissedStopNeverReadsZeroMillisecondsOver) {
  struct Case {
    int64_t takesNs;
    const char* told;
  };
  const Case kCases[] = {
      {100'300'000, "did not finish in 100 ms (took 101 ms, 1 ms over)"},
      {100'999'999, "did not finish in 100 ms (took 101 ms, 1 ms over)"},
      {102'000'000, "did not finish in 100 ms (took 102 ms, 2 ms over)"},
      {99'600'000, "did not finish in 100 ms (gave up after 99 ms)"},
  };
  for (const Case& c : kCases) {
    zsys::VirtualClock clock;
    FakeShutdown t(clock);
    t.poolUnfinishedNs = c.takesNs;
    const ShutdownReport r = RunShutdown(t, clock);
    EXPECT_FALSE(r.poolIdle);
    EXPECT_EQ(t.exitCode, 0);
    ASSERT_EQ(t.logs.size(), 1u);
    EXPECT_NE(t.logs[0].find(std::string("thread pool stop ") + c.told), std::string::npos)
        << t.logs[0];
    EXPECT_EQ(t.logs[0].find(" 0 ms over"), std::string::npos) << t.logs[0];
  }
}

}  // namespace
