// The simulated endpoint: frames played on the virtual clock, one event per period, under-runs,
// scripted errors and the byte-exact capture.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio/sim/SimEndpoint.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/sys/Clock.h"

namespace zaudio {
namespace {

// One frame is two channels of 16 bits, so 4 bytes; the byte counts below rest on that.
const WaveFormat kS16 = WaveFormat::Extensible(48000, 2, 16, 16, false, 3);

struct Stream {
  std::shared_ptr<SimEndpoint> ep;
  std::unique_ptr<AudioClient> client;
};

// Durations are in units of 100 ns: 100000 is 10 ms, or 480 frames at 48 kHz, the default buffer.
// Only event streams pass a period, and their event handle is set here, before Start(). The checks
// are EXPECT because a fatal ASSERT can't be used in a function that returns a value.
Stream OpenStream(bool event, uint32_t frames = 480) {
  SimEndpointConfig c;
  c.mixFormat = kS16;
  c.exclusiveFormats = {kS16};
  c.bufferFrames = frames;
  Stream s{SimEndpoint::Create(c), nullptr};
  EXPECT_EQ(s.ep->Activate(&s.client), Result::kOk);
  EXPECT_EQ(s.client->Initialize(ShareMode::kExclusive, event, 100000, event ? 100000 : 0, kS16),
            Result::kOk);
  if (event) {
    EXPECT_EQ(s.client->SetEventHandle(), Result::kOk);
  }
  return s;
}

// Writes frames of one repeated byte. A failed ASSERT leaves only this helper, so the calling test
// would run on after it.
void Release(AudioClient& c, uint32_t frames, uint8_t fill, uint32_t flags = 0) {
  uint8_t* p = nullptr;
  ASSERT_EQ(c.GetBuffer(frames, &p), Result::kOk);
  std::fill(p, p + frames * 4, fill);
  ASSERT_EQ(c.ReleaseBuffer(frames, flags), Result::kOk);
}

TEST(SimEndpoint, PlaysFramesAsTheClockMovesAndCountsUnderruns) {
  zsys::VirtualClock clock;
  // The virtual clock is installed before the stream opens and, being declared earlier, outlives
  // it.
  zsys::ScopedClock scoped(clock);
  Stream s = OpenStream(false);
  Release(*s.client, 480, 0x11);
  uint32_t pad = 0;
  clock.AdvanceMs(5);
  ASSERT_EQ(s.client->GetCurrentPadding(&pad), Result::kOk);
  EXPECT_EQ(pad, 480u);  // not started: nothing plays
  ASSERT_EQ(s.client->Start(), Result::kOk);
  clock.AdvanceMs(5);
  ASSERT_EQ(s.client->GetCurrentPadding(&pad), Result::kOk);
  EXPECT_EQ(pad, 240u);
  uint8_t* p = nullptr;
  // 240 of the 480 frames are still queued, so 240 are free and a request for 241 is one too many.
  EXPECT_EQ(s.client->GetBuffer(241, &p), Result::kBufferTooLarge);
  EXPECT_EQ(s.ep->PlayedFrames(), 240u);
  clock.AdvanceMs(20);  // plays out and starves: one under-run
  ASSERT_EQ(s.client->GetCurrentPadding(&pad), Result::kOk);
  EXPECT_EQ(pad, 0u);
  // Starving on counts as the same under-run; it takes new data running dry to add a second.
  clock.AdvanceMs(20);
  ASSERT_EQ(s.client->GetCurrentPadding(&pad), Result::kOk);
  EXPECT_EQ(s.ep->Underruns(), 1u);
  // The silent flag overrides the 0x22 fill, so the capture holds zeros. At 48 frames per ms the
  // 10 frames are gone within the next millisecond, which makes under-run two.
  Release(*s.client, 10, 0x22, kBufferFlagSilent);
  clock.AdvanceMs(1);
  ASSERT_EQ(s.client->GetCurrentPadding(&pad), Result::kOk);
  EXPECT_EQ(s.ep->Underruns(), 2u);
  // Capture: 480 frames of 0x11, then 10 silent frames as zeros.
  const auto cap = s.ep->Captured();
  ASSERT_EQ(cap.size(), 490u * 4);
  EXPECT_EQ(cap[0], 0x11);
  EXPECT_EQ(cap[480 * 4], 0x00);
  const auto rel = s.ep->Releases();
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_TRUE(rel[1].silent);
}

TEST(SimEndpoint, SignalsOneEventPerPeriodAndWakesOnSignal) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  Stream s = OpenStream(true);
  ASSERT_EQ(s.client->Start(), Result::kOk);
  // No period has passed: a wait times out on the clock.
  WaitStatus w = WaitStatus::kFailed;
  std::thread t([&] { w = s.client->WaitForEvent(50); });
  // The clock moves only once the waiter sleeps on it; otherwise the period could end before the
  // wait begins and the blocking path would go untested.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(9);
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(1);  // period boundary at 10 ms
  t.join();
  EXPECT_EQ(w, WaitStatus::kSignaled);
  // Signal from another thread wakes at once.
  std::thread t2([&] { w = s.client->WaitForEvent(1000); });
  // The clock stands still from here to the join, so neither a period nor the 1000 ms time-out can
  // end this wait, only the signal.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  s.client->SignalEvent();
  t2.join();
  EXPECT_EQ(w, WaitStatus::kSignaled);
  // Two periods pass between waits: one event, then the wait blocks again.
  clock.AdvanceMs(20);
  EXPECT_EQ(s.client->WaitForEvent(0), WaitStatus::kSignaled);
  EXPECT_EQ(s.client->WaitForEvent(0), WaitStatus::kTimeout);
}

TEST(SimEndpoint, ScriptedErrors) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  SimEndpointConfig c;
  c.exclusiveFormats = {kS16};
  auto ep = SimEndpoint::Create(c);
  ep->FailActivate(Result::kDeviceInUse, 2);
  std::unique_ptr<AudioClient> client;
  EXPECT_EQ(ep->Activate(&client), Result::kDeviceInUse);
  EXPECT_EQ(ep->Activate(&client), Result::kDeviceInUse);
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  // A second exclusive stream finds the device in use.
  ASSERT_EQ(client->Initialize(ShareMode::kExclusive, false, 100000, 0, kS16), Result::kOk);
  std::unique_ptr<AudioClient> other;
  ASSERT_EQ(ep->Activate(&other), Result::kOk);
  EXPECT_EQ(other->Initialize(ShareMode::kExclusive, false, 100000, 0, kS16), Result::kDeviceInUse);
  // The format is refused although the first stream still holds the device exclusively, so here
  // the format error wins over the in-use one.
  EXPECT_EQ(other->Initialize(ShareMode::kShared, false, 100000, 0, kS16),
            Result::kUnsupportedFormat);  // not the mix format
  // 1'000'000 ns is 1 ms: the device still answers before that moment and is gone once the clock
  // reaches it exactly, for the open client and for new activations alike.
  ep->InvalidateAt(clock.NowNs() + 1'000'000);
  uint32_t pad = 0;
  EXPECT_EQ(client->GetCurrentPadding(&pad), Result::kOk);
  clock.AdvanceMs(1);
  EXPECT_EQ(client->GetCurrentPadding(&pad), Result::kDeviceInvalidated);
  EXPECT_EQ(ep->Activate(&other), Result::kDeviceInvalidated);
  EXPECT_EQ(ep->State(), kDeviceNotPresent);
}

TEST(SimEndpoint, NotAlignedReportsTheAlignedSize) {
  SimEndpointConfig c;
  c.exclusiveFormats = {kS16};
  auto ep = SimEndpoint::Create(c);
  ep->NotAlignedOnFirstInitialize(1056);
  std::unique_ptr<AudioClient> client;
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  EXPECT_EQ(client->Initialize(ShareMode::kExclusive, true, 30000, 30000, kS16),
            Result::kBufferSizeNotAligned);
  uint32_t frames = 0;
  // The refused client still reports the size to retry with: 1056 frames at 48 kHz are 22 ms, the
  // 220000 asked of a newly activated client below.
  EXPECT_EQ(client->GetBufferSize(&frames), Result::kOk);
  EXPECT_EQ(frames, 1056u);
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  EXPECT_EQ(client->Initialize(ShareMode::kExclusive, true, 220000, 220000, kS16), Result::kOk);
}

TEST(SimEndpoint, EnumeratorKeepsOrderAndDefault) {
  SimEndpointEnumerator en;
  SimEndpointConfig a;
  a.id = u"a";
  SimEndpointConfig b;
  b.id = u"b";
  en.Add(SimEndpoint::Create(a));
  en.Add(SimEndpoint::Create(b));
  std::shared_ptr<Endpoint> def;
  ASSERT_EQ(en.GetDefaultEndpoint(&def), Result::kOk);
  EXPECT_EQ(def->Id(), u"a");
  // The first endpoint added was the default until now; naming another leaves the order of the
  // list as it was.
  en.SetDefault(u"b");
  ASSERT_EQ(en.GetDefaultEndpoint(&def), Result::kOk);
  EXPECT_EQ(def->Id(), u"b");
  const auto list = en.EnumerateActiveRenderEndpoints();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->Id(), u"a");
  std::shared_ptr<Endpoint> none;
  EXPECT_EQ(en.GetDevice(u"c", &none), Result::kNotFound);
}

}  // namespace
}  // namespace zaudio
