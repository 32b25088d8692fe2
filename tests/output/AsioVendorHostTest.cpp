// The vendor driver road: driver choice, buffer sizes, and VendorIasioHost on SimAsioDriver.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "foundation/Failure.h"
#include "output/IAudioOutput.h"
#include "output/KsBitReverse.h"
#include "output/VendorIasioHost.h"
#include "support/DsdFixtures.h"
#include "support/FailureWords.h"

namespace {

using zaudio::SimAsioConfig;
using zaudio::SimAsioDriver;

// One-bit samples per second for each channel, 64 times 44100. Packed eight to a byte this is
// 352800 bytes per second.
constexpr int32_t kDsd64 = 2822400;

TEST(AsioDriverChoice, BufferSizeRule) {
  struct Case {
    int32_t minSize, maxSize, preferred, expected;
  };
  // Columns are minimum, maximum, preferred and expected, with 0 for not given. The preferred size
  // is capped at 1024, brought within the given limits and then rounded down to a multiple of 8:
  // 4096 with a minimum of 1100 becomes 1024, then 1100, then 1096. Without a preferred size the
  // minimum is used, or 256 if that is missing too, and the result is at least 8.
  const Case cases[] = {
      {0, 0, 0, 256},        {64, 8192, 4096, 1024},   {0, 0, 100, 96}, {0, 0, 4, 8},
      {128, 512, 1000, 512}, {1100, 4096, 4096, 1096}, {64, 0, 0, 64},  {300, 0, 100, 296},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ChooseAsioBufferSize(c.minSize, c.maxSize, c.preferred), c.expected)
        << c.minSize << "/" << c.maxSize << "/" << c.preferred;
}

TEST(AsioDriverChoice, DllMatchesService) {
  struct Case {
    std::u16string dll, service;
    bool match;
  };
  // A generic USB audio service accepts a file name containing "usbaudioasio", whatever stands
  // before it, so vendorusbaudioasio.dll fits tusb_abc. A service with a brand name, such as
  // ToppingUsb, needs that name in the file, and a service outside USB audio fits none of these.
  const Case cases[] = {
      {u"C:\\x\\ToppingUsbAudioAsio.dll", u"ToppingUsb", true},
      {u"C:\\x\\tusbaudioasio.dll", u"ToppingUsb", false},
      {u"C:\\x\\tusbaudioasio_x64.dll", u"tusbaudio_x64", true},
      {u"C:\\x\\ToppingAsio.dll", u"tusbaudio", false},
      {u"C:\\x\\vendorusbaudioasio.dll", u"tusb_abc", true},
      {u"C:\\x\\other.dll", u"tusbaudio", false},
      {u"C:\\x\\usbaudioasio.dll", u"usbaudio2", true},
      {u"C:\\x\\usbaudio.dll", u"usbaudio2", false},
      {u"C:\\x\\usbaudioasio.dll", u"hdaudio", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AsioDllMatchesService(c.dll, c.service), c.match)
        << WideToUtf8(c.dll) << " / " << WideToUtf8(c.service);
}

TEST(AsioDriverChoice, NameScoreAndPick) {
  auto entry = [](std::u16string name, std::u16string dll) {
    AsioDriverEntry e;
    e.name = std::move(name);
    e.dllPath = std::move(dll);
    return e;
  };
  struct ScoreCase {
    std::u16string driver, device;
    int32_t score;
  };
  // The score is the length of the shared word: "topping" gives 7 and "xmos" gives 4. Words such
  // as USB, Audio and ASIO add nothing, or nearly any driver would seem to fit any device. A
  // foo_dsd wrapper scores 0 even with the brand in its name.
  const ScoreCase scores[] = {
      {u"Topping USB Audio ASIO", u"Speakers (Topping D90 High Definition Audio)", 7},
      {u"XMOS USB Audio", u"Digital Output (XMOS USB Audio 2.0)", 4},
      {u"XMOS USB ASIO", u"Speakers (XMOS Device)", 4},
      {u"foo_dsd_asio Topping", u"Topping D90", 0},
      {u"Sim DSD DAC ASIO", u"", 0},
  };
  for (const ScoreCase& c : scores)
    EXPECT_EQ(ScoreAsioDriverName(entry(c.driver, u""), c.device), c.score) << WideToUtf8(c.device);

  // First pass: the DLL fits the service, even without a shared token.
  const std::vector<AsioDriverEntry> drivers = {
      entry(u"Brand X", u"C:\\a\\other.dll"),
      entry(u"Generic Driver", u"C:\\a\\usbaudioasio.dll"),
  };
  // Brand X shares its name with the device and is listed first, yet loses, because a DLL that
  // fits the service outranks a name.
  EXPECT_EQ(FindVendorAsioDriverIn(drivers, u"Speakers (Brand X DAC)", u"usbaudio2").name,
            u"Generic Driver");
  // Second pass by name only; a foo_dsd wrapper is never chosen.
  const std::vector<AsioDriverEntry> byName = {
      entry(u"foo_dsd_asio Topping", u"C:\\a\\foo_dsd_asio.dll"),
      entry(u"Topping Driver", u"C:\\a\\t.dll"),
  };
  EXPECT_EQ(FindVendorAsioDriverIn(byName, u"Topping D90", u"hdaudio").name, u"Topping Driver");
  // When nothing fits, the result is an entry with an empty name, which is what a caller has to
  // test for.
  EXPECT_TRUE(FindVendorAsioDriverIn({byName[0]}, u"Topping D90", u"hdaudio").name.empty());
  // The platform lists no vendor driver.
  zaudio::AsioDriverRegistry::SetInstance(nullptr);
  EXPECT_TRUE(EnumerateAsioDrivers().empty());
}

// Gives each test a rig with a USB DAC already attached. The vendor driver is added later, by
// OpenHost, because its configuration differs from test to test.
class AsioHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    rig_.AddUsbDac();
  }

  // The rig is handed a plain pointer to the simulated driver. Tests therefore declare the driver
  // before the host: locals are destroyed in reverse order, so the host is gone before the driver
  // it uses.
  bool OpenHost(VendorIasioHost& host, SimAsioDriver& sim, bool lsbFirst = true) {
    rig_.AddVendorDriver(&sim);
    return host.Open(ztest::kDsdDacEndpointId, ztest::kDsdDacName, u"tusbaudio", kDsd64, 2,
                     lsbFirst, nullptr);
  }

  // Runs Prime on a thread and delivers n buffer switches once the driver runs.
  static bool PrimeWith(VendorIasioHost& host, SimAsioDriver& sim, int n) {
    // Prime blocks until the driver has called back often enough, so it cannot run on the thread
    // that delivers those callbacks.
    auto prime = std::async(std::launch::async, [&] { return host.Prime(); });
    // Callbacks count only once Prime has started the driver. The wait is bounded at about five
    // seconds of real time, so a start that fails ends in a failed check instead of an endless
    // loop.
    for (int i = 0; i < 5000 && !sim.Started(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim.DeliverCallbacks(n);
    return prime.get();
  }

  ztest::DsdRig rig_;
};

TEST_F(AsioHostTest, PrimeNeedsFourAlternatingCallbacksThenTwoSilentOnes) {
  SimAsioDriver sim;
  VendorIasioHost host;
  ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
  // A frame here is one byte for each channel, so the frame rate is 2822400 / 8 = 352800 and a
  // stereo frame has 2 bytes. The ring of 52920 frames then holds 150 ms.
  EXPECT_EQ(host.Format().sampleRate, 352800);
  EXPECT_EQ(host.Format().frameBytes, 2);
  EXPECT_EQ(host.RingCapacity(), 52920u);
  EXPECT_EQ(host.BufferSize(), 512);
  EXPECT_FALSE(host.FramesAreBytes());
  EXPECT_EQ(sim.IoFormat(), zaudio::kAsioDsdFormat);
  EXPECT_EQ(host.ModeText(),
            "Sim DSD DAC ASIO 2822400Hz DSD 2ch buf=512 dll=C:/Drivers/simtusbaudioasio_x64.dll");

  auto prime = std::async(std::launch::async, [&] { return host.Prime(); });
  for (int i = 0; i < 5000 && !sim.Started(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Three callbacks must leave Prime waiting; the fourth lets it return. The 50 ms wait is real
  // time, to catch a Prime that returns too early.
  EXPECT_EQ(sim.DeliverCallbacks(3), 3);
  EXPECT_EQ(prime.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  sim.DeliverCallbacks(1);
  ASSERT_TRUE(prime.get()) << host.LastError();
  EXPECT_TRUE(host.IsStreaming());

  // 64 bytes per channel per callback (512 one-bit samples); LSB-first source on MSB channels.
  const int perCallback = 64;
  // The two channels get different bytes, so swapped or wrongly interleaved channels would show up
  // below.
  std::vector<uint8_t> data;
  for (int i = 0; i < perCallback * 2; ++i) {
    data.push_back(0x01);
    data.push_back(0x02);
  }
  ASSERT_TRUE(host.Write(data.data(), static_cast<int32_t>(data.size())));
  EXPECT_EQ(host.QueuedFrames(), 128u);
  sim.DeliverCallbacks(2);  // post-ready silence
  EXPECT_EQ(host.QueuedFrames(), 128u);
  // Each callback takes 64 frames, so these two empty the 128 that the silent callbacks left
  // alone.
  sim.DeliverCallbacks(2);
  EXPECT_EQ(host.QueuedFrames(), 0u);

  const auto played = sim.Played();
  ASSERT_EQ(played.size(), 2u);
  // Eight callbacks so far: four while priming, two silent ones and two with data. The first six
  // hold the idle byte 0x69. In the last two the bits are reversed, 0x01 to 0x80 on the first
  // channel and 0x02 to 0x40 on the second.
  ASSERT_EQ(played[0].size(), 8u * perCallback);
  for (int i = 0; i < 6 * perCallback; ++i) ASSERT_EQ(played[0][i], 0x69) << i;
  for (int i = 6 * perCallback; i < 8 * perCallback; ++i) {
    ASSERT_EQ(played[0][i], 0x80) << i;
    ASSERT_EQ(played[1][i], 0x40) << i;
  }
  host.Close();
}

TEST_F(AsioHostTest, MsbFirstSourceOnLsbChannelIsReversedAndMsbChannelIsNot) {
  SimAsioConfig config;
  // Bit order is a property of each channel, so one driver can need reversal on one output and not
  // on the other.
  config.channelTypes = {zaudio::kAsioStDsdInt8Lsb1, zaudio::kAsioStDsdInt8Msb1};
  SimAsioDriver sim(config);
  VendorIasioHost host;
  ASSERT_TRUE(OpenHost(host, sim, /*lsbFirst=*/false)) << host.LastError();
  ASSERT_TRUE(PrimeWith(host, sim, 4));
  std::vector<uint8_t> data(64 * 2, 0x01);
  ASSERT_TRUE(host.Write(data.data(), static_cast<int32_t>(data.size())));
  // Two silent callbacks, then one that takes all 64 queued frames, so the last byte played on
  // each channel is data.
  sim.DeliverCallbacks(3);
  const auto played = sim.Played();
  EXPECT_EQ(played[0].back(), 0x80);
  EXPECT_EQ(played[1].back(), 0x01);
}

TEST_F(AsioHostTest, StartupCallbackTimeoutNeedsFullReopen) {
  SimAsioConfig config;
  // The driver starts but does not call back on its own, which leaves Prime to run into its time
  // limit.
  config.silent = true;
  SimAsioDriver sim(config);
  VendorIasioHost host;
  ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
  auto prime = std::async(std::launch::async, [&] { return host.Prime(); });
  // Prime must already be asleep on the virtual clock before the clock moves; otherwise its limit
  // would be counted from a later time and the 1499 ms check would prove nothing.
  ASSERT_TRUE(rig_.Clock().WaitForSleepers(1));
  rig_.Clock().AdvanceMs(1499);
  EXPECT_EQ(prime.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  // This completes 1500 ms, the moment at which Prime gives up.
  rig_.Clock().AdvanceMs(1);
  EXPECT_FALSE(prime.get());
  EXPECT_EQ(host.LastError(), "prime: full Native reopen required (startup callback timeout)");
  EXPECT_EQ(host.ErrorCode(), 1);
  // Dead until reopened.
  const uint8_t two[2] = {0, 0};
  // The failure is remembered: a later write is refused with the same reason under its own prefix,
  // and does not try to prime again.
  EXPECT_FALSE(host.Write(two, 2));
  EXPECT_EQ(host.LastError(), "write: full Native reopen required (startup callback timeout)");
}

TEST_F(AsioHostTest, DriverNotificationsForceAReopen) {
  struct Case {
    const char* name;
    std::function<void(SimAsioDriver&)> notify;
    const char* error;  // nullptr: no reopen
  };
  // Both 2822400 and 352800 describe the running stream, once in bits and once in bytes, so a
  // notice of either is harmless. Another rate, a reset or a resync makes the stream unusable.
  const Case cases[] = {
      {"bit rate", [](SimAsioDriver& s) { s.NotifyRateChange(2822400); }, nullptr},
      {"byte rate", [](SimAsioDriver& s) { s.NotifyRateChange(352800); }, nullptr},
      {"rate change", [](SimAsioDriver& s) { s.NotifyRateChange(44100); },
       "write: full Native reopen required (unexpected sample-rate change)"},
      {"reset", [](SimAsioDriver& s) { EXPECT_EQ(s.SendMessage(zaudio::kAsioResetRequest), 1); },
       "write: full Native reopen required (driver reset request)"},
      {"resync", [](SimAsioDriver& s) { s.SendMessage(zaudio::kAsioResyncRequest); },
       "write: full Native reopen required (driver resync request)"},
  };
  // A new driver and host for each case, since a host that has asked for a reopen refuses further
  // writes.
  for (const Case& c : cases) {
    SimAsioDriver sim;
    VendorIasioHost host;
    ASSERT_TRUE(OpenHost(host, sim)) << c.name << ": " << host.LastError();
    ASSERT_TRUE(PrimeWith(host, sim, 4)) << c.name;
    c.notify(sim);
    std::vector<uint8_t> data(64, 0x11);
    // The notification itself reports no error to the player; it comes out at the next write,
    // which is why each case writes after notifying.
    const bool ok = host.Write(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(ok, c.error == nullptr) << c.name;
    if (c.error) {
      EXPECT_EQ(ztest::ZhCnText(host.LastError()), c.error) << c.name;
      EXPECT_EQ(host.ErrorCode(), 1) << c.name;
      EXPECT_FALSE(host.IsStreaming()) << c.name;
    }
    host.Close();
  }
  // Message answers that need no host.
  EXPECT_EQ(VendorIasioHost::AsioMessage(zaudio::kAsioSelectorSupported, zaudio::kAsioResetRequest,
                                         nullptr, nullptr),
            1);
  // The host announces that it handles reset requests but not changes of buffer size, so a driver
  // that asks first knows which of the two it may send.
  EXPECT_EQ(VendorIasioHost::AsioMessage(zaudio::kAsioSelectorSupported,
                                         zaudio::kAsioBufferSizeChange, nullptr, nullptr),
            0);
  EXPECT_EQ(VendorIasioHost::AsioMessage(zaudio::kAsioEngineVersion, 0, nullptr, nullptr), 2);
}

TEST_F(AsioHostTest, ShortRingPlaysIdleAndKeepsItsFrames) {
  SimAsioDriver sim;
  VendorIasioHost host;
  ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
  ASSERT_TRUE(PrimeWith(host, sim, 4));
  // Ten frames are fewer than the 64 a callback needs. Such a callback plays idle for its full
  // length and takes nothing, so the ten frames are not cut up by padding.
  std::vector<uint8_t> data(10 * 2, 0x00);
  ASSERT_TRUE(host.Write(data.data(), static_cast<int32_t>(data.size())));
  sim.DeliverCallbacks(5);
  EXPECT_EQ(host.QueuedFrames(), 10u);
  const auto played = sim.Played();
  for (uint8_t b : played[0]) ASSERT_EQ(b, 0x69);
  // Odd bytes: whole frames only; one byte alone is refused.
  const uint8_t three[3] = {1, 2, 3};
  // Three bytes are one stereo frame and a half: one frame is queued, 10 becoming 11, and the
  // third byte is not kept.
  EXPECT_TRUE(host.Write(three, 3));
  EXPECT_EQ(host.QueuedFrames(), 11u);
  EXPECT_FALSE(host.Write(three, 1));
  // Stop empties the ring; the next write primes again.
  EXPECT_TRUE(host.Stop());
  EXPECT_EQ(host.QueuedFrames(), 0u);
  EXPECT_FALSE(sim.Started());
}

TEST_F(AsioHostTest, WriterOnAFullRingGivesUpWhenTheDriverStopsCallingBack) {
  // The same full ring is tried with a slow driver and with a dead one. The stall limit is
  // measured from the last callback, not from the start of the write, so only the dead driver
  // makes the write fail.
  for (bool driverAlive : {true, false}) {
    SimAsioDriver sim;
    VendorIasioHost host;
    ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
    ASSERT_TRUE(PrimeWith(host, sim, 4));
    // Uses up the silent callbacks first, so that each later callback really frees space in the
    // ring.
    sim.DeliverCallbacks(2);  // post-ready silence
    const std::vector<uint8_t> full(host.RingCapacity() * 2, 0x00);
    ASSERT_TRUE(host.Write(full.data(), static_cast<int32_t>(full.size())));
    // Six callbacks' worth: with one callback every 500 ms the write outlasts the stall limit.
    const std::vector<uint8_t> more(6 * 64 * 2, 0x00);
    // The ring is full, so this write blocks and needs its own thread while the test moves the
    // clock.
    auto write = std::async(std::launch::async, [&] {
      return host.Write(more.data(), static_cast<int32_t>(more.size()));
    });
    const int64_t start = rig_.Clock().NowMs();
    // The real wait of 1 ms gives the writer a chance to run between virtual steps of 10 ms. The
    // loop ends after 8000 virtual ms at the latest.
    while (write.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready &&
           rig_.Clock().NowMs() - start < 8000) {
      rig_.Clock().AdvanceMs(10);
      if (driverAlive && (rig_.Clock().NowMs() - start) % 500 == 0) sim.DeliverCallbacks(1);
    }
    if (driverAlive) {
      EXPECT_TRUE(write.get()) << host.LastError();
      // Each callback frees 64 frames and six are needed, one every 500 ms. The write thus takes
      // about 3000 ms, longer than the 2000 ms of silence that the other case must reach before
      // failing.
      EXPECT_GE(rig_.Clock().NowMs() - start, 2500);
    } else {
      EXPECT_FALSE(write.get());
      EXPECT_EQ(host.LastError(), "write: full Native reopen required (driver callback stall)");
      EXPECT_EQ(host.ErrorCode(), 1);
      EXPECT_GE(rig_.Clock().NowMs() - start, 2000);
    }
    host.Close();
  }
}

TEST_F(AsioHostTest, SecondHostIsRefusedWhileOneIsActive) {
  SimAsioDriver sim;
  VendorIasioHost first, second;
  ASSERT_TRUE(OpenHost(first, sim)) << first.LastError();
  // Only one host can be active in the process. ASIO callbacks carry no context argument, so they
  // could not tell two hosts apart. The refused host leaves the first one open, and closing the
  // first frees the place.
  EXPECT_FALSE(second.Open(ztest::kDsdDacEndpointId, ztest::kDsdDacName, u"tusbaudio", kDsd64, 2,
                           true, nullptr));
  EXPECT_EQ(second.LastError(), "vendor IASIO already in use");
  EXPECT_TRUE(first.IsOpen());
  first.Close();
  EXPECT_TRUE(second.Open(ztest::kDsdDacEndpointId, ztest::kDsdDacName, u"tusbaudio", kDsd64, 2,
                          true, nullptr))
      << second.LastError();
}

TEST_F(AsioHostTest, OpenFailures) {
  struct Case {
    const char* name;
    SimAsioConfig config;
    bool registered;
    const char* error;
    int32_t code;
    bool notConnected;  // the failure carries the not-connected key
  };
  SimAsioConfig noDsd;
  noDsd.dsdFormatSupported = false;
  SimAsioConfig ner8;
  // Only the first channel type is given here, while the next configuration has a good first
  // channel and a bad second one. The error names the channel, which shows that the check goes
  // past channel 0.
  ner8.channelTypes = {zaudio::kAsioStDsdInt8Ner8};
  SimAsioConfig pcmType;
  pcmType.channelTypes = {zaudio::kAsioStDsdInt8Msb1, 18};
  SimAsioConfig initFails;
  initFails.initResult = 0;
  initFails.errorMessage = "no device is connected";
  // Both drivers fail in init and differ only in their message. Just the one saying that no device
  // is connected gets the not-connected key; another message is passed on as plain text.
  SimAsioConfig initLost = initFails;
  initLost.errorMessage = "sample clock lost";
  SimAsioConfig noBuffers;
  noBuffers.failAllCreateBuffers = true;
  const Case cases[] = {
      {"creation fails", {}, false, "CoCreateInstance failed hr=0x80040154", 2, false},
      {"no DSD format", noDsd, true, "SetIoFormat(DSD) rejected", 0, false},
      {"unpacked DSD", ner8, true,
       "output channel 0 is ASIOSTDSDInt8NER8; unpacked one-sample-per-byte DSD is not supported",
       0, false},
      {"PCM channel", pcmType, true,
       "output channel 1 is not a supported packed DSD channel after SetIoFormat", 0, false},
      {"init", initFails, true, "init failed: no device is connected", 0, true},
      {"init, clock lost", initLost, true, "init failed: sample clock lost", 0, false},
      {"buffers", noBuffers, true, "createBuffers failed", 0, false},
  };
  for (const Case& c : cases) {
    // Each case has its own rig, so a driver registered for an earlier case cannot be found and
    // chosen instead.
    ztest::DsdRig rig;
    rig.AddUsbDac();
    SimAsioDriver sim(c.config);
    if (c.registered) {
      rig.AddVendorDriver(&sim);
    } else {
      // The entry is listed and its DLL fits the service, but no driver object stands behind it.
      // The search succeeds and creating the driver fails.
      zaudio::AsioDriverEntry e;
      e.name = u"Sim DSD DAC ASIO";
      e.dllPath = u"C:/simtusbaudioasio.dll";
      rig.Asio().Add(e, nullptr);
    }
    VendorIasioHost host;
    EXPECT_FALSE(host.Open(ztest::kDsdDacEndpointId, ztest::kDsdDacName, u"tusbaudio", kDsd64, 2,
                           true, nullptr))
        << c.name;
    EXPECT_EQ(ztest::ZhCnText(host.LastError()), c.error) << c.name;
    EXPECT_EQ(FailureIs(host.LastError(), kOutputDeviceNotConnected), c.notConnected) << c.name;
    EXPECT_EQ(host.ErrorCode(), c.code) << c.name;
    EXPECT_FALSE(host.IsOpen());
    if (c.registered) {
      // Whatever was opened went back to PCM and was released.
      const auto calls = sim.Calls();
      // Release has to be the last call even when opening failed halfway; a driver left loaded
      // could keep the device occupied.
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back(), "Release") << c.name;
    }
  }
  VendorIasioHost none;
  // Neither the service nor the device name leads to a driver, so this fails in the search, before
  // a driver is created.
  EXPECT_FALSE(none.Open(u"", u"Nothing", u"hdaudio", kDsd64, 2, true, nullptr));
  EXPECT_EQ(none.LastError(), "no matching vendor ASIO DLL for this WASAPI device");
}

TEST_F(AsioHostTest, ByteRateDriverMovesBufferSizeBytesPerCallback) {
  SimAsioConfig config;
  // The one-bit rate 2822400 is missing from the list, so the host runs the driver at the byte
  // rate 352800. A buffer size of 256 then means 256 bytes for each channel, not 256 bits or 32
  // bytes.
  config.rates = {44100, 352800};
  config.preferredSize = 256;
  SimAsioDriver sim(config);
  VendorIasioHost host;
  ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
  EXPECT_TRUE(host.FramesAreBytes());
  ASSERT_TRUE(PrimeWith(host, sim, 4));
  std::vector<uint8_t> data(256 * 2 * 3, 0x00);
  ASSERT_TRUE(host.Write(data.data(), static_cast<int32_t>(data.size())));
  sim.DeliverCallbacks(3);
  // Three buffers were written and two of the three callbacks were silent, so one buffer was taken
  // and two remain. With the four priming callbacks, seven buffers were played.
  EXPECT_EQ(host.QueuedFrames(), 256u * 2);
  EXPECT_EQ(sim.Played()[0].size(), 7u * 256);
}

TEST_F(AsioHostTest, TeardownStopsAndQuiescesBeforeReleasing) {
  SimAsioConfig config;
  config.callbackDuringStop = true;  // a driver that calls back while it stops
  // Declared outside the block so that it outlives the host and its call record can be read after
  // the teardown.
  SimAsioDriver sim(config);
  {
    VendorIasioHost host;
    ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
    ASSERT_TRUE(PrimeWith(host, sim, 4));
    // A second thread keeps delivering callbacks while the host closes.
    std::atomic<bool> run{true};
    std::thread driverThread([&] {
      while (run.load()) sim.DeliverCallbacks(1);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flag is cleared only after Close returns, so callbacks keep arriving through the whole
    // teardown. The host has to shut them out and wait for one already running before it frees the
    // buffers.
    host.Close();
    run = false;
    driverThread.join();
  }
  const auto calls = sim.Calls();
  // Gives the position just after the last call of that name, or 0 if there was none. The last one
  // counts because a call such as SetIoFormat can occur both in opening and in closing.
  auto at = [&](const std::string& name) {
    return std::find(calls.rbegin(), calls.rend(), name).base() - calls.begin();
  };
  // The required order is stop, free the buffers, switch the driver back to format 0, release.
  // Freeing buffers before the stop would take memory from under a running callback.
  EXPECT_LT(at("stop"), at("disposeBuffers"));
  EXPECT_LT(at("disposeBuffers"), at("future SetIoFormat 0"));
  EXPECT_LT(at("future SetIoFormat 0"), at("Release"));
  EXPECT_EQ(calls.back(), "Release");
  // Nothing reaches a torn-down host.
  EXPECT_EQ(sim.DeliverCallbacks(1), 0);
  sim.NotifyRateChange(1);
}

TEST_F(AsioHostTest, CallbacksOnTheVirtualClock) {
  SimAsioConfig config;
  config.threaded = true;
  SimAsioDriver sim(config);
  VendorIasioHost host;
  ASSERT_TRUE(OpenHost(host, sim)) << host.LastError();
  // The driver thread calls back once the clock passes each buffer period.
  auto prime = std::async(std::launch::async, [&] { return host.Prime(); });
  // At 512 samples and 2822400 per second a buffer lasts about 0.18 ms, so each virtual
  // millisecond covers several callbacks. The real wait lets the driver thread and Prime catch up.
  while (prime.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    rig_.Clock().AdvanceMs(1);
  ASSERT_TRUE(prime.get()) << host.LastError();
  const int64_t started = rig_.Clock().NowMs();
  // The bound works out to 1000 + 100 = 1100 ms on the virtual clock.
  EXPECT_LT(started, 1'000'000'000 / 1'000'000 + 100);
  std::vector<uint8_t> data(64 * 2 * 8, 0x01);
  ASSERT_TRUE(host.Write(data.data(), static_cast<int32_t>(data.size())));
  // Eight callbacks' worth of data was written. The limit of 1000 virtual ms keeps a driver that
  // stops taking data from hanging the test.
  while (host.QueuedFrames() > 0 && rig_.Clock().NowMs() - started < 1000) {
    rig_.Clock().AdvanceMs(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(host.QueuedFrames(), 0u);
  const auto played = sim.Played();
  EXPECT_EQ(played[0].back(), 0x80);
  host.Close();
  EXPECT_FALSE(sim.Started());
}

TEST(AsioHostVolume, ForcedEndpointVolumeIsPersistedAndRestored) {
  ztest::DsdRig rig;
  // The endpoint begins at volume 0.3 and muted, two values that differ from what Open forces, so
  // both the forcing and the restoring can be seen.
  auto endpoint = rig.AddUsbDac(u"tusbaudio", 0.3f, true);
  SimAsioDriver sim;
  rig.AddVendorDriver(&sim);
  {
    VendorIasioHost host;
    ASSERT_TRUE(host.Open(ztest::kDsdDacEndpointId, ztest::kDsdDacName, u"tusbaudio", kDsd64, 2,
                          true, nullptr))
        << host.LastError();
    EXPECT_FLOAT_EQ(endpoint->EndpointScalar(), 1.0f);
    EXPECT_FALSE(endpoint->EndpointMute());
    host.Close();
    EXPECT_FLOAT_EQ(endpoint->EndpointScalar(), 0.3f);
    EXPECT_TRUE(endpoint->EndpointMute());
    // The return value is the number of endpoints put back. Close has already restored this one
    // and cleared its saved entry, so there is nothing to do.
    EXPECT_EQ(RestorePendingEndpointVolumes(), 0) << "a clean close leaves nothing pending";
  }
  {
    // A run that ends without closing the host: the next start puts the volume back.
    auto host = std::make_unique<VendorIasioHost>();
    ASSERT_TRUE(host->Open(ztest::kDsdDacEndpointId, ztest::kDsdDacName, u"tusbaudio", kDsd64, 2,
                           true, nullptr));
    EXPECT_FLOAT_EQ(endpoint->EndpointScalar(), 1.0f);
    // The host is still open, so only the saved entry can supply the old volume. This stands for a
    // new start after a run that ended without Close.
    EXPECT_EQ(RestorePendingEndpointVolumes(), 1);
    EXPECT_FLOAT_EQ(endpoint->EndpointScalar(), 0.3f);
    EXPECT_TRUE(endpoint->EndpointMute());
  }
}

}  // namespace
