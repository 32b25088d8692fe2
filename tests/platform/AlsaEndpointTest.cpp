// The ALSA backend on the "null" PCM, which exists on every machine (also without sound hardware).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/linux/AlsaAudioClient.h"
#include "platform/audio/linux/AlsaDeviceEnumerator.h"
#include "platform/sys/Clock.h"
#include "platform/sys/System.h"
#include "support/PacedAlsaDevice.h"
#include "support/ProcessRun.h"
#include "support/RequiredTools.h"
#include "support/TempDir.h"

namespace zaudio {
namespace {

std::shared_ptr<Endpoint> NullEndpoint() {
  std::shared_ptr<Endpoint> ep;
  if (Failed(AlsaDeviceEnumerator::Shared().GetDevice(u"null", &ep))) return nullptr;
  return ep;
}

// A PulseAudio server with a null sink in dir, which this process's sound server clients reach
// while the object lives.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::filesystem::path& dir) {
    if (const char* v = std::getenv("PULSE_SERVER")) saved_ = v;
    pid_ = ztest::StartNullSink(ztest::PrivateDesktopEnv(dir), kAnswerWaitMs);
    const std::string socket = (dir / "run" / "pulse" / "native").string();
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  }
  ~PrivateSoundServer() {
    if (saved_) {
      setenv("PULSE_SERVER", saved_->c_str(), 1);
    } else {
      unsetenv("PULSE_SERVER");
    }
    ztest::StopProcessGroup(pid_);
  }
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;
  bool Answered() const { return pid_ > 0; }

 private:
  static constexpr int kAnswerWaitMs = 20000;
  std::optional<std::string> saved_;
  pid_t pid_ = -1;
};

// An endpoint whose shared PCM is ALSA's plugin for the PulseAudio server.
std::shared_ptr<Endpoint> SoundServerEndpoint() {
  AlsaPcmDescription d;
  d.id = "pulse";
  d.name = "Sound server";
  d.sharedPcm = "pulse";
  return MakeAlsaEndpoint(d);
}

// "null" passes for no device a user plays to: it is reachable by its id, not listed.
TEST(AlsaEndpoint, NullPcmIsReachableByIdButNotListed) {
  for (const auto& ep : AlsaDeviceEnumerator::Shared().EnumerateActiveRenderEndpoints())
    EXPECT_NE(ep->Id(), u"null");
  ASSERT_TRUE(NullEndpoint());
  EXPECT_FALSE(NullEndpoint()->HasHardware());
  EXPECT_EQ(NullEndpoint()->Card().index, -1);
  std::shared_ptr<Endpoint> def;
  EXPECT_EQ(AlsaDeviceEnumerator::Shared().GetDefaultEndpoint(&def), Result::kOk);
  ASSERT_TRUE(def);
  EXPECT_FALSE(def->Id().empty());
  std::shared_ptr<Endpoint> none;
  EXPECT_EQ(AlsaDeviceEnumerator::Shared().GetDevice(u"hw:CARD=NoSuchCard,DEV=9", &none),
            Result::kNotFound);
}

// The null PCM swallows samples at once; its stream keeps time on the process clock as a card
// would, so a second of audio takes a second of (here virtual) time.
TEST(AlsaEndpoint, NullPcmPlaysOneSecondAtTheStreamRateAndDrains) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  auto ep = NullEndpoint();
  ASSERT_TRUE(ep);
  // No card, no mixer: the endpoint volume is unavailable, not a crash.
  std::unique_ptr<EndpointVolume> vol;
  EXPECT_TRUE(Failed(ep->ActivateEndpointVolume(&vol)));
  EXPECT_TRUE(ep->IdentityPaths().empty());
  std::unique_ptr<AudioClient> client;
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  WaveFormat mix;
  ASSERT_EQ(client->GetMixFormat(&mix), Result::kOk);
  EXPECT_GT(mix.sampleRate, 0u);
  EXPECT_GT(mix.blockAlign, 0u);
  const WaveFormat fmt = WaveFormat::Extensible(48000, 2, 16, 16, false, 0x3);
  EXPECT_EQ(client->IsFormatSupported(ShareMode::kExclusive, fmt), Result::kOk);
  EXPECT_EQ(client->SoundSystem(), "");
  ASSERT_EQ(client->Initialize(ShareMode::kExclusive, true, 400000, 100000, fmt), Result::kOk);
  EXPECT_EQ(client->SoundSystem(), "ALSA/null");
  ASSERT_EQ(client->SetEventHandle(), Result::kOk);
  uint32_t bufferFrames = 0;
  ASSERT_EQ(client->GetBufferSize(&bufferFrames), Result::kOk);
  ASSERT_GT(bufferFrames, 480u);
  ASSERT_EQ(client->Start(), Result::kOk);
  const int64_t startMs = clock.NowMs();
  uint32_t written = 0;
  uint32_t padding = 0;
  while (written < 48000) {
    ASSERT_EQ(client->GetCurrentPadding(&padding), Result::kOk);
    ASSERT_LE(padding, bufferFrames);
    const uint32_t frames = std::min(bufferFrames - padding, 48000 - written);
    if (frames == 0) {
      // Full: room opens only as the clock moves; 10 ms play 480 frames.
      clock.AdvanceMs(10);
      ASSERT_EQ(client->GetCurrentPadding(&padding), Result::kOk);
      ASSERT_EQ(padding, bufferFrames - 480);
      continue;
    }
    uint8_t* data = nullptr;
    ASSERT_EQ(client->GetBuffer(frames, &data), Result::kOk);
    std::fill(data, data + frames * 4, uint8_t{0x11});
    ASSERT_EQ(client->ReleaseBuffer(frames, 0), Result::kOk);
    written += frames;
  }
  EXPECT_GE(clock.NowMs() - startMs, (48000 - bufferFrames) / 48);
  // The period event is taken once; with the clock standing still no other comes.
  EXPECT_NE(client->WaitForEvent(0), WaitStatus::kFailed);
  EXPECT_EQ(client->WaitForEvent(0), WaitStatus::kTimeout);
  // A signal wakes a waiter at once.
  client->SignalEvent();
  EXPECT_EQ(client->WaitForEvent(5000), WaitStatus::kSignaled);
  // A paused stream holds its queue; it drains once resumed.
  ASSERT_EQ(client->GetCurrentPadding(&padding), Result::kOk);
  EXPECT_EQ(client->Stop(), Result::kOk);
  clock.AdvanceMs(1000);
  uint32_t paused = 0;
  EXPECT_EQ(client->GetCurrentPadding(&paused), Result::kOk);
  EXPECT_EQ(paused, padding);
  EXPECT_EQ(client->Start(), Result::kOk);
  clock.AdvanceMs(static_cast<int64_t>(bufferFrames) / 48 + 1);
  EXPECT_EQ(client->GetCurrentPadding(&padding), Result::kOk);
  EXPECT_EQ(padding, 0u);
  EXPECT_EQ(client->Stop(), Result::kOk);
  EXPECT_EQ(client->Stop(), Result::kFalse);
}

// The paced test device as this process's default ALSA device while the object lives: ALSA
// reads its configuration again at the next open, from a home of the device's own.
class PacedDefaultDevice {
 public:
  explicit PacedDefaultDevice(const std::filesystem::path& dir)
      : device_(dir / "home", std::filesystem::read_symlink("/proc/self/exe").parent_path()),
        home_("HOME", (dir / "home").c_str()),
        server_("PULSE_SERVER", ("unix:" + (dir / "no-server").string()).c_str()) {
    snd_config_update_free_global();
  }
  ~PacedDefaultDevice() { snd_config_update_free_global(); }
  PacedDefaultDevice(const PacedDefaultDevice&) = delete;
  PacedDefaultDevice& operator=(const PacedDefaultDevice&) = delete;
  const ztest::PacedAlsaDevice& Device() const { return device_; }

 private:
  ztest::PacedAlsaDevice device_;
  ztest::ScopedEnv home_;
  ztest::ScopedEnv server_;
};

// A stream paused after it ran dry holds nothing: its resume waits for the first write, which
// starts it, rather than running empty until that write comes (a gap the device hears). A
// stream paused while it holds audio resumes at once. Both ways, shared and exclusive.
TEST(AlsaEndpoint, AStreamResumedAfterItRanDryStartsWithItsFirstWrite) {
  ztest::TempDir dir;
  const PacedDefaultDevice paced(dir.Path());
  ASSERT_TRUE(paced.Device().ModuleBuilt());
  AlsaPcmDescription d;
  d.id = "default";
  d.name = "Paced test device";
  d.sharedPcm = "default";
  d.exclusivePcm = "default";
  const auto ep = MakeAlsaEndpoint(d);
  struct Case {
    ShareMode mode;
    bool dryBeforePause;
    uint64_t starts;  // the device's: the first write, each resume and each start after it
  };
  const Case cases[] = {
      {ShareMode::kExclusive, true, 2},
      {ShareMode::kShared, true, 2},
      {ShareMode::kExclusive, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exclusive " << (c.mode == ShareMode::kExclusive) << " dry "
                                    << c.dryBeforePause);
    paced.Device().Clear();
    std::unique_ptr<AudioClient> client;
    ASSERT_EQ(ep->Activate(&client), Result::kOk);
    WaveFormat format = WaveFormat::Extensible(48000, 2, 16, 16, false, 0x3);
    if (c.mode == ShareMode::kShared) {
      ASSERT_EQ(client->GetMixFormat(&format), Result::kOk);
    }
    ASSERT_EQ(client->Initialize(c.mode, false, 400000, 0, format), Result::kOk);
    const uint32_t period = client->StreamPeriodFrames();
    ASSERT_GT(period, 0u);
    auto write = [&](uint32_t frames) {
      uint8_t* data = nullptr;
      ASSERT_EQ(client->GetBuffer(frames, &data), Result::kOk);
      ASSERT_EQ(client->ReleaseBuffer(frames, kBufferFlagSilent), Result::kOk);
    };
    // Waits on the device for a tick of its clock, then reads what it holds.
    auto padding = [&] {
      client->WaitForRoom(1000);
      uint32_t frames = 0;
      EXPECT_EQ(client->GetCurrentPadding(&frames), Result::kOk);
      return frames;
    };
    write(period);
    ASSERT_EQ(client->Start(), Result::kOk);
    if (c.dryBeforePause) {
      while (padding() > 0) {
      }
    }
    ASSERT_EQ(client->Stop(), Result::kOk);
    ASSERT_EQ(client->Start(), Result::kOk);
    // A tick of the device's clock passes before the writer's next write.
    padding();
    write(period);
    client.reset();
    const ztest::PacedAlsaDevice::Report report = paced.Device().Read();
    EXPECT_EQ(report.starts, c.starts);
    // Only a stream that waits prepared is sure to hear no gap, however late the write.
    if (c.dryBeforePause) {
      EXPECT_EQ(report.underruns, 0u);
    }
  }
}

TEST(AlsaEndpoint, FormatTableCoversTheExclusiveSampleFormats) {
  struct Case {
    WaveFormat format;
    snd_pcm_format_t first;
    size_t count;
  };
  const Case cases[] = {
      {WaveFormat::Extensible(44100, 2, 16, 16, false, 3), SND_PCM_FORMAT_S16_LE, 1},
      {WaveFormat::Extensible(44100, 2, 24, 24, false, 3), SND_PCM_FORMAT_S24_3LE, 1},
      {WaveFormat::Extensible(44100, 2, 32, 24, false, 3), SND_PCM_FORMAT_S32_LE, 2},
      {WaveFormat::Extensible(44100, 2, 32, 32, false, 3), SND_PCM_FORMAT_S32_LE, 1},
      {WaveFormat::Extensible(44100, 2, 32, 32, true, 3), SND_PCM_FORMAT_FLOAT_LE, 1},
      {WaveFormat::Pcm(44100, 2, 16), SND_PCM_FORMAT_S16_LE, 1},
  };
  for (const auto& c : cases) {
    const auto list = AlsaFormatsFor(c.format);
    ASSERT_EQ(list.size(), c.count);
    EXPECT_EQ(list[0].format, c.first);
  }
  EXPECT_TRUE(AlsaFormatsFor(WaveFormat::Pcm(44100, 2, 8)).empty());
  EXPECT_EQ(AlsaFormatsFor(WaveFormat::Extensible(44100, 2, 32, 24, false, 3))[1].format,
            SND_PCM_FORMAT_S24_LE);
}

// The hints of a machine with a card, a sound server and ALSA's stock plugins.
const std::vector<AlsaPcmHint> kMachineHints = {
    {"null", "Discard all samples (playback) or generate zero samples (capture)", ""},
    {"lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library", ""},
    {"samplerate", "Rate Converter Plugin Using Samplerate Library", ""},
    {"speexrate", "Rate Converter Plugin Using Speex Resampler", ""},
    {"jack", "JACK Audio Connection Kit", ""},
    {"oss", "Open Sound System", ""},
    {"pipewire", "PipeWire Sound Server", ""},
    {"speex", "Plugin using Speex DSP (resample, agc, denoise, echo, dereverb)", ""},
    {"upmix", "Plugin for channel upmix (4,6,8)", ""},
    {"vdownmix", "Plugin for channel downmix (stereo) with a simple spacialization", ""},
    {"default", "Default ALSA Output (currently PipeWire Media Server)", ""},
    {"bluealsa:DEV=00:11:22:33:44:55,PROFILE=a2dp", "Headphones\nBluetooth A2DP", ""},
    {"mydmix", "My mixer", "Output"},
    {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nDirect hardware device", ""},
    {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog\nHardware device with conversions", ""},
    {"sysdefault:CARD=PCH", "HDA Intel PCH\nDefault Audio Device", ""},
    {"front:CARD=PCH,DEV=0", "HDA Intel PCH\nFront output / input", ""},
    {"surround51:CARD=PCH,DEV=0", "HDA Intel PCH\n5.1 Surround output", "Output"},
    {"iec958:CARD=PCH,DEV=0", "HDA Intel PCH\nIEC958 (S/PDIF) Digital Audio Output", ""},
    {"dmix:CARD=PCH,DEV=0", "HDA Intel PCH\nDirect sample mixing device", ""},
    {"dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH\nDirect sample snooping device", "Input"},
    {"mymic", "A capture device", "Input"},
};

// The list holds what a user plays to: the default device, the sound server, each card's hw:
// and plughw: devices and PCMs of their own; not ALSA's plugins nor its per-card aliases.
TEST(AlsaEndpoint, PlaybackListHoldsTheDevicesAUserCanPlayTo) {
  struct Want {
    const char* id;
    const char* name;
    const char* exclusivePcm;
    const char* sharedPcm;
  };
  const Want want[] = {
      {"pipewire", "PipeWire Sound Server", "", "pipewire"},
      {"default", "Default ALSA Output (currently PipeWire Media Server)", "default", "default"},
      {"bluealsa:DEV=00:11:22:33:44:55,PROFILE=a2dp", "Headphones", "",
       "bluealsa:DEV=00:11:22:33:44:55,PROFILE=a2dp"},
      {"mydmix", "My mixer", "", "mydmix"},
      {"hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog", "hw:CARD=PCH,DEV=0",
       "plug:'dmix:CARD=PCH,DEV=0'"},
      {"plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog (Hardware device with conversions)",
       "", "plughw:CARD=PCH,DEV=0"},
  };
  const auto list = DescribePlaybackHints(kMachineHints);
  ASSERT_EQ(list.size(), std::size(want));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(want[i].id);
    EXPECT_EQ(list[i].id, want[i].id);
    EXPECT_EQ(list[i].name, want[i].name);
    EXPECT_EQ(list[i].exclusivePcm, want[i].exclusivePcm);
    EXPECT_EQ(list[i].sharedPcm, want[i].sharedPcm);
  }
}

// The default device: "default" when listed, else the first card's hw: device, else "null",
// which goes by a short name rather than ALSA's long description of it.
TEST(AlsaEndpoint, DefaultDeviceFallsBackToTheFirstCardThenNull) {
  auto without = [](std::vector<std::string> names) {
    std::vector<AlsaPcmHint> out;
    for (const AlsaPcmHint& h : kMachineHints)
      if (std::find(names.begin(), names.end(), h.name) == names.end()) out.push_back(h);
    return out;
  };
  struct Case {
    std::vector<AlsaPcmHint> hints;
    const char* id;
    const char* name;
  };
  const Case cases[] = {
      {kMachineHints, "default", "Default ALSA Output (currently PipeWire Media Server)"},
      {without({"default"}), "hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC892 Analog"},
      {without({"default", "hw:CARD=PCH,DEV=0"}), "null", "Null device (silent)"},
      {{}, "null", "Null device (silent)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const AlsaPcmDescription d = DefaultPlaybackPcm(c.hints);
    EXPECT_EQ(d.id, c.id);
    EXPECT_EQ(d.name, c.name);
    EXPECT_FALSE(d.exclusivePcm.empty());
  }
  // The null device reached by its id, as the device report and the status line name it.
  const std::shared_ptr<Endpoint> null = NullEndpoint();
  ASSERT_TRUE(null);
  EXPECT_EQ(null->FriendlyName(), u"Null device (silent)");
}

TEST(AlsaEndpoint, PcmWithoutExclusiveModeRefusesExclusiveStreams) {
  AlsaPcmDescription d;
  d.id = "bridge";
  d.name = "Sound server bridge";
  d.sharedPcm = "null";
  auto ep = MakeAlsaEndpoint(d);
  std::unique_ptr<AudioClient> client;
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  const WaveFormat fmt = WaveFormat::Extensible(48000, 2, 16, 16, false, 0x3);
  EXPECT_EQ(client->IsFormatSupported(ShareMode::kExclusive, fmt),
            Result::kExclusiveModeNotAllowed);
  EXPECT_EQ(client->Initialize(ShareMode::kExclusive, false, 400000, 0, fmt),
            Result::kExclusiveModeNotAllowed);
  // Shared streams run in the PCM's own mix format.
  WaveFormat mix;
  ASSERT_EQ(client->GetMixFormat(&mix), Result::kOk);
  EXPECT_EQ(client->Initialize(ShareMode::kShared, false, 400000, 0, mix), Result::kOk);
}

// Without a periodicity the buffer keeps the length asked for and runs in the longest periods the
// PCM allows within it (two on the null PCM), so a polled writer and a sound server's client wake
// as seldom as the buffer allows; a given periodicity is kept.
TEST(AlsaEndpoint, StreamsWithoutAPeriodicityRunInTheLongestPeriodsTheBufferHolds) {
  zsys::VirtualClock clock;
  zsys::ScopedClock scoped(clock);
  auto ep = NullEndpoint();
  ASSERT_TRUE(ep);
  const WaveFormat fmt = WaveFormat::Extensible(48000, 2, 16, 16, false, 0x3);
  struct Case {
    ShareMode mode;
    int64_t periodicity;
    uint32_t periodFrames;
  };
  for (const Case& c : {Case{ShareMode::kExclusive, 0, 960}, Case{ShareMode::kShared, 0, 960},
                        Case{ShareMode::kExclusive, 100000, 480}}) {
    std::unique_ptr<AudioClient> client;
    ASSERT_EQ(ep->Activate(&client), Result::kOk);
    WaveFormat f = fmt;
    if (c.mode == ShareMode::kShared) {
      ASSERT_EQ(client->GetMixFormat(&f), Result::kOk);
    }
    EXPECT_EQ(client->StreamPeriodFrames(), 0u);
    ASSERT_EQ(client->Initialize(c.mode, false, 400000, c.periodicity, f), Result::kOk);
    uint32_t bufferFrames = 0;
    ASSERT_EQ(client->GetBufferSize(&bufferFrames), Result::kOk);
    const uint32_t scale = f.sampleRate / 48000;  // the null PCM's mix rate may differ
    EXPECT_EQ(bufferFrames, 1920u * scale) << c.periodicity;
    EXPECT_EQ(client->StreamPeriodFrames(), c.periodFrames * scale) << c.periodicity;
  }
}

// A shared stream through a sound server's plugin (here a private PulseAudio server with a null
// sink) runs in 60 ms periods, three to the buffer as the plugin wants, so that the plugin's
// thread and the writer wake a few tens of times a second; the buffer is never shorter than
// the one asked for.
TEST(AlsaEndpoint, SharedStreamsThroughASoundServerRunInSixtyMillisecondPeriods) {
  ASSERT_TRUE(ztest::HaveTool("pulseaudio"));
  ASSERT_TRUE(ztest::HaveTool("pactl"));
  ztest::TempDir dir;
  PrivateSoundServer server(dir.Path());
  ASSERT_TRUE(server.Answered()) << "the sound server did not start";
  auto ep = SoundServerEndpoint();
  struct Case {
    int64_t duration;  // asked for, in 100-ns units
    uint32_t bufferMs;
  };
  for (const Case& c : {Case{400000, 180}, Case{1000000, 180}, Case{2000000, 240}}) {
    std::unique_ptr<AudioClient> client;
    ASSERT_EQ(ep->Activate(&client), Result::kOk);
    WaveFormat mix;
    ASSERT_EQ(client->GetMixFormat(&mix), Result::kOk);
    ASSERT_EQ(client->Initialize(ShareMode::kShared, false, c.duration, 0, mix), Result::kOk);
    EXPECT_EQ(client->SoundSystem(), "ALSA/PulseAudio");
    uint32_t bufferFrames = 0;
    ASSERT_EQ(client->GetBufferSize(&bufferFrames), Result::kOk);
    EXPECT_EQ(client->StreamPeriodFrames(), mix.sampleRate * 60 / 1000) << c.duration;
    EXPECT_EQ(bufferFrames, mix.sampleRate * c.bufferMs / 1000) << c.duration;
  }
}

std::set<pid_t> ThreadsOfThisProcess() {
  std::set<pid_t> tids;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
    tids.insert(static_cast<pid_t>(std::stol(e.path().filename().string())));
  return tids;
}

std::vector<int> CpusOf(pid_t tid) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(tid, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// A thread that runs the steps it is handed, one at a time, until it is dropped.
class StepThread {
 public:
  StepThread() : thread_([this] { Loop(); }) {}
  ~StepThread() {
    Run(nullptr);
    thread_.join();
  }
  // Runs step on the thread and waits for it; null ends the thread.
  void Run(std::function<void()> step) {
    std::unique_lock<std::mutex> g(lock_);
    const bool end = !step;
    step_ = std::move(step);
    has_ = true;
    end_ = end;
    changed_.notify_all();
    if (!end) changed_.wait(g, [this] { return !has_; });
  }
  pid_t Tid() {
    pid_t tid = 0;
    Run([&tid] { tid = static_cast<pid_t>(syscall(SYS_gettid)); });
    return tid;
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
      changed_.wait(g, [this] { return has_; });
      if (end_) return;
      step_();
      has_ = false;
      changed_.notify_all();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::function<void()> step_;
  bool has_ = false;
  bool end_ = false;
  std::thread thread_;
};

// A shared stream through a sound server's plugin keeps the plugin's thread on the CPU the
// stream was opened on for good, and its writer there from its first wait for room until the
// stream ends (the two take the plugin's lock in turn every period); the opener, the writer after
// the stream and the threads the writer starts that take the process's CPUs run on their own
// CPUs. A process that may run on one CPU only is left as it is.
TEST(AlsaEndpoint, ASoundServerStreamKeepsThePluginsThreadAndItsWriterOnOneCpu) {
  ASSERT_TRUE(ztest::HaveTool("pulseaudio"));
  ASSERT_TRUE(ztest::HaveTool("pactl"));
  ztest::TempDir dir;
  PrivateSoundServer server(dir.Path());
  ASSERT_TRUE(server.Answered()) << "the sound server did not start";
  auto ep = SoundServerEndpoint();

  StepThread opener;
  StepThread writer;
  const pid_t openerTid = opener.Tid();
  const pid_t writerTid = writer.Tid();
  const std::vector<int> all = CpusOf(openerTid);
  ASSERT_FALSE(all.empty());
  ASSERT_EQ(CpusOf(writerTid), all);

  std::unique_ptr<AudioClient> client;
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  WaveFormat mix;
  ASSERT_EQ(client->GetMixFormat(&mix), Result::kOk);
  const std::set<pid_t> before = ThreadsOfThisProcess();
  Result opened = Result::kFail;
  opener.Run([&] { opened = client->Initialize(ShareMode::kShared, false, 400000, 0, mix); });
  ASSERT_EQ(opened, Result::kOk);
  EXPECT_EQ(CpusOf(openerTid), all);
  std::vector<pid_t> started;
  for (pid_t tid : ThreadsOfThisProcess())
    if (!before.count(tid)) started.push_back(tid);
  ASSERT_FALSE(started.empty()) << "the plugin started no thread of its own";
  const std::vector<int> held = CpusOf(started[0]);
  if (all.size() == 1) {
    EXPECT_EQ(held, all);
  } else {
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(std::count(all.begin(), all.end(), held[0]));
  }
  for (pid_t tid : started) EXPECT_EQ(CpusOf(tid), held) << "plugin thread " << tid;

  uint32_t periodFrames = client->StreamPeriodFrames();
  ASSERT_GT(periodFrames, 0u);
  for (int round = 0; round < 2; ++round) {
    writer.Run([&] { client->WaitForRoom(0); });
    EXPECT_EQ(CpusOf(writerTid), held) << "waiting, round " << round;
    Result wrote = Result::kFail;
    writer.Run([&] {
      uint8_t* data = nullptr;
      wrote = client->GetBuffer(periodFrames, &data);
      if (wrote == Result::kOk) wrote = client->ReleaseBuffer(periodFrames, kBufferFlagSilent);
    });
    EXPECT_EQ(wrote, Result::kOk);
    EXPECT_EQ(CpusOf(writerTid), held) << "written, round " << round;
  }
  std::vector<int> child;
  writer.Run([&] {
    std::thread([&] {
      zsys::RunOnProcessProcessors();
      child = CpusOf(static_cast<pid_t>(zsys::CurrentThreadId()));
    }).join();
  });
  EXPECT_EQ(child, all);
  writer.Run([&] { client->WaitForRoom(0); });
  client.reset();
  EXPECT_EQ(CpusOf(writerTid), all);
  EXPECT_EQ(CpusOf(openerTid), all);
}

// How the kernel schedules a thread: policy, real-time priority and nice value.
struct Schedule {
  int policy = -1;
  int priority = 0;
  int nice = 0;
  bool operator==(const Schedule&) const = default;
};

Schedule ScheduleOf(pid_t tid) {
  Schedule s;
  sched_param p{};
  s.policy = sched_getscheduler(tid);
  if (sched_getparam(tid, &p) == 0) s.priority = p.sched_priority;
  s.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  return s;
}

// A shared stream through a sound server's plugin opens at the audio priority its writer gets,
// so the plugin's thread runs at it (an ordinary one was preempted by every wake of a real-time
// writer while it held the plugin's lock); the opener keeps its own schedule.
TEST(AlsaEndpoint, ASoundServersPluginThreadRunsAtTheWritersAudioPriority) {
  ASSERT_TRUE(ztest::HaveTool("pulseaudio"));
  ztest::TempDir dir;
  PrivateSoundServer server(dir.Path());
  ASSERT_TRUE(server.Answered()) << "the sound server did not start";
  auto ep = SoundServerEndpoint();

  // What the audio priority gives a thread of this process (real time, a lower nice value or
  // nothing, as the system allows).
  Schedule writer;
  {
    StepThread probe;
    probe.Run([&] {
      zsys::ScopedAudioPriority priority;
      priority.Acquire();
      writer = ScheduleOf(static_cast<pid_t>(syscall(SYS_gettid)));
    });
  }
  StepThread opener;
  const pid_t openerTid = opener.Tid();
  const Schedule openerBefore = ScheduleOf(openerTid);
  std::unique_ptr<AudioClient> client;
  ASSERT_EQ(ep->Activate(&client), Result::kOk);
  WaveFormat mix;
  ASSERT_EQ(client->GetMixFormat(&mix), Result::kOk);
  const std::set<pid_t> before = ThreadsOfThisProcess();
  Result opened = Result::kFail;
  opener.Run([&] { opened = client->Initialize(ShareMode::kShared, false, 400000, 0, mix); });
  ASSERT_EQ(opened, Result::kOk);
  int started = 0;
  for (pid_t tid : ThreadsOfThisProcess()) {
    if (before.count(tid)) continue;
    ++started;
    EXPECT_EQ(ScheduleOf(tid), writer) << "plugin thread " << tid;
  }
  EXPECT_GT(started, 0) << "the plugin started no thread of its own";
  EXPECT_EQ(ScheduleOf(openerTid), openerBefore);
}

// A stream names the sound system it plays through, from the PCM's type and what ALSA prints
// about the top of its chain.
TEST(AlsaEndpoint, StreamsNameTheSoundSystemTheyPlayThrough) {
  struct Case {
    snd_pcm_type_t type;
    const char* dump;
    const char* name;
  };
  const Case cases[] = {
      {SND_PCM_TYPE_IOPLUG, "ALSA <-> PulseAudio PCM I/O Plugin", "ALSA/PulseAudio"},
      {SND_PCM_TYPE_IOPLUG, "ALSA <-> PipeWire PCM I/O Plugin", "ALSA/PipeWire"},
      {SND_PCM_TYPE_IOPLUG, "Some other I/O plugin", "ALSA"},
      {SND_PCM_TYPE_HW, "Hardware PCM card 0 'HDA Intel PCH' device 0 subdevice 0", "ALSA"},
      {SND_PCM_TYPE_PLUG, "Plug PCM: Rate conversion PCM (44100, sformat=S16_LE)", "ALSA"},
      {SND_PCM_TYPE_NULL, "Null PCM", "ALSA/null"},
  };
  for (const Case& c : cases) EXPECT_EQ(AlsaSoundSystemName(c.type, c.dump), c.name) << c.dump;
}

TEST(AlsaEndpoint, ErrorNumbersMapOntoResults) {
  EXPECT_EQ(AlsaErrorToResult(-EBUSY), Result::kDeviceInUse);
  EXPECT_EQ(AlsaErrorToResult(-ENODEV), Result::kDeviceInvalidated);
  EXPECT_EQ(AlsaErrorToResult(-EINVAL), Result::kFail);
  EXPECT_EQ(AlsaErrorToResult(0), Result::kOk);
}

}  // namespace
}  // namespace zaudio
