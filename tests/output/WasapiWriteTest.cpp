// Writing, pausing, aborting, draining and the software volume of the endpoint output, on a
// simulated endpoint and the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AppDataDir.h"
#include "foundation/DopDiagLog.h"
#include "lib/text/Utf.h"
#include "output/WasapiAudioOutput.h"
#include "platform/sys/System.h"
#include "support/FailureWords.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"

namespace wasapi_write_test {

namespace {

using zaudio::Result;
using zaudio::SimEndpointConfig;
using zaudio::WaveFormat;

std::string DopLog() {
  DopDiagLog::Instance().Close();
  return ztest::ReadFile(WideToUtf8(GetLogsDir(true)) + "/dop-diag.log");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// Shared device, 48 kHz stereo in the given mix format, buffer of `frames` frames.
SimEndpointConfig SharedDevice(WaveFormat mix, uint32_t frames) {
  SimEndpointConfig c;
  c.mixFormat = mix;
  c.bufferFrames = frames;
  return c;
}

const WaveFormat kS16 = WaveFormat::Extensible(48000, 2, 16, 16, false, 3);

// An exclusive event-driven stream (the polled initialise is refused once).
std::shared_ptr<zaudio::SimEndpoint> OpenEventDriven(ztest::SimAudioHarness& h,
                                                     WasapiAudioOutput& out, uint32_t frames) {
  SimEndpointConfig c = SharedDevice(kS16, frames);
  c.exclusiveFormats = {kS16};
  auto ep = h.AddEndpoint(c);
  ep->FailInitialize(Result::kFail, 1);
  out.SetExclusive(true);
  out.SetFormatHint(48000, 2);
  EXPECT_TRUE(out.Open()) << out.LastError();
  EXPECT_EQ(ztest::ZhCnText(out.DescribeMode()).rfind("独占模式/事件驱动", 0), 0u);
  return ep;
}

std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(i * 7 + 1);
  return v;
}

TEST(WasapiWrite, WritesEveryWholeFrameByteExact) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  auto ep = h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  const size_t prefill = ep->Captured().size();
  EXPECT_EQ(prefill, 240u * 4);
  // 4800 frames and a 3-byte tail that is not a whole frame.
  const std::vector<uint8_t> data = Pattern(4800 * 4 + 3);
  ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  const std::vector<uint8_t> cap = ep->Captured();
  ASSERT_EQ(cap.size(), prefill + 4800 * 4);
  EXPECT_EQ(0, std::memcmp(cap.data() + prefill, data.data(), 4800 * 4));
  // Less than one frame queues nothing and succeeds; so does nothing at all.
  EXPECT_TRUE(out.Write(data.data(), 3));
  EXPECT_TRUE(out.Write(data.data(), 0));
  EXPECT_EQ(ep->Captured().size(), cap.size());
}

// The writing thread asks for the audio priority at its first write, once per stream, and gives
// it back when the stream closes; opening leaves the thread alone.
TEST(WasapiWrite, WriterTakesTheAudioPriorityFromItsFirstWriteUntilTheClose) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  std::vector<uint64_t> joins, leaves;  // thread ids
  zsys::SetAudioPriorityHooks(
      {[&joins](zsys::ThreadSchedule* was) {
         was->threadId = zsys::CurrentThreadId();
         joins.push_back(was->threadId);
         return zsys::AudioPriorityGrant{zsys::AudioPriority::RealTime, 10};
       },
       [&leaves](const zsys::ThreadSchedule& was, const zsys::AudioPriorityGrant&) {
         leaves.push_back(was.threadId);
       }});
  h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  EXPECT_TRUE(joins.empty());
  const std::vector<uint8_t> data = Pattern(960 * 4);
  ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  const uint64_t self = zsys::CurrentThreadId();
  EXPECT_EQ(joins, std::vector<uint64_t>{self});
  EXPECT_TRUE(leaves.empty());
  EXPECT_NE(DopLog().find("Wasapi Pro Audio tid=" + std::to_string(self) + " SCHED_FIFO 10"),
            std::string::npos);
  out.Close();
  EXPECT_EQ(leaves, std::vector<uint64_t>{self});
  out.Close();
  EXPECT_EQ(leaves.size(), 1u);
}

// The thread that resumes a paused stream takes the audio priority then: the stream plays what
// it holds from the resume on, before that thread's first write.
TEST(WasapiWrite, ResumingThreadTakesTheAudioPriorityBeforeItsFirstWrite) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  std::vector<uint64_t> joins, leaves;  // thread ids
  zsys::SetAudioPriorityHooks(
      {[&joins](zsys::ThreadSchedule* was) {
         was->threadId = zsys::CurrentThreadId();
         joins.push_back(was->threadId);
         return zsys::AudioPriorityGrant{zsys::AudioPriority::RealTime, 10};
       },
       [&leaves](const zsys::ThreadSchedule& was, const zsys::AudioPriorityGrant&) {
         leaves.push_back(was.threadId);
       }});
  h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  ASSERT_TRUE(out.Pause());
  EXPECT_TRUE(joins.empty());
  ASSERT_TRUE(out.Resume());
  const uint64_t self = zsys::CurrentThreadId();
  EXPECT_EQ(joins, std::vector<uint64_t>{self});
  const std::vector<uint8_t> data = Pattern(960 * 4);
  ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  EXPECT_EQ(joins, std::vector<uint64_t>{self});
  out.Close();
  EXPECT_EQ(leaves, std::vector<uint64_t>{self});
}

// A running polled stream is fed a period at a time: the writer sleeps until the device has
// played one instead of looking every few milliseconds for whatever trickle of room opened.
TEST(WasapiWrite, PolledWriteFillsAPeriodAtATime) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  // 40 ms of buffer in 10 ms periods.
  auto ep = h.AddEndpoint(SharedDevice(kS16, 1920));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  ASSERT_EQ(ztest::ZhCnText(out.DescribeMode()), "共享模式/轮询 40ms");
  const size_t before = ep->Releases().size();
  const std::vector<uint8_t> second = Pattern(48000 * 4);
  for (size_t at = 0; at < second.size(); at += 1920 * 4)  // 40 ms chunks, as the engine writes
    ASSERT_TRUE(out.Write(second.data() + at, 1920 * 4)) << out.LastError();
  const std::vector<zaudio::SimEndpoint::Release> releases = ep->Releases();
  ASSERT_GT(releases.size(), before);
  const size_t count = releases.size() - before;
  // About one release per 10 ms period (a few more where chunk and period edges meet).
  EXPECT_LE(count, 110u);
  uint32_t smallest = UINT32_MAX;
  for (size_t i = before; i + 1 < releases.size(); ++i)
    smallest = std::min(smallest, releases[i].frames);
  EXPECT_GE(smallest, 240u);
}

// A device that hands its room back in a rhythm of its own, as a sound server does, is waited on:
// the writer wakes about once a step, not every few milliseconds until room shows.
TEST(WasapiWrite, PolledWriteWaitsOnADeviceThatHandsRoomBackInSteps) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  // 40 ms of buffer in 10 ms periods, its room handed back every 25 ms.
  SimEndpointConfig c = SharedDevice(kS16, 1920);
  c.roomStepNs = 25'000'000;
  auto ep = h.AddEndpoint(c);
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  const std::vector<uint8_t> second = Pattern(48000 * 4);
  const uint64_t readsBefore = ep->PaddingReads();
  const int64_t startMs = h.NowMs();
  for (size_t at = 0; at < second.size(); at += 1920 * 4)  // 40 ms chunks, as the engine writes
    ASSERT_TRUE(out.Write(second.data() + at, 1920 * 4)) << out.LastError();
  EXPECT_GE(h.NowMs() - startMs, 900);  // written as the device played it
  // 40 steps in the second: a look at the device after each wait and each write, a few more
  // where chunk edges meet (looking every few milliseconds takes about 400).
  EXPECT_LE(ep->PaddingReads() - readsBefore, 160u);
}

// A shared stream through a sound server, its room handed back once a period: 120 ms of buffer in
// 40 ms periods, and 180 ms in 60 ms periods. Fed in 40 ms chunks (and chunks off the period
// edges) for a second of audio, each period costs one look at the padding and one write, whatever
// the room the previous write left; a chunk that still fits after a write goes without a wait.
TEST(WasapiWrite, SoundServerStreamIsWrittenOncePerPeriod) {
  const struct {
    const char* name;
    uint32_t bufferFrames;
    int64_t period;  // 100-ns units
    size_t chunkFrames;
    size_t writes;  // at most, in the second
    size_t looks;   // padding reads, at most
  } cases[] = {
      {"40 ms periods, chunks of a period", 5760, 400000, 1920, 26, 26},
      {"40 ms periods, chunks off the period edges", 5760, 400000, 1176, 52, 52},
      {"60 ms periods, 40 ms chunks", 8640, 600000, 1920, 26, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::SimAudioHarness h;
    h.Clock().SetAutoAdvance(true);
    SimEndpointConfig config = SharedDevice(kS16, c.bufferFrames);
    config.defaultPeriod = c.period;
    config.roomStepNs = c.period * 100;
    auto ep = h.AddEndpoint(config);
    WasapiAudioOutput out;
    ASSERT_TRUE(out.Open());
    const std::vector<uint8_t> second = Pattern(48000 * 4);
    const std::vector<uint8_t> prefill = Pattern(c.bufferFrames * 4);
    ASSERT_TRUE(out.Write(prefill.data(), static_cast<int32_t>(prefill.size())));
    const size_t releasesBefore = ep->Releases().size();
    const uint64_t readsBefore = ep->PaddingReads();
    const uint32_t underrunsBefore = ep->Underruns();
    const int64_t startMs = h.NowMs();
    for (size_t at = 0; at < second.size(); at += c.chunkFrames * 4) {
      const size_t bytes = std::min(c.chunkFrames * 4, second.size() - at);
      ASSERT_TRUE(out.Write(second.data() + at, static_cast<int32_t>(bytes))) << out.LastError();
    }
    EXPECT_GE(h.NowMs() - startMs, 900);  // written as the device played it
    EXPECT_LE(ep->Releases().size() - releasesBefore, c.writes);
    EXPECT_LE(ep->PaddingReads() - readsBefore, c.looks);
    EXPECT_EQ(ep->Underruns(), underrunsBefore);
  }
}

// A device that can be waited on but whose wakes do not follow its playhead (a timer of its own,
// in phase, a little ahead or out of phase): 40 ms of buffer in 20 ms periods, fed a second of
// audio in 40 ms chunks as the engine writes. The writer never lets the buffer fall under a period
// before it writes, and a device woken once a period is still written about once a period (a
// chunk's last frames may go in a write of their own in the same wake).
TEST(WasapiWrite, PolledWriteNeverLetsTheBufferFallUnderAPeriod) {
  const struct {
    const char* name;
    int64_t tickNs;
    size_t maxReleases;
  } cases[] = {{"wakes in phase", 20'000'000, 52},
               {"wakes a little ahead of the playhead", 19'999'000, 78},
               {"wakes out of phase", 13'000'000, 80},
               {"wakes more often than half a period", 7'000'000, 110}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ztest::SimAudioHarness h;
    h.Clock().SetAutoAdvance(true);
    SimEndpointConfig config = SharedDevice(kS16, 1920);
    config.defaultPeriod = 200000;
    config.wakeTickNs = c.tickNs;
    auto ep = h.AddEndpoint(config);
    WasapiAudioOutput out;
    ASSERT_TRUE(out.Open());
    const std::vector<uint8_t> second = Pattern(48000 * 4);
    const size_t releasesBefore = ep->Releases().size();
    for (size_t at = 0; at < second.size(); at += 1920 * 4)
      ASSERT_TRUE(out.Write(second.data() + at, 1920 * 4)) << out.LastError();
    const std::vector<zaudio::SimEndpoint::Release> releases = ep->Releases();
    uint32_t lowest = UINT32_MAX;
    for (size_t i = releasesBefore; i < releases.size(); ++i)
      if (releases[i].running) lowest = std::min(lowest, releases[i].paddingBefore);
    EXPECT_GE(lowest, 960u);
    EXPECT_EQ(ep->Underruns(), 0u);
    EXPECT_LE(releases.size() - releasesBefore, c.maxReleases);
  }
}

TEST(WasapiWrite, PausedWriteDropsUnlessPrefillIsSet) {
  ztest::SimAudioHarness h;
  auto ep = h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  ASSERT_TRUE(out.Pause());
  const int stops = ep->StopCount();
  EXPECT_TRUE(out.Pause());  // second pause does not touch the device
  EXPECT_EQ(ep->StopCount(), stops);
  const size_t before = ep->Captured().size();
  const std::vector<uint8_t> data = Pattern(4000 * 4);
  EXPECT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  EXPECT_EQ(ep->Captured().size(), before);  // dropped

  out.SetPrefillWhilePaused(true);
  EXPECT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  // Filled up to the buffer (480 frames, 240 of them prefilled silence), then returned.
  EXPECT_EQ(ep->Captured().size(), 480u * 4);
  ASSERT_TRUE(out.Resume());
  EXPECT_TRUE(out.Resume());
  EXPECT_EQ(ep->StartCount(), 2);
}

TEST(WasapiWrite, RequestAbortWakesAnEventDrivenWriteAtOnce) {
  ztest::SimAudioHarness h;
  WasapiAudioOutput out;
  auto ep = OpenEventDriven(h, out, 480);
  const std::vector<uint8_t> data = Pattern(48000 * 4);
  bool result = true;
  const int64_t start = h.NowMs();
  std::thread writer([&] { result = out.Write(data.data(), static_cast<int32_t>(data.size())); });
  // The writer blocks on the full buffer; virtual time never moves.
  ASSERT_TRUE(h.Clock().WaitForSleepers(1));
  out.RequestAbort();
  writer.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "写入已中止");
  EXPECT_EQ(h.NowMs(), start);
  // Without ClearAbort every later write fails at once; after it, writes work again.
  EXPECT_FALSE(out.Write(data.data(), 4));
  out.ClearAbort();
  h.Clock().AdvanceMs(10);  // the device plays, room for the next write
  EXPECT_TRUE(out.Write(data.data(), 4));
}

TEST(WasapiWrite, EventDrivenWriteRunsOnTheDeviceClock) {
  ztest::SimAudioHarness h;
  WasapiAudioOutput out;
  auto ep = OpenEventDriven(h, out, 144);
  const std::vector<uint8_t> data = Pattern(4800 * 4);  // 100 ms
  bool ok = false;
  const int64_t ms =
      h.RunWhileClockMoves([&] { ok = out.Write(data.data(), static_cast<int32_t>(data.size())); });
  EXPECT_TRUE(ok) << out.LastError();
  // The device takes the data at its own pace: 100 ms of audio cannot go in faster than it plays,
  // less the few milliseconds the buffer holds. (A loaded machine may let the device starve, which
  // only adds time.)
  EXPECT_GE(ms, 85);
  EXPECT_LE(ms, 1000);
  const std::vector<uint8_t> cap = ep->Captured();
  ASSERT_GE(cap.size(), data.size());
  EXPECT_EQ(0, std::memcmp(cap.data() + cap.size() - data.size(), data.data(), data.size()));
}

TEST(WasapiWrite, DrainWaitsAtMostItsLimit) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  auto ep = h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  // A paused device never plays its buffer out: the drain ends at 480 * 3000 / 48000 + 500 ms.
  ASSERT_TRUE(out.Pause());
  const int64_t start = h.NowMs();
  out.Drain();
  EXPECT_EQ(h.NowMs() - start, 530);
  EXPECT_NE(DopLog().find("Wasapi Drain timeout maxWaitMs=530"), std::string::npos);
  EXPECT_TRUE(out.IsOpen());
}

TEST(WasapiWrite, DrainEndsWhenTheBufferHasPlayedAndStopsTheDevice) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  auto ep = h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  const int64_t start = h.NowMs();
  out.Drain();
  // 240 prefilled frames play in 5 ms.
  EXPECT_LE(h.NowMs() - start, 10);
  EXPECT_EQ(ep->StopCount(), 1);
  EXPECT_TRUE(out.IsOpen());
  // A pending abort returns at once without stopping.
  out.RequestAbort();
  out.Drain();
  EXPECT_EQ(ep->StopCount(), 1);
}

TEST(WasapiWrite, SoftwareVolumeScalesBySampleFormat) {
  struct Case {
    WaveFormat mix;
    float gain;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  auto s16 = [](int16_t a, int16_t b) {
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &a, 2);
    std::memcpy(v.data() + 2, &b, 2);
    return v;
  };
  auto s32 = [](int32_t a, int32_t b) {
    std::vector<uint8_t> v(8);
    std::memcpy(v.data(), &a, 4);
    std::memcpy(v.data() + 4, &b, 4);
    return v;
  };
  auto flt = [](float a, float b) {
    std::vector<uint8_t> v(8);
    std::memcpy(v.data(), &a, 4);
    std::memcpy(v.data() + 4, &b, 4);
    return v;
  };
  const WaveFormat kS32 = WaveFormat::Extensible(48000, 2, 32, 32, false, 3);
  const WaveFormat kFlt = WaveFormat::Extensible(48000, 2, 32, 32, true, 3);
  const WaveFormat kS24 = WaveFormat::Extensible(48000, 2, 24, 24, false, 3);
  const Case cases[] = {
      {kS16, 0.5f, s16(-3, 1001), s16(-1, 500)},       // truncation toward zero
      {kS16, 0.00005f, s16(-3, 1001), s16(0, 0)},      // silence
      {kS16, 0.99995f, s16(-3, 1001), s16(-3, 1001)},  // untouched
      {kS32, 0.5f, s32(-3, 1 << 20), s32(-1, 1 << 19)},
      {kFlt, 0.25f, flt(1.0f, -0.5f), flt(0.25f, -0.125f)},
      {kS24, 0.5f, {0xFD, 0xFF, 0xFF, 0x10, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x08, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    ztest::SimAudioHarness h;
    h.Clock().SetAutoAdvance(true);
    auto ep = h.AddEndpoint(SharedDevice(c.mix, 480));
    WasapiAudioOutput out;
    out.SetVolume(c.gain);
    ASSERT_TRUE(out.Open());
    ep->ClearCapture();
    ASSERT_TRUE(out.Write(c.in.data(), static_cast<int32_t>(c.in.size())));
    EXPECT_EQ(ep->Captured(), c.out) << c.gain;
  }
}

TEST(WasapiWrite, UnderrunsAreCountedAndLoggedAtMostEvery200ms) {
  ztest::SimAudioHarness h;
  DopDiagLog::Instance().ResetForTesting();
  auto ep = h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  const size_t before = Count(DopLog(), "play underrun #");
  const uint8_t frame[4] = {};
  for (int i = 0; i < 20; ++i) {
    h.Clock().AdvanceMs(50);  // the device plays everything out
    ASSERT_TRUE(out.Write(frame, 4));
  }
  EXPECT_EQ(out.UnderrunCount(), 20u);
  // 20 under-runs over 1000 ms: one line per 200 ms at most.
  const size_t lines = Count(DopLog(), "play underrun #") - before;
  EXPECT_GE(lines, 4u);
  EXPECT_LE(lines, 6u);
  EXPECT_GE(ep->Underruns(), 1u);
}

TEST(WasapiWrite, VanishedDeviceFailsWithClassOne) {
  ztest::SimAudioHarness h;
  h.Clock().SetAutoAdvance(true);
  auto ep = h.AddEndpoint(SharedDevice(kS16, 480));
  WasapiAudioOutput out;
  ASSERT_TRUE(out.Open());
  ep->InvalidateAt(h.Clock().NowNs() + 20'000'000);
  const std::vector<uint8_t> data = Pattern(48000 * 4);
  EXPECT_FALSE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "播放设备已失效或不存在");
  EXPECT_EQ(out.LastErrorCode(), 1);
  out.Close();
  EXPECT_FALSE(out.IsOpen());
}

}  // namespace

}  // namespace wasapi_write_test
