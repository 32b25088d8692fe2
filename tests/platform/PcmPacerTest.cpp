// The wall-clock playhead of a sample-swallowing PCM, on the virtual clock: written frames against
// running time, pause, reset, under-runs and the once-per-period event.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/linux/PcmPacer.h"
#include "platform/sys/Clock.h"

namespace zaudio {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBuffer = 4800;  // 100 ms
constexpr uint32_t kPeriod = 480;   // 10 ms

TEST(PcmPacer, QueueFollowsWrittenFramesAgainstRunningTime) {
  enum class Op { kWrite, kAdvanceMs, kStart, kStop, kReset };
  struct Step {
    Op op;
    int64_t arg;
    uint32_t padding;  // after the step
  };
  const Step steps[] = {
      {Op::kWrite, 4800, 4800},  {Op::kAdvanceMs, 50, 4800},  // not started: nothing plays
      {Op::kStart, 0, 4800},     {Op::kAdvanceMs, 25, 3600},
      {Op::kWrite, 2000, 4800},                                 // never more than the buffer
      {Op::kStop, 0, 4800},      {Op::kAdvanceMs, 1000, 4800},  // paused: frozen
      {Op::kStart, 0, 4800},     {Op::kAdvanceMs, 10, 4320},
      {Op::kAdvanceMs, 200, 0},  // under-run
      {Op::kWrite, 960, 960},    // the time starved through is not owed
      {Op::kAdvanceMs, 10, 480}, {Op::kReset, 0, 0},
      {Op::kWrite, 480, 480},    {Op::kAdvanceMs, 5, 240},  // a reset stream keeps running
  };
  zsys::VirtualClock clock;
  PcmPacer pacer(clock, kRate, kBuffer, kPeriod);
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    switch (s.op) {
      case Op::kWrite:
        pacer.Wrote(static_cast<uint32_t>(s.arg));
        break;
      case Op::kAdvanceMs:
        clock.AdvanceMs(s.arg);
        break;
      case Op::kStart:
        pacer.Start();
        break;
      case Op::kStop:
        pacer.Stop();
        break;
      case Op::kReset:
        pacer.Reset();
        break;
    }
    EXPECT_EQ(pacer.Padding(), s.padding);
  }
}

TEST(PcmPacer, WaitEndsAtThePeriodOnSignalOrOnTimeout) {
  zsys::VirtualClock clock;
  PcmPacer pacer(clock, kRate, kBuffer, kPeriod);
  pacer.Wrote(kBuffer);
  pacer.Start();
  WaitStatus w = WaitStatus::kFailed;
  // A full buffer: the wait sleeps until one period has played.
  std::thread t([&] { w = pacer.Wait(200); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(9);
  ASSERT_TRUE(clock.WaitForDueSleepers());
  ASSERT_TRUE(clock.WaitForSleepers(1));
  EXPECT_EQ(pacer.Padding(), kBuffer - 432);
  clock.AdvanceMs(1);
  t.join();
  EXPECT_EQ(w, WaitStatus::kSignaled);
  EXPECT_EQ(pacer.Padding(), kBuffer - kPeriod);
  // Periods that passed unwatched leave one event.
  clock.AdvanceMs(30);
  EXPECT_EQ(pacer.Wait(0), WaitStatus::kSignaled);
  EXPECT_EQ(pacer.Wait(0), WaitStatus::kTimeout);
  // A signal wakes a waiter at once.
  std::thread t2([&] { w = pacer.Wait(1000); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  pacer.Signal();
  t2.join();
  EXPECT_EQ(w, WaitStatus::kSignaled);
  // A stopped stream has no periods: the wait runs to its time-out.
  pacer.Stop();
  std::thread t3([&] { w = pacer.Wait(50); });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(50);
  t3.join();
  EXPECT_EQ(w, WaitStatus::kTimeout);
}

}  // namespace
}  // namespace zaudio
