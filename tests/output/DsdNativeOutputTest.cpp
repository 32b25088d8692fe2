// DSDNativeOutput on simulated devices (SimKs, SimAsioDriver): the decision flow of Open, the ring
// writer (margin, bit order, idle fill, stall watchdog), drain, pause, and a DSF file end to end.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "foundation/DopDiagLog.h"
#include "foundation/PoolBuf.h"
#include "media/FFmpegAudioDecoder.h"
#include "media/TrackInfo.h"
#include "output/DSDNativeOutput.h"
#include "output/DSDNativeOutputImpl.h"
#include "output/KsBitReverse.h"
#include "output/KsPinStream.h"
#include "platform/sys/System.h"
#include "support/AudioFixtures.h"
#include "support/DsdFixtures.h"
#include "support/FailureWords.h"

namespace dsd_native_output_test {

namespace {

using zaudio::SimKsPinSpec;

// Drives DSDNativeOutput from Open to Close on simulated devices and then compares the bytes that
// the device recorded as played. Open ends on one of two roads, a kernel streaming pin or the
// vendor's ASIO driver, and the rig's pins, service name and drivers decide which. Time is
// simulated: the ring tests let the clock advance by itself, while the vendor tests deliver driver
// callbacks and move the clock by hand. Calls that wait for the device therefore run on a second
// thread there. The fixtures hold the rig and the state that must be reset between tests.
constexpr int32_t kDsd64 = 2822400;
constexpr int32_t kDsd256 = 11289600;
constexpr uint32_t kRingBytes = 65536;

// The default window holds both DSD64 rates, 352800 and 2822400. Passing 2822400 for both ends
// leaves the bit rate as the only choice.
SimKsPinSpec DsdPin(uint32_t minHz = 44100, uint32_t maxHz = 2822400) {
  SimKsPinSpec pin;
  pin.dataRanges = zaudio::BuildKsDataRanges({ztest::DsdRange(minHz, maxHz)});
  return pin;
}

// Splits what the device played into the idle lead-in, the body and the idle tail.
struct Played {
  size_t lead = 0;
  std::vector<uint8_t> body;
  bool tailIdle = true;
};
// Idle bytes are recognised by value alone, so a body that begins with 0x69 would lose its start
// to the lead-in. Callers use other byte values.
Played SplitPlayed(const std::vector<uint8_t>& played, size_t bodyBytes) {
  Played p;
  while (p.lead < played.size() && played[p.lead] == 0x69) ++p.lead;
  // If the device played less than expected, the body comes out shorter than bodyBytes instead of
  // reading past the end, and the caller's size check reports it.
  const size_t end = std::min(played.size(), p.lead + bodyBytes);
  p.body.assign(played.begin() + p.lead, played.begin() + end);
  for (size_t i = end; i < played.size(); ++i) p.tailIdle = p.tailIdle && played[i] == 0x69;
  return p;
}

// gtest builds a new fixture for each test, so rig_ starts with the USB DAC endpoint only; filters
// and drivers are added by the test.
class DsdNativeOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    // The log is shared by the whole process. Without the reset, DopDiagHas could find a line that
    // an earlier test wrote.
    DopDiagLog::Instance().ResetForTesting();
    rig_.AddUsbDac();
  }

  // The DAC's pin takes PCM only: native DSD goes through its vendor driver.
  void AddVendorOnlyDac(zaudio::SimAsioDriver& sim) {
    SimKsPinSpec pcmOnly;
    pcmOnly.dataRanges = zaudio::BuildKsDataRanges({ztest::PcmRange(384000)});
    rig_.AddDacFilter(pcmOnly);
    // The driver object belongs to the test. Tests declare it before the output, so the output,
    // which may still use it, is destroyed first.
    rig_.AddVendorDriver(&sim);
  }

  // Must run before Open, which refuses to start without passthrough. The channel count is fixed
  // at 2, and the frame size of 2 bytes expected in the tests follows from it.
  void Configure(DSDNativeOutput& out, int32_t bitRate = kDsd64, bool lsbFirst = true) {
    out.SetDeviceId(ztest::kDsdDacEndpointId);
    out.SetDsdPassthrough(bitRate, 2, lsbFirst);
  }

  ztest::DsdRig rig_;
};

TEST_F(DsdNativeOutputTest, OpenWithoutPassthroughOpensNothing) {
  rig_.AddDacFilter(DsdPin());
  DSDNativeOutput out;
  out.SetDeviceId(ztest::kDsdDacEndpointId);
  EXPECT_FALSE(out.Open());
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "DSDNative：仅支持 Native DSD");
  EXPECT_EQ(out.LastErrorCode(), 0);
  // A usable DSD pin is present, so the empty list shows that the passthrough check comes before
  // any device is touched.
  EXPECT_TRUE(rig_.Ks().OpenedPaths().empty());
  EXPECT_TRUE(out.Format().IsZero());
  EXPECT_STREQ(out.BackendName(), "DSDNative");
}

TEST_F(DsdNativeOutputTest, PinRateDecidesBetweenPinAndVendorRoad) {
  struct Case {
    const char* name;
    SimKsPinSpec pin;
    int32_t expectRate;
    bool vendor;
  };
  SimKsPinSpec byteRate = DsdPin();
  byteRate.accept = {{.rate = 352800}};
  SimKsPinSpec bitRate = DsdPin(2822400, 2822400);
  SimKsPinSpec settledLow = DsdPin();
  // The pin accepts 352800 but then reports 176400, which is neither the byte rate nor the bit
  // rate. Playing on would run at half speed, so the output has to give the pin up.
  settledLow.accept = {{.rate = 352800, .actualRate = 176400}};
  SimKsPinSpec generic = DsdPin();
  const Case cases[] = {
      {"byte rate", byteRate, 352800, false},
      {"bit rate", bitRate, 2822400, false},
      {"176400 rejected", settledLow, 352800, true},
  };
  for (const Case& c : cases) {
    // This local rig replaces the fixture's one for the case, so that pins and drivers do not pile
    // up over the loop.
    ztest::DsdRig rig;
    DopDiagLog::Instance().ResetForTesting();
    rig.AddUsbDac();
    rig.AddDacFilter(c.pin);
    zaudio::SimAsioDriver sim;
    // The vendor driver is there in every case, which shows that a working pin is preferred and
    // the driver is used only after the pin was rejected.
    rig.AddVendorDriver(&sim);
    DSDNativeOutput out;
    Configure(out);
    ASSERT_TRUE(out.Open()) << c.name << ": " << out.LastError();
    EXPECT_EQ(out.Format().sampleRate, c.expectRate) << c.name;
    EXPECT_EQ(out.Format().frameBytes, 2) << c.name;
    EXPECT_TRUE(out.IsExclusive()) << c.name;
    EXPECT_TRUE(out.NativeDsdEstablished()) << c.name;
    EXPECT_EQ(out.State().HostOpen(), c.vendor) << c.name;
    if (c.vendor) {
      EXPECT_TRUE(ztest::DopDiagHas(
          "KS Native reject rate mismatch got=176400 wantByte=352800 wantBit=2822400"));
      EXPECT_TRUE(ztest::DopDiagHas("KS Open OK via vendor IASIO Native (no ASIO SDK)"));
      EXPECT_EQ(out.DescribeMode().rfind("Sim DSD DAC ASIO 2822400Hz DSD 2ch", 0), 0u);
      // The rejected pin was stopped and released before the vendor road.
      auto stream = rig.Ks().LastStream();
      ASSERT_TRUE(stream);
      EXPECT_TRUE(stream->released);
      ASSERT_FALSE(stream->states.empty());
      // The last state must be stop: a pin left running would still hold the device when the
      // vendor driver opens it.
      EXPECT_EQ(stream->states.back(), zaudio::KsPinState::kStop);
    } else {
      EXPECT_EQ(out.DescribeMode(),
                "USB\\VID_20B1&PID_0008 tusbaudio (Sim USB Audio) ikscontrol=0");
    }
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_FALSE(out.NativeDsdEstablished());
    // Callers can still read the format of the stream that has just ended.
    EXPECT_EQ(out.Format().sampleRate, c.expectRate) << "format kept after Close";
  }
}

TEST_F(DsdNativeOutputTest, OpenFailures) {
  struct Case {
    const char* name;
    std::u16string service;
    SimKsPinSpec pin;
    uint32_t openError;
    int32_t bitRate;
    const char* error;
    int32_t code;
    bool denied;
    bool vendorUncreatable = false;
  };
  SimKsPinSpec pcmOnly;
  pcmOnly.dataRanges = zaudio::BuildKsDataRanges({ztest::PcmRange(384000)});
  SimKsPinSpec noRun = DsdPin();
  noRun.failState = zaudio::KsPinState::kRun;
  SimKsPinSpec source = DsdPin();
  source.communication = zaudio::kKsCommSource;
  // DSD256 needs a byte rate of 11289600 / 8 = 1411200, above the pin's 384000, so it is refused
  // as a rate. DSD64 needs 352800, which fits, so that case gets as far as the search for a vendor
  // driver. The code is 2 where a system call failed and 0 where the output itself turned the
  // device down.
  const Case cases[] = {
      {"DSD256 above the pin's PCM maximum", u"tusbaudio", pcmOnly, 0, kDsd256,
       "设备不支持该 DSD 倍率 Native", 0, false},
      {"no vendor driver on this platform", u"tusbaudio", pcmOnly, 0, kDsd64,
       "no matching vendor ASIO DLL for this WASAPI device", 0, false},
      {"access denied", u"tusbaudio", DsdPin(), zaudio::kKsErrAccessDenied, kDsd64,
       "KS CreateFile ACCESS_DENIED（MSIX 沙盒或权限不足）: Win32 5", 2, true},
      {"pin never runs", u"tusbaudio", noRun, 0, kDsd64, "KSSTATE_RUN 失败: Win32 31", 2, false},
      {"no render sink", u"tusbaudio", source, 0, kDsd64,
       "未找到匹配的 KS 音频过滤器（usbaudio2 WaveRT 针脚）", 0, false},
      {"vendor driver cannot be created", u"tusbaudio", pcmOnly, 0, kDsd64,
       "CoCreateInstance failed hr=0x80040154", 2, false, true},
  };
  for (const Case& c : cases) {
    ztest::DsdRig rig;
    rig.AddUsbDac(c.service);
    if (c.vendorUncreatable) {
      zaudio::AsioDriverEntry e;
      e.name = u"Sim DSD DAC ASIO";
      e.dllPath = u"C:/simtusbaudioasio.dll";
      // The entry is listed without a driver object behind it, so the search finds a match and the
      // failure comes only when the driver is created.
      rig.Asio().Add(e, nullptr);
    }
    zaudio::SimKsFilterSpec f;
    f.path = ztest::kDsdDacFilterPath;
    f.instanceId = ztest::kDsdDacInstance;
    f.classes = {zaudio::KsInterfaceClass::kAudio};
    f.openError = c.openError;
    f.pins = {c.pin};
    rig.Ks().AddFilter(f);
    DSDNativeOutput out;
    Configure(out, c.bitRate);
    EXPECT_FALSE(out.Open()) << c.name;
    EXPECT_EQ(ztest::ZhCnText(out.LastError()), c.error) << c.name;
    EXPECT_EQ(out.LastErrorCode(), c.code) << c.name;
    EXPECT_EQ(out.AccessDenied(), c.denied) << c.name;
    EXPECT_FALSE(out.IsOpen()) << c.name;
    EXPECT_FALSE(out.NativeDsdEstablished()) << c.name;
  }
}

TEST_F(DsdNativeOutputTest, DevicesWithoutANativeEntryAreRefused) {
  // An endpoint with no USB identity and no private interface.
  zaudio::SimEndpointConfig c;
  c.id = u"{pci}.speakers";
  c.name = u"Speakers";
  // The DAC from SetUp is still present. The refusal therefore concerns the selected endpoint, and
  // the output does not switch to another device that could play DSD.
  rig_.Audio().AddEndpoint(c);
  DSDNativeOutput out;
  out.SetDeviceId(u"{pci}.speakers");
  out.SetDsdPassthrough(kDsd64, 2, true);
  EXPECT_FALSE(out.Open());
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "所选设备无 DSD Native 驱动入口");
  EXPECT_EQ(out.LastErrorCode(), 0);
}

TEST_F(DsdNativeOutputTest, GenericClassDriverGoesToTheVendorRoad) {
  // The Windows class driver has no native DSD pin; the Linux one (snd-usb-audio) has.
  struct Case {
    std::u16string service;
    bool vendor;
  };
  // Both cases have the same DSD pin and the same vendor driver; only the service name differs.
  for (const Case& c : {Case{u"usbaudio2", true}, Case{u"snd-usb-audio", false}}) {
    ztest::DsdRig rig;
    rig.AddUsbDac(c.service);
    rig.AddDacFilter(DsdPin());
    zaudio::SimAsioDriver sim;
    zaudio::AsioDriverEntry e;
    e.name = u"Generic";
    e.dllPath = u"C:/x/usbaudioasio.dll";
    rig.Asio().Add(e, &sim);
    DSDNativeOutput out;
    Configure(out);
    ASSERT_TRUE(out.Open()) << out.LastError();
    EXPECT_EQ(out.State().HostOpen(), c.vendor) << WideToUtf8(c.service);
    // With usbaudio2 the pin is not even tried, although its ranges claim DSD. With snd-usb-audio
    // the pin is used and the vendor driver stays closed.
    EXPECT_EQ(rig.Ks().CreateAttempts().empty(), c.vendor) << WideToUtf8(c.service);
  }
}

// Adds the ring stream to the base fixture and watches which thread asks for audio priority and
// when it gives it back.
class DsdRingTest : public DsdNativeOutputTest {
 protected:
  // The writer's priority requests are recorded instead of reaching the scheduler.
  void SetUp() override {
    DsdNativeOutputTest::SetUp();
    zsys::SetAudioPriorityHooks(
        {[this](zsys::ThreadSchedule* was) {
           was->threadId = zsys::CurrentThreadId();
           joins_.push_back(was->threadId);
           // The granted value reappears in the diagnostic log as "nice -10", which one of the
           // tests looks for.
           return zsys::AudioPriorityGrant{zsys::AudioPriority::RaisedNice, -10};
         },
         [this](const zsys::ThreadSchedule& was, const zsys::AudioPriorityGrant&) {
           leaves_.push_back(was.threadId);
         }});
  }
  // The hooks are global and capture this fixture, so they must be cleared before it is destroyed.
  // gtest calls TearDown after the test body, so releases made by the output's destructor are
  // still recorded.
  void TearDown() override { zsys::SetAudioPriorityHooks({}); }

  // A failed ASSERT leaves only this helper, not the calling test, which then runs on with a
  // closed output. Look at the first failure reported.
  void OpenRing(DSDNativeOutput& out, bool lsbFirst) {
    SimKsPinSpec pin = DsdPin();
    pin.ringBytes = kRingBytes;
    rig_.AddDacFilter(pin);
    Configure(out, kDsd64, lsbFirst);
    ASSERT_TRUE(out.Open()) << out.LastError();
    ASSERT_EQ(out.State().ringSize, kRingBytes);
    ASSERT_EQ(out.Format().sampleRate, 352800);
  }

  // There is no lock: the tests that read these vectors also write from their own thread.
  std::vector<uint64_t> joins_, leaves_;  // thread ids of the priority requests and releases
};

TEST_F(DsdRingTest, KeepsTheMarginReversesLsbFirstBytesAndFillsIdle) {
  struct Case {
    bool lsbFirst;
    uint8_t expected;
  };
  for (const Case& c : {Case{true, 0x80}, Case{false, 0x01}}) {
    ztest::DsdRig rig;
    rig.AddUsbDac();
    DopDiagLog::Instance().ResetForTesting();
    // The clock has to move while the writer waits for room. Otherwise a single thread could not
    // write more than the ring holds.
    rig.Clock().SetAutoAdvance(true);
    SimKsPinSpec pin = DsdPin();
    pin.ringBytes = kRingBytes;
    rig.AddDacFilter(pin);
    DSDNativeOutput out;
    Configure(out, kDsd64, c.lsbFirst);
    ASSERT_TRUE(out.Open()) << out.LastError();
    // Three rings and 1000 bytes make the cursor wrap several times and stop away from a ring
    // boundary.
    const size_t bytes = 3 * kRingBytes + 1000;
    const std::vector<uint8_t> data(bytes, 0x01);
    ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(bytes)));
    // The writer stops a margin short of the play position.
    DSDNativeOutput::Impl& s = out.State();
    const uint64_t pos = ReadPlayPosition(s);
    // Distance from the write cursor forward to the play position. Adding one ring before the
    // modulo keeps it positive after a wrap: position 1000 and cursor 50000 give 16536.
    const uint32_t gap =
        static_cast<uint32_t>((pos % kRingBytes + kRingBytes - s.writeCursor) % kRingBytes);
    EXPECT_GE(gap, 8192u);
    // The head shows 01 in both cases, so the log line prints the source bytes before any bit
    // reversal. The margin of 8192 is an eighth of the ring, since ten milliseconds are only 7056
    // bytes.
    EXPECT_TRUE(ztest::DopDiagHas("rtBuf=65536 safety=8192 head=[01 01 01 01]"));
    // Close does not stand in for this: the drain lets the device play what is still in the ring
    // before the stream is stopped.
    out.Drain();
    out.Close();
    const auto stream = rig.Ks().LastStream();
    ASSERT_TRUE(stream);
    const Played p = SplitPlayed(stream->played, bytes);
    EXPECT_GE(p.lead, static_cast<size_t>(kRingBytes)) << "the idle prefill plays first";
    ASSERT_EQ(p.body.size(), bytes);
    for (size_t i = 0; i < bytes; ++i) ASSERT_EQ(p.body[i], c.expected) << i;
    EXPECT_TRUE(p.tailIdle) << "after the drain the device plays idle, not old audio";
  }
}

TEST_F(DsdRingTest, WriterJoinsProAudioAtFirstWriteAndLeavesAtRelease) {
  rig_.Clock().SetAutoAdvance(true);
  DSDNativeOutput out;
  OpenRing(out, false);
  EXPECT_TRUE(joins_.empty()) << "opening leaves the thread alone";
  const std::vector<uint8_t> data(4096, 0x01);
  ASSERT_TRUE(out.Write(data.data(), 4096));
  ASSERT_TRUE(out.Write(data.data(), 4096));
  const uint64_t self = zsys::CurrentThreadId();
  // Two writes give one entry, so the request is tied to the stream and not to the single call.
  EXPECT_EQ(joins_, std::vector<uint64_t>{self}) << "once per stream, by the writing thread";
  EXPECT_TRUE(leaves_.empty());
  EXPECT_TRUE(ztest::DopDiagHas("KS Pro Audio tid=" + std::to_string(self) + " nice -10"));
  out.Close();
  EXPECT_EQ(leaves_, std::vector<uint64_t>{self});
  out.Close();  // nothing left to release
  EXPECT_EQ(leaves_.size(), 1u);
}

TEST_F(DsdRingTest, ResumingThreadJoinsProAudioBeforeItsNextWrite) {
  rig_.Clock().SetAutoAdvance(true);
  DSDNativeOutput out;
  OpenRing(out, false);
  ASSERT_TRUE(out.Pause());
  EXPECT_TRUE(joins_.empty());
  ASSERT_TRUE(out.Resume());
  const uint64_t self = zsys::CurrentThreadId();
  // After a resume the device consumes the ring at once, so the thread needs its priority before
  // it writes. The write below must not ask again.
  EXPECT_EQ(joins_, std::vector<uint64_t>{self}) << "the ring plays from the resume on";
  const std::vector<uint8_t> data(4096, 0x01);
  ASSERT_TRUE(out.Write(data.data(), 4096));
  EXPECT_EQ(joins_, std::vector<uint64_t>{self});
  out.Close();
  EXPECT_EQ(leaves_, std::vector<uint64_t>{self});
}

TEST_F(DsdRingTest, PassthroughChangeWhileOpenTurnsTheNextBytes) {
  rig_.Clock().SetAutoAdvance(true);
  DSDNativeOutput out;
  OpenRing(out, true);
  const std::vector<uint8_t> data(4096, 0x01);
  ASSERT_TRUE(out.Write(data.data(), 4096));
  // The bit order is read at each write, so bytes already in the ring keep the order they were
  // written with.
  out.SetDsdPassthrough(kDsd64, 2, false);
  ASSERT_TRUE(out.Write(data.data(), 4096));
  out.Drain();
  out.Close();
  const Played p = SplitPlayed(rig_.Ks().LastStream()->played, 8192);
  ASSERT_EQ(p.body.size(), 8192u);
  // Byte 4095 is the last of the first write and reversed, 0x01 to 0x80; byte 4096 is the first of
  // the second write and unchanged.
  EXPECT_EQ(p.body[4095], 0x80);
  EXPECT_EQ(p.body[4096], 0x01);
}

TEST_F(DsdRingTest, PauseAndResumeReplayNoOldAudio) {
  rig_.Clock().SetAutoAdvance(true);
  DSDNativeOutput out;
  OpenRing(out, false);
  const size_t n = 2 * kRingBytes;
  // Different values let the two writes be told apart in what was played. Neither is the idle
  // byte, and with lsbFirst false they reach the device unchanged.
  const std::vector<uint8_t> a(n, 0x11), b(n, 0x22);
  ASSERT_TRUE(out.Write(a.data(), static_cast<int32_t>(n)));
  ASSERT_TRUE(out.Pause());
  rig_.Clock().AdvanceMs(500);  // paused: the device does not move
  ASSERT_TRUE(out.Resume());
  ASSERT_TRUE(out.Write(b.data(), static_cast<int32_t>(n)));
  out.Drain();
  out.Close();
  const auto played = rig_.Ks().LastStream()->played;
  // firstB starts at the end so that std::min can lower it. If a value never appears, the counts
  // below fail.
  size_t countA = 0, countB = 0, lastA = 0, firstB = played.size();
  for (size_t i = 0; i < played.size(); ++i) {
    if (played[i] == 0x11) {
      ++countA;
      lastA = i;
    } else if (played[i] == 0x22) {
      ++countB;
      firstB = std::min(firstB, i);
    } else {
      ASSERT_EQ(played[i], 0x69) << i;
    }
  }
  // Each byte must be played exactly once. Old ring content replayed after the resume would raise
  // countA above n, and audio dropped by the pause would lower it.
  EXPECT_EQ(countA, n);
  EXPECT_EQ(countB, n);
  EXPECT_LT(lastA, firstB);
}

TEST_F(DsdRingTest, StalledPositionEndsTheWriteAfterTheWatchdog) {
  rig_.Clock().SetAutoAdvance(true);
  DSDNativeOutput out;
  OpenRing(out, true);
  // Set after Open, so that the stream starts normally and only the writer meets a position that
  // stands still.
  rig_.Ks().SetStalled(true);
  const int64_t start = rig_.Clock().NowMs();
  // Two rings cannot fit, so the write has to wait for a position that never moves.
  const std::vector<uint8_t> data(2 * kRingBytes, 0x01);
  EXPECT_FALSE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  const int64_t waited = rig_.Clock().NowMs() - start;
  EXPECT_GE(waited, kKsRingStallTimeoutMs);
  // The time is simulated, so the upper bound can be tight and does not depend on how busy the
  // machine is.
  EXPECT_LT(waited, kKsRingStallTimeoutMs + 100);
  EXPECT_EQ(out.LastErrorCode(), 1);
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "KS WaveRT 播放位置停止前进");
}

TEST_F(DsdRingTest, PausedWriterWaitsUntilAbortWithoutTheWatchdog) {
  rig_.Clock().SetAutoAdvance(true);
  DSDNativeOutput out;
  OpenRing(out, true);
  ASSERT_TRUE(out.Pause());
  EXPECT_TRUE(out.Pause());  // the state already holds
  const int64_t start = rig_.Clock().NowMs();
  const std::vector<uint8_t> data(2 * kRingBytes, 0x01);
  auto write = std::async(std::launch::async, [&] {
    return out.Write(data.data(), static_cast<int32_t>(data.size()));
  });
  // The writer's own waits move the simulated clock. The real sleep here only gives it time to
  // run, until three stall timeouts have passed.
  while (rig_.Clock().NowMs() - start < 3 * kKsRingStallTimeoutMs)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Still waiting: while paused a position that stands still is expected, so the watchdog must not
  // end the write.
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  out.RequestAbort();
  EXPECT_FALSE(write.get());
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "KS Write 中止");
  EXPECT_EQ(out.LastErrorCode(), 0);
  // Without ClearAbort every later write ends at once.
  EXPECT_FALSE(out.Write(data.data(), 2));
  out.ClearAbort();
  // The aborted write left the stream usable. Both calls are needed, ClearAbort to accept writes
  // again and Resume to let the device move.
  ASSERT_TRUE(out.Resume());
  EXPECT_TRUE(out.Write(data.data(), 1024));
}

TEST_F(DsdNativeOutputTest, StandardStreamingWithoutARing) {
  SimKsPinSpec pin = DsdPin();
  pin.hasRing = false;
  rig_.AddDacFilter(pin);
  DSDNativeOutput out;
  Configure(out);
  ASSERT_TRUE(out.Open()) << out.LastError();
  EXPECT_EQ(out.State().ringAddress, nullptr);
  const uint8_t data[4] = {0x01, 0x02, 0x03, 0x04};
  ASSERT_TRUE(out.Write(data, 4));
  // An empty write is refused but leaves the stream as it was: the bytes played below are exactly
  // the first four.
  EXPECT_FALSE(out.Write(data, 0));
  EXPECT_EQ(ztest::ZhCnText(out.LastError()), "KS 未打开");
  out.Drain();
  EXPECT_EQ(rig_.Ks().LastStream()->drainCalls, 1);
  out.Close();
  // Each byte is reversed, for example 0x03 to 0xC0. Without a ring there is no idle lead-in, so
  // the whole recording can be compared.
  const std::vector<uint8_t> expected = {0x80, 0x40, 0xC0, 0x20};
  EXPECT_EQ(rig_.Ks().LastStream()->played, expected);
}

TEST_F(DsdNativeOutputTest, VolumeIsStoredAndNeverApplied) {
  DSDNativeOutput out;
  EXPECT_FLOAT_EQ(out.Volume(), 1.0f);
  out.SetVolume(1.5f);
  // The value is stored as given, without a limit at 1.0.
  EXPECT_FLOAT_EQ(out.Volume(), 1.5f);
  EXPECT_FALSE(out.IsOpen());
  // Pause and Resume succeed on a closed output, while Prime needs an open one.
  EXPECT_TRUE(out.Pause());
  EXPECT_TRUE(out.Resume());
  EXPECT_FALSE(out.Prime());
}

TEST_F(DsdNativeOutputTest, DsfFileEndToEnd) {
  ztest::TempDir dir;
  const std::filesystem::path file = dir / "tone.dsf";
  // Twelve whole blocks of 4096 bytes per channel, so the end of the file brings no padding into
  // the comparison.
  const int64_t perChannel = 4096 * 12;
  ASSERT_TRUE(ztest::WriteDsf(file, 2, perChannel));
  FFmpegAudioDecoder decoder;
  ASSERT_TRUE(decoder.Open(Utf8ToWide(file.string()))) << decoder.LastError();
  const TrackInfo& info = decoder.GetTrackInfo();
  ASSERT_TRUE(info.isDsd);
  ASSERT_EQ(info.dsdBitRate, kDsd64);
  ASSERT_TRUE(decoder.EnableRawDsdOutput()) << decoder.LastError();

  rig_.Clock().SetAutoAdvance(true);
  SimKsPinSpec pin = DsdPin();
  rig_.AddDacFilter(pin);
  DSDNativeOutput out;
  out.SetDeviceId(ztest::kDsdDacEndpointId);
  // Rate, channels and bit order come from the decoder, as the output cannot tell them from the
  // raw bytes.
  out.SetDsdPassthrough(info.dsdBitRate, info.channels, info.dsdLsbFirst);
  ASSERT_TRUE(out.Open()) << out.LastError();
  ASSERT_TRUE(out.Prime());

  std::vector<uint8_t> source;
  PoolBuf buf;
  for (;;) {
    int32_t frames = 0;
    ASSERT_TRUE(decoder.Read(buf, frames)) << decoder.LastError();
    // A successful read of zero frames marks the end of the file; an error makes Read return
    // false.
    if (frames == 0) break;
    const int32_t bytes = frames * decoder.OutputFormat().frameBytes;
    source.insert(source.end(), buf.data, buf.data + bytes);
    ASSERT_TRUE(out.Write(buf.data, bytes)) << out.LastError();
  }
  out.Drain();
  out.Close();
  ASSERT_EQ(source.size(), static_cast<size_t>(perChannel * 2));
  // Checks that the decoder interleaves the channels byte by byte, even positions channel 0 and
  // odd ones channel 1, before the output is judged by these bytes.
  for (int64_t i = 0; i < 64; ++i) {
    ASSERT_EQ(source[i * 2], ztest::DsdFixtureByte(0, i));
    ASSERT_EQ(source[i * 2 + 1], ztest::DsdFixtureByte(1, i));
  }
  std::vector<uint8_t> expected = source;
  if (info.dsdLsbFirst)
    for (uint8_t& b : expected) b = DsdReverseBits(b);
  const auto played = rig_.Ks().LastStream()->played;
  // The body starts where the idle lead-in ends: find it by the first expected byte run.
  size_t lead = 0;
  while (lead < played.size() && played[lead] == 0x69) ++lead;
  size_t firstNonIdle = 0;
  while (firstNonIdle < expected.size() && expected[firstNonIdle] == 0x69) ++firstNonIdle;
  ASSERT_GE(lead, firstNonIdle);
  // The music itself may begin with 0x69, which the count above takes for idle. With 65536 idle
  // bytes and 3 such bytes in the music, lead is 65539 and the body starts at 65536.
  const size_t start = lead - firstNonIdle;
  // Needed before std::equal, which takes its length from expected and would read past the end of
  // a shorter recording.
  ASSERT_GE(played.size(), start + expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), played.begin() + start));
}

TEST_F(DsdNativeOutputTest, AbortNeverWaitsForAVendorOpenThatHoldsTheHostLock) {
  zaudio::SimAsioDriver sim;
  AddVendorOnlyDac(sim);
  VendorIasioHost::SetSwitchSettleMs(1000);  // the open switches formats with its settle waits
  DSDNativeOutput out;
  Configure(out);
  auto open = std::async(std::launch::async, [&] { return out.Open(); });
  // The clock stands still, so the open stays in its settle wait, holding the lock, until this
  // test moves time. Waiting for the sleeper makes sure the abort arrives during that wait.
  ASSERT_TRUE(rig_.Clock().WaitForSleepers(1));
  auto abort = std::async(std::launch::async, [&] { out.RequestAbort(); });
  const bool returned = abort.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  // The result is taken before time moves, so an abort that waited for the open is recorded as
  // late. Only then is the open released; calling abort.get() first could hang in exactly the case
  // under test.
  while (open.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    rig_.Clock().AdvanceMs(50);
  abort.get();
  EXPECT_TRUE(returned) << "the abort waited for the open";
  ASSERT_TRUE(open.get()) << out.LastError();
  // The abort still took effect: the stream does not start.
  EXPECT_FALSE(out.Prime());
  EXPECT_FALSE(sim.Started());
  out.Close();
}

TEST_F(DsdNativeOutputTest, AbortFromAnotherThreadWhileHostsComeAndGo) {
  zaudio::SimAsioDriver sim;
  AddVendorOnlyDac(sim);
  DSDNativeOutput out;
  Configure(out);
  std::atomic<bool> done{false};
  // The loop below must not leave the test early: a std::thread destroyed before its join ends the
  // process.
  std::thread stopper([&] {
    while (!done.load()) {
      out.RequestAbort();
      out.ClearAbort();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int i = 0; i < 30; ++i) {
    // The result is ignored, since an abort may hit at any point. The test passes if thirty rounds
    // end without a crash or a deadlock.
    out.Open();
    out.Close();
  }
  done.store(true);
  stopper.join();
}

TEST_F(DsdNativeOutputTest, VendorRoadPrimesPausesResumesDrainsAndAborts) {
  zaudio::SimAsioDriver sim;
  AddVendorOnlyDac(sim);
  DSDNativeOutput out;
  Configure(out);
  ASSERT_TRUE(out.Open()) << out.LastError();
  ASSERT_TRUE(out.State().HostOpen());
  EXPECT_FALSE(out.IsRunning()) << "not primed yet";
  // Waits in real time, at least five seconds at worst, and does not report a timeout itself; the
  // calls after it would then fail.
  auto waitStarted = [&] {
    for (int i = 0; i < 5000 && !sim.Started(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };

  // Prime returns only after the driver has asked for data, so it needs its own thread while this
  // one delivers the callbacks.
  auto prime = std::async(std::launch::async, [&] { return out.Prime(); });
  waitStarted();
  sim.DeliverCallbacks(4);
  ASSERT_TRUE(prime.get()) << out.LastError();
  EXPECT_TRUE(out.IsRunning());

  const std::vector<uint8_t> data(64 * 2 * 2, 0x01);
  ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  sim.DeliverCallbacks(4);
  // Channel 0 ends with the reversed 0x01, so the vendor road turns the bit order as well.
  EXPECT_EQ(sim.Played()[0].back(), 0x80);

  // Pause stops the driver and drops what was queued; the write after Resume primes again.
  ASSERT_TRUE(out.Write(data.data(), static_cast<int32_t>(data.size())));
  ASSERT_TRUE(out.Pause());
  EXPECT_FALSE(sim.Started());
  EXPECT_FALSE(out.IsRunning());
  EXPECT_EQ(out.State().host->QueuedFrames(), 0u);
  ASSERT_TRUE(out.Resume());
  // After the pause the driver is stopped, so this write has to start it again and waits for
  // callbacks just as Prime did.
  auto write = std::async(std::launch::async, [&] {
    return out.Write(data.data(), static_cast<int32_t>(data.size()));
  });
  waitStarted();
  sim.DeliverCallbacks(4);
  ASSERT_TRUE(write.get()) << out.LastError();

  // Drain polls until the driver has taken the ring.
  auto drain = std::async(std::launch::async, [&] { out.Drain(); });
  // The drain needs both: callbacks to empty the ring and clock steps to end its waits between
  // polls.
  while (drain.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    sim.DeliverCallbacks(1);
    rig_.Clock().AdvanceMs(2);
  }
  EXPECT_EQ(out.State().host->QueuedFrames(), 0u);

  // An abort cuts a write that waits on a full ring.
  const std::vector<uint8_t> big(2 * 60000, 0x00);
  auto blocked = std::async(
      std::launch::async, [&] { return out.Write(big.data(), static_cast<int32_t>(big.size())); });
  // No callbacks are delivered, so the queue cannot shrink and the write of 60000 frames must
  // still be waiting.
  ASSERT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  out.RequestAbort();
  EXPECT_FALSE(blocked.get());
  EXPECT_EQ(out.LastError(), "vendor IASIO write aborted");
  EXPECT_EQ(out.LastErrorCode(), 0);
  // The abort stops the driver itself and does not only end the waiting write.
  EXPECT_FALSE(sim.Started());
  EXPECT_TRUE(ztest::DopDiagHas("KS-IASIO abort stop"));
  out.ClearAbort();
  out.Close();
  EXPECT_FALSE(out.IsOpen());
  // Release has to be the driver's last call; anything after it would use a driver already given
  // back.
  EXPECT_EQ(sim.Calls().back(), "Release");
}

}  // namespace

}  // namespace dsd_native_output_test
