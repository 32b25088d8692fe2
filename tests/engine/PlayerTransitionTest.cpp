// Seeks, seek crossfades, the fade-in, track crossfades, gapless switches and the read-ahead ring
// of the engine on a simulated device with scripted decoders, on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/AudioDecoderHost.h"
#include "engine/AudioOut.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"
#include "foundation/ThreadPool.h"
#include "platform/audio/sim/SimEndpointEnumerator.h"
#include "platform/fs/FaultInjector.h"
#include "support/FailureWords.h"
#include "support/FakeDecoder.h"
#include "support/LogMatch.h"

namespace player_transition_test {

namespace {

using zaudio::WaveFormat;
using ztest::Audible;
using ztest::Eventually;
using ztest::LogMark;

constexpr int32_t kRate = 48000;
// Two channels of 4-byte float samples make 8 bytes. Byte counts in these tests are divided or
// multiplied by this to get frames, so it has to agree with kFloat and with the mix format set up
// in SetUp.
constexpr int32_t kFrameBytes = 8;  // float stereo
const AudioOutputFormat kFloat{kRate, 2, kFrameBytes, kPcmFloat, 3};

// Channel 0 of float stereo frames.
std::vector<float> Left(const std::vector<uint8_t>& bytes) {
  // The division drops a trailing partial frame. Samples are copied with memcpy because a byte
  // buffer may not be read through a float pointer.
  std::vector<float> out(bytes.size() / kFrameBytes);
  for (size_t i = 0; i < out.size(); ++i) std::memcpy(&out[i], &bytes[i * kFrameBytes], 4);
  return out;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The last n frames of bytes.
std::vector<uint8_t> Tail(const std::vector<uint8_t>& bytes, int64_t frames) {
  // Clamped so that a capture shorter than asked for comes back whole. The comparison in the test
  // then fails on size instead of the iterator running off the front of the buffer.
  const size_t n = std::min(bytes.size(), static_cast<size_t>(frames) * kFrameBytes);
  return std::vector<uint8_t>(bytes.end() - static_cast<std::ptrdiff_t>(n), bytes.end());
}

// Plays scripted tracks through a real Player into a simulated endpoint, while the pump moves the
// virtual clock that the engine waits on. A test registers tracks with Track, drives the player,
// and compares what the endpoint captured (Heard) with samples generated again from the same track
// description (Source). Engine state without a public getter is read, and sometimes set, directly
// through e().
class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUiLanguage("zh-CN");  // before any thread turns a failure into words
    zaudio::SimEndpointConfig cfg;
    cfg.mixFormat = WaveFormat::Extensible(kRate, 2, 32, 32, true, 0x3);
    ep = zaudio::SimEndpoint::Create(cfg);
    devices.Add(ep);
    // The factory captures this fixture, so TearDown has to clear it before the fixture goes away.
    AudioDecoderHost::SetFactory([this](int32_t) { return decoders.Create(); });
    NewPlayer();
    pump.Start();
  }
  void TearDown() override {
    // Order matters here. The clock limit and the held reads, seeks and opens are lifted first, so
    // that no thread stays blocked. The player then goes while the pump still runs, because
    // stopping can wait in virtual time, which stands still without the pump. The factories are
    // cleared last, once no player can call them.
    pump.LimitTo(-1);  // a test that failed while it held the clock back
    decoders.ReleaseReads();
    decoders.ReleaseSeeks();
    decoders.ReleaseOpens();
    player.reset();
    pump.Stop();
    AudioDecoderHost::SetFactory({});
    AudioOut::SetFactory({});
  }
  void NewPlayer(int32_t kind = AudioOut::kWasapi) {
    // Dropped before the new one is built. Assigning straight from make_unique would construct the
    // second player while the first still existed.
    player.reset();
    player = std::make_unique<Player>(kind);
    e().consoleQuiet.store(true);
  }
  // Looked up on each call because NewPlayer replaces the player. A reference kept across that
  // call would dangle.
  Player::Impl& e() { return *player->Engine(); }
  // A track of seconds at 48 kHz stereo.
  std::u16string Track(const std::u16string& path, double seconds, ztest::FakeTrack t = {}) {
    // Rate, channels, duration and length are overwritten here; the other fields of t, such as
    // signal, level, block size and delays, stay as the test set them.
    t.info.sampleRate = kRate;
    t.info.channels = 2;
    t.info.duration = seconds;
    // Rounded, not truncated: a product such as 0.6 * 48000 may land just under 28800 in floating
    // point, and truncating would lose a frame.
    t.totalFrames = std::llround(seconds * kRate);
    decoders.AddTrack(path, t);
    // Kept so that Source can generate the expected samples. Registering a path a second time
    // replaces the entry, which the crossfade test uses to give the same path another length.
    tracks[path] = t;
    return path;
  }
  // Sets the path the engine takes as the next track, under the lock that guards the next-track
  // fields. An empty path leaves nothing staged.
  void Stage(const std::u16string& path) {
    std::lock_guard<std::mutex> g(e().nextTrackLock);
    e().stagedNextPath = path;
  }
  bool WaitStopped() {
    // GetState gives 0 for stopped, 1 for playing and 2 for paused. Both conditions are needed:
    // the state alone does not show that the run itself is over, and tests read results straight
    // after this.
    return Eventually([&] { return player->GetState() == 0 && !e().running.load(); });
  }
  std::vector<uint8_t> Heard() { return Audible(*ep, kFrameBytes); }
  int64_t HeardFrames() { return static_cast<int64_t>(Heard().size()) / kFrameBytes; }
  // The path must have gone through Track first. The map's operator[] would quietly add a default
  // track for an unknown path and produce samples of that instead.
  std::vector<uint8_t> Source(const std::u16string& path, int64_t first, int64_t count) {
    return ztest::FakeDecoderFactory::Samples(tracks[path], kFloat, first, count);
  }
  // An ASSERT in here returns from this helper only, so the calling test goes on after a failure
  // and its own checks run as well.
  void PlayToEnd(const std::u16string& path) {
    ASSERT_TRUE(player->Open(path));
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    // Stopping alone is not enough: finished tells a track that reached its end from one that was
    // stopped or failed.
    ASSERT_TRUE(e().finished.load()) << player->LastError();
  }

  // Members are destroyed in reverse order, so the clock has to come before everything that waits
  // on it and the player has to come last.
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock{clock};
  zaudio::SimEndpointEnumerator devices;
  zaudio::ScopedDeviceEnumerator scopedDevices{devices};
  std::shared_ptr<zaudio::SimEndpoint> ep;
  ztest::FakeDecoderFactory decoders;
  std::map<std::u16string, ztest::FakeTrack> tracks;
  ztest::ClockPump pump{clock, 5};
  ztest::ScriptedOutput::Script script;  // outlives the player's outputs
  std::unique_ptr<Player> player;
};

// ---------------------------------------------------------------------------------------------
// Ring, fade lengths and starvation

TEST_F(TransitionTest, RingAndFadeLengthsFollowTheTrack) {
  struct Case {
    const char* what;
    const char16_t* path;
    bool crossfade, video, remote, dsd;
    double duration;
    int32_t ringMs, trackFadeMs, seekFadeMs;
  };
  const Case cases[] = {
      {"local PCM without crossfade", u"/m/a.flac", false, false, false, false, 10, 0, 500, 300},
      {"remote", u"/m/a.flac", false, false, true, false, 10, 100, 500, 300},
      {"video", u"/m/a.mp4", false, true, false, false, 10, 300, 500, 300},
      {"crossfade", u"/m/a.flac", true, false, false, false, 10, 700, 500, 300},
      {"crossfade, 0.6 s track", u"/m/a.flac", true, false, false, false, 0.6, 500, 300, 300},
      {"crossfade, 0.4 s track", u"/m/a.flac", true, false, false, false, 0.4, 400, 200, 200},
      {"native DSD never crossfades", u"/m/a.dsf", true, false, false, true, 10, 300, 500, 300},
      {"CD tracks never crossfade", u"cd-audio://D/Track 1", true, false, false, false, 10, 0, 500,
       300},
  };
  Player::Impl& x = e();
  // Raised by hand although nothing plays. The loop holds only EXPECT checks, so the lines after
  // it, which put the state back, are reached even when a row fails.
  x.running.store(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x.path = c.path;
    x.trackCrossfadeEnabled.store(c.crossfade);
    x.hasVideo.store(c.video);
    x.remote.store(c.remote);
    x.nativeDsdActive.store(c.dsd);
    x.duration.store(c.duration);
    EXPECT_EQ(x.RingLengthMs(), c.ringMs);
    EXPECT_EQ(x.RingApplies(), c.ringMs > 0);
    // The leading slash is only this table's way of telling file paths from the cd-audio one.
    EXPECT_EQ(x.TrackCrossfadeApplies(), c.crossfade && !c.dsd && c.path[0] == u'/');
    EXPECT_EQ(x.TrackCrossfadeMs(), c.trackFadeMs);
    EXPECT_EQ(x.SeekCrossfadeFadeMs(), c.seekFadeMs);
  }
  x.nativeDsdActive.store(false);
  x.running.store(false);
  x.path.clear();
}

TEST_F(TransitionTest, StarvationNeedsAndSoftPausesOnLocalNativeDsd) {
  // One byte holds eight DSD bits, so 2822400 bits per second and channel are 352800 frames per
  // second, each 2 bytes for two channels.
  script.format = {352800, 2, 2, kPcmUnknown, 0};
  // Both kinds of output share one script, so the pause and resume counts below gather there
  // whichever of them the engine opens.
  AudioOut::SetFactory([this](int32_t kind) -> std::unique_ptr<IAudioOutput> {
    if (kind == AudioOut::kDsdNative) return std::make_unique<ztest::ScriptedNativeOutput>(script);
    return std::make_unique<ztest::ScriptedOutput>(script);
  });
  NewPlayer(AudioOut::kDsdNative);
  Player::Impl& x = e();
  x.output.SetDsdPassthrough(true, 2822400, 2, true);
  ASSERT_TRUE(x.output.Open());

  // The need is a span of time counted in frames of positionRate: 70 ms at 176400 is 12348, 50 ms
  // at 48000 is 2400 and 80 ms at 48000 is 3840. Local native DSD asks for a single frame.
  struct Case {
    const char* what;
    bool native, dop, remote;
    int32_t positionRate, need;
  };
  const Case cases[] = {
      {"local native DSD", true, false, false, 352800, 1},
      {"DoP: 70 ms", false, true, false, 176400, 12348},
      {"remote: 50 ms", false, false, true, 48000, 2400},
      {"otherwise 80 ms", false, false, false, 48000, 3840},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    x.nativeDsdActive.store(c.native);
    x.dopActive.store(c.dop);
    x.remote.store(c.remote);
    x.positionRate.store(c.positionRate);
    EXPECT_EQ(x.IoStarveNeedFrames(), c.need);
  }
  x.dopActive.store(false);

  // Local native DSD never stops the device; a remote source does.
  x.nativeDsdActive.store(true);
  x.remote.store(false);
  LogMark log;
  // The soft pause still marks the engine as starving, but it must not reach the device. The count
  // of one pause at the end belongs to the remote pause alone.
  x.IoStarvePause("probe", true);
  EXPECT_TRUE(x.starving.load());
  x.IoStarveResume("probe-done");
  x.remote.store(true);
  x.IoStarvePause("net", false);
  x.IoStarveResume("net-done");
  EXPECT_FALSE(x.starving.load());
  EXPECT_TRUE(log.Has("IoStarve Pause (probe) soft defer")) << log.Since();
  EXPECT_TRUE(log.Has("IoStarve Resume (probe-done)"));
  EXPECT_TRUE(log.Has("IoStarve Pause (net)"));
  // Needed next to the check above it, which would also match a soft line because that begins with
  // the same text.
  EXPECT_FALSE(log.Has("IoStarve Pause (net) soft"));
  // Taken after the last call into the output and released when the test body ends, before
  // TearDown destroys the player.
  std::lock_guard<std::mutex> g(script.mutex);
  EXPECT_EQ(script.pauses, 1);
  EXPECT_EQ(script.resumes, 1);
  x.nativeDsdActive.store(false);
  x.remote.store(false);
}

// Blocks of 3001 frames do not divide the ring evenly, and every third read stalls for 30 ms, so
// refills split blocks and run late. The output still has to match the source byte for byte, with
// neither a repeat nor a hole. The second round does the same with the longer ring that
// crossfading asks for.
TEST_F(TransitionTest, RemoteSourceWithOddBlocksAndStallsPlaysEveryFrame) {
  for (bool crossfade : {false, true}) {
    SCOPED_TRACE(crossfade ? "crossfade ring" : "remote ring");
    // The capture grows over successive plays, so it is emptied before each round.
    ep->ClearCapture();
    e().trackCrossfadeEnabled.store(crossfade);
    ztest::FakeTrack t;
    t.blockFrames = 3001;
    t.stallEvery = 3;
    t.stallMs = 30;
    const auto path = Track(u"//nas/music/a.flac", 1.0, t);
    const LogMark log;
    PlayToEnd(path);
    // Compared inside EXPECT_TRUE so that a failure prints the number of frames heard instead of
    // bytes.
    EXPECT_TRUE(Heard() == Source(path, 0, kRate)) << HeardFrames();
    EXPECT_TRUE(log.Has("IoStarve Pause (ahead-priming) defer")) << log.Since();
    EXPECT_TRUE(log.Has("IoStarve ready out="));
  }
}

// Calls the refill directly, without a playback thread. In the first row two reads of 3001 give
// 6002 frames: 4800 fill the ring and 1202 wait in x.pcm. In the second the whole track is 2400
// frames, and reaching its end primes a half-full ring. In the third the end comes with no audio,
// so the ring is not primed.
TEST_F(TransitionTest, RefillKeepsWhatDoesNotFitAndReportsTheEnd) {
  struct Case {
    const char* what;
    double seconds;
    int32_t blockFrames;
    bool end, primed;
    int32_t fill, carried;
  };
  // A remote track's ring: 100 ms, 4800 frames, primed at 4800.
  const Case cases[] = {
      {"the ring fills; the rest of the read waits", 1.0, 3001, false, true, 4800, 1202},
      {"the end with audio in the ring", 0.05, 4096, true, true, 2400, 0},
      {"the end of an empty track", 0.0, 4096, true, false, 0, 0},
  };
  Player::Impl& x = e();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ztest::FakeTrack t;
    t.blockFrames = c.blockFrames;
    const auto path = Track(u"//nas/music/r.flac", c.seconds, t);
    ASSERT_TRUE(player->Open(path));
    ASSERT_TRUE(x.decoder.Decoder()->SetOutputFormat(kFloat));
    x.stopRequested.store(false);  // as the thread's start does
    x.ConfigureAheadRing(kFloat);
    ASSERT_EQ(x.ringCapacity, 4800);
    // Starts as the opposite of the expected value, so the check passes only if RefillAhead really
    // writes it.
    bool end = !c.end;
    EXPECT_TRUE(x.RefillAhead(kFloat, end));
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(x.ringPrimed, c.primed);
    // These two are ASSERTs because the buffer below is sized from the table; going on with other
    // counts would copy the wrong amounts.
    ASSERT_EQ(x.ringFill, c.fill);
    ASSERT_EQ(x.carryFrames, c.carried);
    // The ring, then the frames that waited, continue the source without a skip.
    std::vector<uint8_t> got(static_cast<size_t>(c.fill + c.carried) * kFrameBytes);
    // The ring holds the earlier frames and is read out first. The carried frames are then taken
    // from the start of x.pcm, where the unfitted rest of the read has to lie.
    EXPECT_EQ(x.ReadFromAheadRing(got.data(), c.fill, kFloat), c.fill);
    if (c.carried > 0)
      std::memcpy(got.data() + static_cast<size_t>(c.fill) * kFrameBytes, x.pcm.data,
                  static_cast<size_t>(c.carried) * kFrameBytes);
    EXPECT_TRUE(got == Source(path, 0, c.fill + c.carried));
  }
  player->Close();
}

// ---------------------------------------------------------------------------------------------
// Seeking

TEST_F(TransitionTest, SeekTargetsAreClampedAndNeedAnOpenTrack) {
  EXPECT_FALSE(player->Seek(1.0));
  EXPECT_EQ(ztest::ZhCnText(player->LastError()), "尚未打开文件");
  ASSERT_TRUE(player->Open(Track(u"/music/a.flac", 1.0)));
  struct Case {
    double in, out;
  };
  // Below zero and NaN go to 0, and beyond the end goes to the duration, 1.0. Each target differs
  // from the one before it, so a stale last entry in the decoder's seek list cannot pass.
  for (const Case c : {Case{-5, 0}, Case{100, 1.0}, Case{NAN, 0}, Case{0.25, 0.25}}) {
    SCOPED_TRACE(c.in);
    EXPECT_TRUE(player->Seek(c.in));
    // Read without waiting: on a stopped player the seek has reached the decoder by the time Seek
    // returns.
    EXPECT_DOUBLE_EQ(decoders.Seeks().back(), c.out);
    EXPECT_DOUBLE_EQ(player->Position(), c.out);
  }
}

// A place sought while stopped is where the position stands from the start of the play on, also
// while the playback thread still moves the decoder there.
TEST_F(TransitionTest, APlayFromAPlaceSoughtWhileStoppedShowsThatPlaceWhileTheDecoderMoves) {
  const auto path = Track(u"/music/a.flac", 3.0);
  for (const bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    ASSERT_TRUE(player->Open(path));
    ASSERT_TRUE(player->Seek(1.5));
    // Set only after the Seek above, which moves the decoder itself and would be held too. What is
    // caught here is the seek made once Play has started.
    decoders.HoldSeeks();
    ASSERT_TRUE(player->Play(paused));
    ASSERT_TRUE(decoders.WaitUntilSeekHeld());
    // The decoder has not arrived yet, so a position taken from decoded audio could not show 1.5.
    EXPECT_DOUBLE_EQ(player->Position(), 1.5);
    decoders.ReleaseSeeks();
    ASSERT_TRUE(Eventually([&] { return player->GetState() == (paused ? 2 : 1); }));
    EXPECT_GE(player->Position(), 1.5);
    EXPECT_LT(player->Position(), 3.0);
    player->Close();
  }
}

TEST_F(TransitionTest, LocalRingUnder50MsSeeksHard) {
  const auto path = Track(u"/music/a.flac", 2.0);
  // 1024 frames are about 21 ms at 48 kHz, well under the 50 ms of buffered audio a seek crossfade
  // needs for its old layer.
  decoders.HoldReadsAt(1024);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  // Only 1024 frames are decoded ahead: the thread waits for the held block before the track
  // starts, with nothing in the ring.
  ASSERT_TRUE(Eventually([&] { return e().awaitingDecodeAhead.load(); }));
  const LogMark log;
  ASSERT_TRUE(player->Seek(0.5));
  EXPECT_DOUBLE_EQ(player->Position(), 0.5);
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_TRUE(log.Has("SeekXF skip target=0.500s ring=0ms primed=0 (need >=50ms)")) << log.Since();
  // The buffered 1024 frames were dropped; playback went on from the target.
  EXPECT_TRUE(Heard() == Source(path, kRate / 2, kRate * 3 / 2));
}

// Finds the largest jump between neighbouring samples and holds it against that of the pure sine.
// A hard cut between two phases would show as a much larger jump. The seek lands on 2.0123 s,
// about 887.42 periods into the tone, so the new layer does not start on a whole period.
TEST_F(TransitionTest, SeekCrossfadeOnASineHasNoStep) {
  ztest::FakeTrack t;
  t.signal = ztest::FakeTrack::Signal::kSine;
  t.sineHz = 441;
  t.level = 0.5;
  const auto path = Track(u"/music/sine.flac", 3.0, t);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate; }));
  const LogMark log;
  ASSERT_TRUE(player->Seek(2.0123));
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  EXPECT_TRUE(log.Has("(mix old 100% -> new 100%)")) << log.Since();
  EXPECT_TRUE(log.Has("SeekXF finish"));

  const std::vector<float> sine = Left(Source(path, 0, kRate));
  // For 441 Hz at level 0.5 this is about 0.029 (2 * pi * 441 / 48000 * 0.5).
  float sineStep = 0;
  for (size_t i = 1; i < sine.size(); ++i)
    sineStep = std::max(sineStep, std::fabs(sine[i] - sine[i - 1]));
  const std::vector<float> heard = Left(Heard());
  float step = 0;
  size_t at = 0;
  for (size_t i = 1; i < heard.size(); ++i) {
    const float d = std::fabs(heard[i] - heard[i - 1]);
    if (d > step) {
      step = d;
      at = i;
    }
  }
  // The 1 % allows for the blend itself. Two layers can differ by at most 1.0, and a straight fade
  // over 14400 frames would add at most 1/14400 per sample, about 0.24 % of the sine's own step.
  EXPECT_LE(step, 1.01f * sineStep) << "at frame " << at;
  // The last 100 ms match exactly, so the new layer ends up unscaled and at the right place, not
  // merely smooth.
  EXPECT_TRUE(Tail(Heard(), 4800) == Source(path, 3 * kRate - 4800, 4800));
}

TEST_F(TransitionTest, QuickSeeksDuringACrossfadeEndAtTheLast) {
  const auto path = Track(u"/music/a.flac", 3.0);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate; }));
  const LogMark log;
  decoders.HoldSeeks();
  ASSERT_TRUE(player->Seek(1.0));
  // The first seek is now inside the decoder and cannot be recalled. The two that follow have to
  // replace its target, and the position has to show the newest at once.
  ASSERT_TRUE(decoders.WaitUntilSeekHeld());
  EXPECT_TRUE(e().seekInProgress.load());
  ASSERT_TRUE(player->Seek(1.5));
  ASSERT_TRUE(player->Seek(2.2));
  EXPECT_DOUBLE_EQ(player->Position(), 2.2);
  decoders.ReleaseSeeks();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  EXPECT_DOUBLE_EQ(decoders.Seeks().back(), 2.2);
  EXPECT_TRUE(log.Has("SeekXF retarget 2.200s")) << log.Since();
  // After the fade the track plays on from the last target to its end.
  EXPECT_TRUE(Tail(Heard(), kRate / 4) == Source(path, 3 * kRate - kRate / 4, kRate / 4));
}

TEST_F(TransitionTest, StuckLocalCrossfadeBecomesAHardSeek) {
  ztest::FakeTrack t;
  // Longer than the engine lets a local seek crossfade wait, so the timeout comes before the
  // decoder is done.
  t.seekDelayMs = 4000;
  const auto path = Track(u"/music/slow.flac", 3.0, t);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate / 2; }));
  const LogMark log;
  ASSERT_TRUE(player->Seek(1.0));
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  const std::string text = log.Since();
  ASSERT_TRUE(ztest::SearchMatch(text, "SeekXF timeout elapsed=\\d+ms -> hard seek")) << text;
  const std::string key = "SeekXF timeout elapsed=";
  // stoll reads the digits after the key and stops at "ms". The ASSERT above makes sure the key is
  // there, so find cannot return npos.
  EXPECT_GE(std::stoll(text.substr(text.find(key) + key.size())), 3300);
  EXPECT_TRUE(Tail(Heard(), kRate / 2) == Source(path, 3 * kRate - kRate / 2, kRate / 2));
}

TEST_F(TransitionTest, SeekToTheEndFadesIntoSilenceAndEnds) {
  const auto path = Track(u"/music/a.flac", 2.0);
  // Reads wait at 1.5 s (the clock stands while they do), so the ring is full when the seek is
  // taken however slowly this thread gets to it.
  decoders.HoldReadsAt(kRate * 3 / 2);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  ASSERT_TRUE(Eventually([&] { return e().awaitingDecodeAhead.load(); }));
  const LogMark log;
  // Beyond the end, so it is clamped to 2.0 s, where the decoder has nothing left to give. The new
  // layer is silence and only the old one is heard, fading out.
  ASSERT_TRUE(player->Seek(5.0));
  decoders.ReleaseReads();
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_DOUBLE_EQ(player->Position(), 2.0);
  EXPECT_TRUE(log.Has("SeekXF pcm-eof")) << log.Since();
  EXPECT_TRUE(log.Has("SeekXF mix-silence fade=300ms (new layer silent)"));
  const std::vector<float> heard = Left(Heard());
  ASSERT_FALSE(heard.empty());
  // The output has to finish near zero; breaking off at the old layer's level would be a click.
  EXPECT_LT(std::fabs(heard.back()), 0.001f);
}

// ---------------------------------------------------------------------------------------------
// Fade-in

TEST_F(TransitionTest, FadeInRisesLinearlyFromZeroAndIsDroppedWhenStartingPaused) {
  ztest::FakeTrack t;
  t.signal = ztest::FakeTrack::Signal::kConstant;
  t.level = 0.5;
  const auto path = Track(u"/music/c.flac", 1.0, t);
  const LogMark log;
  ASSERT_TRUE(player->Open(path));
  e().fadeInRequested.store(true);
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  EXPECT_TRUE(log.Has("StartFadeIn begin ms=300 frames=14400 rate=48000")) << log.Since();
  const std::vector<float> heard = Left(Heard());
  // The fade scales samples and neither adds nor drops any, so the length stays one second. The
  // ASSERT also keeps the indexing below in range.
  ASSERT_EQ(heard.size(), static_cast<size_t>(kRate));
  constexpr int32_t kFade = 14400;
  for (int32_t i = 0; i < kFade; ++i) {
    // Frame i is scaled by i / 14400: frame 0 is silent, frame 7200 stands at 0.25, and frame
    // 14400, checked after the loop, is the first at the full 0.5.
    ASSERT_NEAR(heard[i], 0.5f * static_cast<float>(i) / kFade, 1e-6) << i;
  }
  EXPECT_EQ(heard[kFade], 0.5f);

  ep->ClearCapture();
  ASSERT_TRUE(player->Open(path));
  e().fadeInRequested.store(true);
  ASSERT_TRUE(player->Play(true));
  ASSERT_TRUE(Eventually([&] { return player->GetState() == 2; }));
  // A paused start has to consume the request. Left standing, it could fade in audio later, and
  // the first sample after Resume is expected at full level.
  EXPECT_FALSE(e().fadeInRequested.load());
  player->Resume();
  ASSERT_TRUE(WaitStopped());
  ASSERT_FALSE(Heard().empty());
  EXPECT_EQ(Left(Heard()).front(), 0.5f);
}

// ---------------------------------------------------------------------------------------------
// Track switching

TEST_F(TransitionTest, TrackCrossfadeMixesLinearlyAndOverlapsTheTracks) {
  struct Case {
    double oldSeconds;
    int32_t fadeMs;
  };
  ztest::FakeTrack a, b;
  a.signal = b.signal = ztest::FakeTrack::Signal::kConstant;
  // 0.5 and -0.25 are exact in binary floating point, so frames outside the mix can be compared
  // with == below.
  a.level = 0.5;
  b.level = -0.25;
  const auto next = Track(u"/music/b.flac", 1.0, b);
  SetUiLanguage("zh-CN");  // the console line checked below
  for (const Case c : {Case{1.0, 500}, Case{0.6, 300}}) {
    SCOPED_TRACE(c.oldSeconds);
    ep->ClearCapture();
    const auto first = Track(u"/music/a.flac", c.oldSeconds, a);
    e().consoleQuiet.store(false);
    ASSERT_TRUE(player->Open(first));
    Stage(next);
    // Started after Open, so the captured text comes from playing and switching only.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(WaitStopped());
    const std::string console = testing::internal::GetCapturedStdout();
    e().consoleQuiet.store(true);
    ASSERT_TRUE(e().finished.load());
    EXPECT_NE(console.find("交叉淡化切歌: /music/b.flac"), std::string::npos) << console;
    // Reads and clears the flag in one step, so the next round starts without a leftover switch.
    EXPECT_TRUE(e().trackSwitched.exchange(false));
    {
      std::lock_guard<std::mutex> g(e().nextTrackLock);
      EXPECT_EQ(e().switchedToPath, next);
    }

    // Old level, the mix, new level: old + new - fade frames in all.
    const std::vector<float> heard = Left(Heard());
    const int64_t oldFrames = std::llround(c.oldSeconds * kRate);
    // Three runs are counted in turn: frames at exactly the old level, frames at neither level,
    // frames at exactly the new one. The ASSERT after them fails if anything else follows, such as
    // trailing silence.
    size_t i = 0;
    while (i < heard.size() && heard[i] == 0.5f) ++i;
    const size_t oldRun = i;
    while (i < heard.size() && heard[i] != -0.25f) ++i;
    const size_t mixed = i - oldRun;
    while (i < heard.size() && heard[i] == -0.25f) ++i;
    ASSERT_EQ(i, heard.size());
    const size_t newRun = heard.size() - oldRun - mixed;
    // The first frame of the fade has weight 0 and looks like the old level, so it was counted in
    // oldRun. A fade of 24000 on a one-second track gives 23999 mixed frames and an oldRun of
    // 24001, together 48000; the new run is 24000, and with the mixed frames and that first one it
    // makes 48000 as well.
    const int64_t fade = static_cast<int64_t>(mixed) + 1;
    EXPECT_EQ(static_cast<int64_t>(oldRun + mixed), oldFrames);
    EXPECT_EQ(static_cast<int64_t>(newRun + mixed) + 1, kRate);
    EXPECT_LE(fade, c.fadeMs * kRate / 1000);
    // The fade may begin a little late, which shortens it. For 500 ms it has to be over 22032
    // frames (459 ms) and at most 24000.
    EXPECT_GT(fade, (c.fadeMs - 41) * kRate / 1000);
    for (int64_t j = 1; j < fade; ++j) {
      const float g = static_cast<float>(j) / static_cast<float>(fade);
      ASSERT_NEAR(heard[oldRun + j - 1], 0.5f * (1 - g) - 0.25f * g, 1e-5) << j;
    }
  }
}

TEST_F(TransitionTest, StagedTracksPlayAsOneStreamWithoutAGap) {
  e().gaplessEnabled.store(true);
  e().trackCrossfadeEnabled.store(false);
  const auto a = Track(u"/music/a.flac", 0.5);
  const auto b = Track(u"/music/b.flac", 0.4);
  const auto c = Track(u"/music/c.flac", 0.3);
  for (bool three : {false, true}) {
    SCOPED_TRACE(three ? "three tracks" : "two tracks");
    ep->ClearCapture();
    ASSERT_TRUE(player->Open(a));
    Stage(b);
    // The third is staged as the controller does: once the switch to the second was seen. The
    // second's audio is held back meanwhile (its preload already reads it).
    if (three) decoders.HoldReadsAt(0, false, b);
    ASSERT_TRUE(player->Play());
    if (three) {
      ASSERT_TRUE(decoders.WaitUntilReadHeld());
      // Clears the flag of the first switch, so the check after the stop can only be met by the
      // switch to the third track.
      ASSERT_TRUE(Eventually([&] { return e().trackSwitched.exchange(false); }));
      Stage(c);
      decoders.ReleaseReads();
    }
    ASSERT_TRUE(WaitStopped());
    ASSERT_TRUE(e().finished.load());
    EXPECT_TRUE(e().trackSwitched.exchange(false));
    EXPECT_EQ(player->CurrentPath(), three ? c : b);
    const auto expected =
        three ? Concat({Source(a, 0, 24000), Source(b, 0, 19200), Source(c, 0, 14400)})
              : Concat({Source(a, 0, 24000), Source(b, 0, 19200)});
    EXPECT_TRUE(Heard() == expected) << HeardFrames();
  }
}

// A current track shorter than the preload lead has its staged successor preloaded as it starts,
// and the successor's first blocks are decoded then, not when it becomes current; it follows
// sample for sample.
TEST_F(TransitionTest, ShortTrackPreloadsItsSuccessorAtItsStartAndDecodesItAhead) {
  e().gaplessEnabled.store(true);
  e().trackCrossfadeEnabled.store(false);
  const auto a = Track(u"/music/a.flac", 1.0);
  const auto b = Track(u"/music/b.flac", 0.5);
  ASSERT_TRUE(player->Open(a));
  Stage(b);
  decoders.HoldReadsAt(0, false, b);
  // Set before Play so that time stops 100 ms in, a tenth of the way through the first track. A
  // read of the second track seen under this limit must be an early one.
  pump.LimitTo(clock.NowMs() + 100);
  ASSERT_TRUE(player->Play());
  const bool readEarly = decoders.WaitUntilReadHeld();  // within the current track's first 100 ms
  // Both are read while the clock limit and the held read are still in place. After the release
  // the real switch could happen and change them.
  const std::u16string playing = player->CurrentPath();
  const bool switched = e().trackSwitched.load();
  decoders.ReleaseReads();
  pump.LimitTo(-1);
  EXPECT_TRUE(readEarly);
  EXPECT_EQ(playing, a);
  EXPECT_FALSE(switched);
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  EXPECT_EQ(player->CurrentPath(), b);
  EXPECT_TRUE(Heard() == Concat({Source(a, 0, kRate), Source(b, 0, kRate / 2)})) << HeardFrames();
}

// A list of tracks shorter than the preload lead and the crossfade ring plays as one stream: the
// controller stages each next track when it sees the switch to the one before, at its 35 ms tick
// on the virtual clock. The device is opened once and never runs dry between the tracks; gapless
// tracks follow one another sample for sample, each switch at its track's end; crossfaded tracks
// overlap by their fade, each heard whole (the levels only rise, never through silence).
TEST_F(TransitionTest, ShortTracksStagedAtTheControllersTickPlayAsOneStream) {
  struct Case {
    const char* name;
    bool crossfade;
    int64_t paceMs;  // from one switch to the next
  };
  constexpr int32_t kTracks = 4;
  constexpr int64_t kTickMs = 35;
  constexpr int64_t kChunkMs = 40;  // the device buffer and the written chunks
  std::vector<std::u16string> list;
  for (int32_t i = 0; i < kTracks; ++i) {
    ztest::FakeTrack t;
    t.signal = ztest::FakeTrack::Signal::kConstant;
    // Levels rise from 0.1 to 0.4 along the list, so a drop to silence or tracks out of order
    // would show as a falling sample.
    t.level = 0.1 * (i + 1);
    list.push_back(
        Track(u"/music/" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".flac", 1.0, t));
  }
  for (const Case c : {Case{"gapless", false, 1000}, Case{"crossfade", true, 500}}) {
    SCOPED_TRACE(c.name);
    ep->ClearCapture();
    // The two modes are set opposite to each other, so each round exercises one way of switching.
    e().gaplessEnabled.store(!c.crossfade);
    e().trackCrossfadeEnabled.store(c.crossfade);
    const size_t opensBefore = ep->InitializeCalls().size();
    const uint32_t underrunsBefore = ep->Underruns();
    ASSERT_TRUE(player->Open(list[0]));
    Stage(list[1]);
    size_t staged = 1;
    std::vector<int64_t> switchedAt;
    const int64_t startMs = clock.NowMs();
    ASSERT_TRUE(player->Play());
    // Lets the clock run one tick, waits until it gets there, then does the controller's part.
    // Because time stands at the limit meanwhile, staging happens at a defined moment however
    // slowly this thread is scheduled.
    for (int64_t limit = startMs + kTickMs;; limit += kTickMs) {
      pump.LimitTo(limit);
      ASSERT_TRUE(Eventually([&] { return clock.NowMs() >= limit || !e().running.load(); }));
      // Checked before the underrun count, which is only required to stay put while the list is
      // still playing.
      if (!e().running.load()) break;
      // The device never runs dry while the list plays.
      ASSERT_EQ(ep->Underruns(), underrunsBefore) << clock.NowMs() - startMs;
      if (e().trackSwitched.exchange(false)) {
        switchedAt.push_back(clock.NowMs() - startMs);
        // After the last track an empty path is staged, so nothing follows it.
        Stage(++staged < list.size() ? list[staged] : std::u16string());
      }
    }
    pump.LimitTo(-1);
    ASSERT_TRUE(WaitStopped());
    EXPECT_TRUE(e().finished.load());
    EXPECT_EQ(player->CurrentPath(), list.back());
    EXPECT_EQ(ep->InitializeCalls().size() - opensBefore, 1u);
    ASSERT_EQ(switchedAt.size(), list.size() - 1);
    for (size_t k = 0; k < switchedAt.size(); ++k) {
      // With gapless switching the first change is due at 1000 ms and accepted from 960 to 1075;
      // with crossfading it is due at 500 and accepted from 460 to 575. The early side allows one
      // chunk, the late side a chunk plus one tick, since a switch is noticed only at a tick.
      const int64_t due = static_cast<int64_t>(k + 1) * c.paceMs;
      EXPECT_GE(switchedAt[k], due - kChunkMs) << k;
      EXPECT_LE(switchedAt[k], due + kChunkMs + kTickMs) << k;
    }
    if (!c.crossfade) {
      std::vector<uint8_t> expected;
      for (const auto& path : list) {
        const auto part = Source(path, 0, kRate);
        expected.insert(expected.end(), part.begin(), part.end());
      }
      EXPECT_TRUE(Heard() == expected) << HeardFrames();
      continue;
    }
    const std::vector<float> heard = Left(Heard());
    ASSERT_FALSE(heard.empty());
    EXPECT_FLOAT_EQ(heard.front(), 0.1f);
    EXPECT_FLOAT_EQ(heard.back(), 0.4f);
    // The small tolerance covers float rounding in the mix; a real dip between levels 0.1 apart
    // would be far larger.
    for (size_t i = 1; i < heard.size(); ++i) ASSERT_GE(heard[i], heard[i - 1] - 1e-6f) << i;
    // Every second of each track, less the three overlaps of at most a fade each.
    EXPECT_GE(HeardFrames(), kTracks * kRate - 3 * kRate / 2);
    EXPECT_LT(HeardFrames(), kTracks * kRate - 3 * kRate / 4);
  }
}

// The playback thread writes nothing to disk while audio is due: its log lines (the preload's
// among them) reach dop-diag.log through the log's own thread, all of them and in order.
TEST_F(TransitionTest, PlaybackThreadLeavesLogWritesToTheLogThread) {
  e().gaplessEnabled.store(true);
  e().trackCrossfadeEnabled.store(false);
  const auto a = Track(u"/music/a.flac", 2.0);
  const auto b = Track(u"/music/b.flac", 0.4);
  // Declared before the injector, whose callback uses both by reference, so they outlive it. The
  // callback can run on several threads, hence the lock.
  std::mutex lock;
  std::vector<std::thread::id> writers;  // threads that wrote or flushed the log
  zfs::ScopedFaultInjector injector([&](zfs::FsOp op, std::u16string_view path) {
    if ((op == zfs::FsOp::Write || op == zfs::FsOp::Flush) && path.ends_with(u"dop-diag.log")) {
      std::lock_guard<std::mutex> g(lock);
      writers.push_back(std::this_thread::get_id());
    }
    // Returned for every operation, so the injector only watches who writes.
    return 0;
  });
  ztest::LogMark mark;
  ASSERT_TRUE(player->Open(a));
  Stage(b);
  ASSERT_TRUE(player->Play());
  // Taken while the thread is still joinable. After a join get_id gives the empty id, which
  // matches no writer, and the final check would pass without testing anything.
  const std::thread::id playback = e().thread.get_id();
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  EXPECT_EQ(player->CurrentPath(), b);  // the preloaded track followed
  const std::string lines = mark.Since();
  EXPECT_NE(lines.find("AudioOut.Open OK"), std::string::npos) << lines;
  std::lock_guard<std::mutex> g(lock);
  // Without at least one recorded write the loop below would have nothing to compare and would
  // pass on its own.
  EXPECT_FALSE(writers.empty());
  for (const std::thread::id& w : writers) EXPECT_NE(w, playback);
}

// A crossfade request made while crossfade cannot apply is dropped, not kept to fire later for
// a path that is no longer next.
TEST_F(TransitionTest, CrossfadeRequestThatCannotApplyIsDropped) {
  e().trackCrossfadeEnabled.store(false);
  const auto a = Track(u"/music/a.flac", 1.0);
  const auto b = Track(u"/music/b.flac", 0.4);
  // Keeps the first track from reaching its end while the request is placed and crossfading is
  // still off.
  decoders.HoldReadsAt(kRate / 4, false, a);
  ASSERT_TRUE(player->Open(a));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(decoders.WaitUntilReadHeld());
  {
    // Path and flag are set under one lock, so the playback thread cannot pair the flag with
    // another path.
    std::lock_guard<std::mutex> g(e().nextTrackLock);
    e().crossfadePath = b;
    e().crossfadeRequested.store(true);
  }
  decoders.ReleaseReads();
  // The request has to be gone before crossfading is enabled on the next line; otherwise it could
  // still be served and the test would say nothing.
  ASSERT_TRUE(Eventually([&] { return !e().crossfadeRequested.load(); }));
  e().trackCrossfadeEnabled.store(true);  // crossfade applies again: the old request stays gone
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_FALSE(e().trackSwitched.load());
  EXPECT_EQ(player->CurrentPath(), a);
}

TEST_F(TransitionTest, StagedTrackThatFailedOnceIsNotOpenedAgain) {
  e().gaplessEnabled.store(true);
  const auto a = Track(u"/music/a.flac", 0.5);
  ztest::FakeTrack bad;
  bad.openError = "坏文件";
  // Added to the decoders directly, since a track that cannot be opened needs no expected samples.
  decoders.AddTrack(u"/music/bad.flac", bad);
  ASSERT_TRUE(player->Open(a));
  Stage(u"/music/bad.flac");
  // Counted after the first track is open, so the difference holds only the attempts on the bad
  // one. The first track still has to play out in full and finish normally.
  const int opens = decoders.OpenCount();
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load());
  EXPECT_EQ(decoders.OpenCount() - opens, 1);
  EXPECT_FALSE(e().trackSwitched.load());
  EXPECT_TRUE(Heard() == Source(a, 0, 24000));
}

// Walks through the refusals first (stopped, switching off, paused, empty path), each differing
// from the accepted call in what is named beside it. The accepted call then cuts the current track
// short without waiting for its end.
TEST_F(TransitionTest, SetNextTrackSwitchesAtOnce) {
  ztest::FakeTrack t;
  t.signal = ztest::FakeTrack::Signal::kConstant;
  t.level = 0.25;
  const auto a = Track(u"/music/a.flac", 3.0);
  const auto b = Track(u"/music/b.flac", 0.5, t);
  e().trackCrossfadeEnabled.store(false);
  ASSERT_TRUE(player->Open(a));
  EXPECT_FALSE(player->SetNextTrack(b));  // not playing
  ASSERT_TRUE(player->Play(true));
  ASSERT_TRUE(Eventually([&] { return player->GetState() == 2; }));
  EXPECT_FALSE(player->SetNextTrack(b));  // gapless switching off
  e().gaplessEnabled.store(true);
  EXPECT_FALSE(player->SetNextTrack(b));  // paused
  player->Resume();
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate / 4; }));
  EXPECT_FALSE(player->SetNextTrack(u""));
  ASSERT_TRUE(player->SetNextTrack(b));
  ASSERT_TRUE(WaitStopped());
  ASSERT_TRUE(e().finished.load());
  // Taken once, by exchange, with the new path.
  EXPECT_TRUE(e().trackSwitched.exchange(false));
  EXPECT_FALSE(e().trackSwitched.exchange(false));
  {
    std::lock_guard<std::mutex> g(e().nextTrackLock);
    EXPECT_EQ(e().switchedToPath, b);
  }
  const std::vector<uint8_t> heard = Heard();
  const int64_t frames = static_cast<int64_t>(heard.size()) / kFrameBytes;
  // Where the cut falls depends on timing, so it is worked out from the total: everything but the
  // second track's 24000 frames belongs to the first. Under two seconds of a three-second track
  // shows that it really was cut, and the comparison shows that neither side of the cut lost a
  // sample.
  const int64_t oldFrames = frames - kRate / 2;
  ASSERT_GT(oldFrames, 0);
  EXPECT_LT(oldFrames, 2 * kRate);
  EXPECT_TRUE(heard == Concat({Source(a, 0, oldFrames), Source(b, 0, kRate / 2)}));
}

// ---------------------------------------------------------------------------------------------
// Remote seeks on the pool

TEST_F(TransitionTest, StopDuringABlockingRemoteSeekReturnsOnceTheSeekAborts) {
  const auto path = Track(u"//nas/music/a.flac", 4.0);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate / 2; }));
  decoders.HoldSeeks();
  ASSERT_TRUE(player->Seek(2.0));
  ASSERT_TRUE(decoders.WaitUntilSeekHeld());
  // A remote seek runs on the pool, so the busy flag stands for a task that still uses the
  // decoder. Close may return only when that task is over.
  EXPECT_TRUE(e().remoteSeekBusy.load());
  player->Close();
  EXPECT_FALSE(e().running.load());
  EXPECT_FALSE(e().remoteSeekBusy.load());
  std::string notice;
  // A seek aborted by a stop is not a failure for the user, so neither a notice nor an error text
  // may remain.
  EXPECT_FALSE(player->TakeNotice(notice)) << notice;
  EXPECT_TRUE(player->LastError().empty()) << player->LastError();
}

TEST_F(TransitionTest, ShutdownLeavesTheDecoderToARemoteSeekThatIgnoresTheAbort) {
  const auto path = Track(u"//nas/music/a.flac", 4.0);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate / 2; }));
  decoders.HoldSeeks(/*ignoreAbort=*/true);
  ASSERT_TRUE(player->Seek(2.0));
  ASSERT_TRUE(decoders.WaitUntilSeekHeld());
  const int closes = decoders.CloseCount();
  // The held seek ignores its abort, so the 100 ms run out and Shutdown reports that it is not
  // done. A later call, made once the task can end, completes the job and closes the decoder.
  EXPECT_FALSE(player->Shutdown(100));
  // Nothing was closed under the task.
  EXPECT_EQ(decoders.CloseCount(), closes);
  decoders.ReleaseSeeks();
  EXPECT_TRUE(player->Shutdown(5000));
  EXPECT_FALSE(e().decoder.IsOpen());
}

// Close (a stop without a limit) gives up on a remote seek that ignores its abort once 6 s have
// passed; the task keeps the decoder it moves, which is never closed under it.
TEST_F(TransitionTest, CloseGivesUpOnARemoteSeekThatIgnoresTheAbortAfterSixSeconds) {
  const auto path = Track(u"//nas/music/a.flac", 4.0);
  ASSERT_TRUE(player->Open(path));
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(Eventually([&] { return HeardFrames() > kRate / 2; }));
  decoders.HoldSeeks(/*ignoreAbort=*/true);
  ASSERT_TRUE(player->Seek(2.0));
  ASSERT_TRUE(decoders.WaitUntilSeekHeld());
  const int closes = decoders.CloseCount();
  const int64_t t0 = clock.NowMs();
  player->Close();
  // Measured on the virtual clock, so the wait costs no real six seconds.
  EXPECT_GE(clock.NowMs() - t0, Player::Impl::kRemoteSeekStopWaitMs);
  EXPECT_FALSE(e().running.load());
  EXPECT_FALSE(e().open.load());
  // The host no longer has a decoder although none was closed: it was handed over to the task,
  // which still uses it.
  EXPECT_FALSE(e().decoder.IsOpen());
  EXPECT_EQ(decoders.CloseCount(), closes);  // the task's decoder was left to it
  // The next track opens a decoder of its own while the task still holds the old one, without
  // waiting for that task again.
  const int64_t t1 = clock.NowMs();
  ASSERT_TRUE(player->Open(Track(u"/m/b.flac", 0.2)));
  // A full second wait here would mean that the abandoned task still counted against the new
  // track.
  EXPECT_LT(clock.NowMs() - t1, Player::Impl::kRemoteSeekStopWaitMs);
  ASSERT_TRUE(player->Play());
  ASSERT_TRUE(WaitStopped());
  EXPECT_TRUE(e().finished.load()) << player->LastError();
  // Lets the abandoned task finish while the decoder factory it came from still exists.
  decoders.ReleaseSeeks();
}

TEST_F(TransitionTest, DroppedPoolTasksSettleWhatTheyWereFor) {
  // Every worker held busy, so the engine's tasks wait in the queue and are dropped unrun.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    uint32_t started = 0;
    bool open = false;
    // Also runs when an ASSERT leaves the test early. It frees the workers and waits for the pool
    // to go idle, because the queued lambdas refer to this gate and its mutex must not go away
    // under them.
    ~Gate() {
      {
        std::lock_guard<std::mutex> l(m);
        open = true;
      }
      cv.notify_all();
      ThreadPool::Instance().WaitIdle("test", ThreadPool::kInfinite);
    }
  } gate;
  ThreadPool& pool = ThreadPool::Instance();
  // The pool is shared by the whole process, so work left over from elsewhere has to finish before
  // its workers can be claimed.
  ASSERT_TRUE(pool.WaitIdle("test", 5000));
  for (uint32_t i = 0; i < pool.WorkerCount(); ++i) {
    ASSERT_TRUE(pool.Submit("test.hold", [&gate] {
      std::unique_lock<std::mutex> l(gate.m);
      ++gate.started;
      // One condition variable serves both the workers and the test thread, so notify_all is
      // needed. Waiting releases the mutex, which lets the next worker count itself in.
      gate.cv.notify_all();
      gate.cv.wait(l, [&gate] { return gate.open; });
    }));
  }
  {
    std::unique_lock<std::mutex> l(gate.m);
    // Every hold has to be running, not just queued. Otherwise a free worker could take an engine
    // task, or a queued hold would be dropped and counted with the two expected below.
    gate.cv.wait(l, [&] { return gate.started == pool.WorkerCount(); });
  }
  Player::Impl& x = e();
  // Set by hand, so the check below can show that dropping the task clears it.
  x.remoteSeekSubmitted.store(true);
  x.SubmitRemoteSeek(1.0);
  ASSERT_TRUE(x.SubmitDopPrep(u"/music/a.dsf", false));
  EXPECT_EQ(x.dopPrepState.load(), Player::Impl::kPrepPending);
  // Exactly the seek and the preparation. Dropping them has to settle their state just as running
  // would: the seek gets a result and is no longer submitted, and the preparation goes from
  // pending to failed, so nothing waits for a task that will never run.
  EXPECT_EQ(pool.DropPending("test"), 2u);
  EXPECT_EQ(x.remoteSeekResult.load(), 2);
  EXPECT_FALSE(x.remoteSeekSubmitted.load());
  EXPECT_EQ(x.dopPrepState.load(), Player::Impl::kPrepFailed);
  // The counts of outstanding tasks are guarded by this lock and have to return to zero for
  // dropped tasks too.
  std::lock_guard<std::mutex> g(x.poolTasks->lock);
  EXPECT_EQ(x.poolTasks->remoteSeeks, 0);
  EXPECT_EQ(x.poolTasks->dopPreps, 0);
}

}  // namespace

}  // namespace player_transition_test
