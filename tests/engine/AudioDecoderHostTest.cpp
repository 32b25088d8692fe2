#include "engine/AudioDecoderHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sys/Clock.h"
#include "support/FailureWords.h"
#include "support/FakeDecoder.h"

namespace {

class AudioDecoderHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioDecoderHost::SetFactory([this](int32_t kind) {
      kinds.push_back(kind);
      return decoders.Create();
    });
    decoders.AddPcmTrack(u"/music/a.flac", 44100, 2, 1.0);
    decoders.AddPcmTrack(u"/music/b.flac", 44100, 2, 1.0);
    decoders.AddPcmTrack(u"cd-audio://D/Track 1", 44100, 2, 1.0);
  }
  void TearDown() override { AudioDecoderHost::SetFactory({}); }

  ztest::FakeDecoderFactory decoders;
  std::vector<int32_t> kinds;
};

TEST_F(AudioDecoderHostTest, KeepsDecoderForSameKindAndReplacesItForCdTracks) {
  AudioDecoderHost h;
  ASSERT_TRUE(h.Open(u"/music/a.flac"));
  IAudioDecoder* first = h.Decoder();
  ASSERT_TRUE(h.Open(u"/music/b.flac"));
  EXPECT_EQ(h.Decoder(), first);
  ASSERT_TRUE(h.Open(u"cd-audio://D/Track 1"));
  EXPECT_EQ(h.KindValue(), AudioDecoderHost::kCdAudio);
  EXPECT_EQ(kinds, (std::vector<int32_t>{0, 1}));
}

TEST_F(AudioDecoderHostTest, FailedOpenKeepsDecoderAndItsText) {
  ztest::FakeTrack bad;
  bad.openError = "格式不支持";
  decoders.AddTrack(u"/music/bad.xyz", bad);
  AudioDecoderHost h;
  EXPECT_FALSE(h.Open(u"/music/bad.xyz"));
  EXPECT_NE(h.Decoder(), nullptr);
  EXPECT_EQ(ztest::ZhCnText(h.LastError()), "格式不支持");
}

TEST_F(AudioDecoderHostTest, ClosedHolderRefusesWithoutCallingDecoder) {
  AudioDecoderHost h;
  AudioOutputFormat f{44100, 2, 4, kPcmS16, 0};
  struct Case {
    const char* what;
    bool (*call)(AudioDecoderHost&, const AudioOutputFormat&);
  };
  const Case cases[] = {
      {"SetOutputFormat",
       [](AudioDecoderHost& x, const AudioOutputFormat& g) { return x.SetOutputFormat(g); }},
      {"Rewind", [](AudioDecoderHost& x, const AudioOutputFormat&) { return x.Rewind(); }},
      {"Seek", [](AudioDecoderHost& x, const AudioOutputFormat&) { return x.Seek(1.0); }},
      {"EnableRawDsdOutput",
       [](AudioDecoderHost& x, const AudioOutputFormat&) { return x.EnableRawDsdOutput(); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.call(h, f)) << c.what;
    EXPECT_EQ(ztest::ZhCnText(h.LastError()), "解码器尚未打开") << c.what;
  }
  EXPECT_TRUE(decoders.Seeks().empty());
  EXPECT_EQ(decoders.Rewinds(), 0);
  EXPECT_EQ(h.GetTrackInfo().sampleRate, 0);
  EXPECT_EQ(h.GetTrackInfo().trackPeak, 1.0f);
  EXPECT_STREQ(h.BackendName(), "FFmpeg");
}

TEST_F(AudioDecoderHostTest, RawDsdRefusalWithoutTextGetsHolderText) {
  AudioDecoderHost h;
  ASSERT_TRUE(h.Open(u"/music/a.flac"));
  EXPECT_FALSE(h.EnableRawDsdOutput());
  EXPECT_EQ(ztest::ZhCnText(h.LastError()), "当前解码器不支持 raw DSD 输出");
}

TEST_F(AudioDecoderHostTest, MoveTakesDecoderAndLeavesSourceEmpty) {
  AudioDecoderHost a, b;
  ASSERT_TRUE(a.Open(u"/music/a.flac"));
  ASSERT_TRUE(b.Open(u"/music/b.flac"));
  IAudioDecoder* fromA = a.Decoder();
  auto& self = a;
  a = std::move(self);
  EXPECT_EQ(a.Decoder(), fromA);
  b = std::move(a);
  EXPECT_EQ(b.Decoder(), fromA);
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(a.Decoder(), nullptr);
  EXPECT_TRUE(a.LastError().empty());
}

TEST(PcmSampleFormatNameTest, NamesEveryFormat) {
  const struct {
    int32_t value;
    const char* name;
  } cases[] = {{0, "unknown"}, {1, "s16"}, {2, "s24"},    {3, "s32"},
               {4, "flt"},     {5, "dbl"}, {6, "unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(PcmSampleFormatName(c.value), c.name);
}

TEST(AudioDecoderHostKindTest, UnknownKindIsRefused) {
  AudioDecoderHost::SetFactory([](int32_t) { return std::unique_ptr<IAudioDecoder>(); });
  AudioDecoderHost h;
  EXPECT_FALSE(h.EnsureBackend());
  EXPECT_EQ(ztest::ZhCnText(h.LastError()), "不支持的解码后端: FFmpeg");
  AudioDecoderHost::SetFactory({});
}

}  // namespace

namespace {

// Reads through the reader that decodes ahead give what direct reads give, in the same order: the
// blocks, a failure in its place with the decoder's text, the end; a seek drops what was read
// ahead and the next block is the one at the target.
TEST_F(AudioDecoderHostTest, ReadingAheadGivesTheDecodersBlocksInOrder) {
  const AudioOutputFormat f{44100, 2, 4, kPcmS16, 0};
  struct Read {
    bool ok;
    int64_t first;  // frame of the block's start (-1: no frames)
    int32_t frames;
  };
  struct Case {
    const char* what;
    int64_t failAt;       // frame from which reads fail (-1: never)
    double seekAfterTwo;  // seek after two blocks (negative: none)
    std::vector<Read> reads;
  };
  const Case cases[] = {
      {"to the end",
       -1,
       -1,
       {{true, 0, 4096}, {true, 4096, 4096}, {true, 8192, 1808}, {true, -1, 0}}},
      {"a failure", 8192, -1, {{true, 0, 4096}, {true, 4096, 4096}, {false, -1, 0}}},
      {"a seek", -1, 0.1, {{true, 0, 4096}, {true, 4096, 4096}, {true, 4410, 4096}}},
  };
  for (const Case& c : cases) {
    for (int32_t aheadMs : {0, 500}) {
      SCOPED_TRACE(std::string(c.what) + (aheadMs > 0 ? ", ahead" : ", direct"));
      ztest::FakeTrack t;
      t.info.sampleRate = 44100;
      t.info.channels = 2;
      t.info.duration = 10000.0 / 44100;
      t.totalFrames = 10000;
      t.failReadAtFrame = c.failAt;
      t.readError = "读取失败";
      decoders.AddTrack(u"/music/r.flac", t);
      AudioDecoderHost h;
      ASSERT_TRUE(h.Open(u"/music/r.flac"));
      ASSERT_TRUE(h.SetOutputFormat(f));
      PoolBuf out;
      for (size_t i = 0; i < c.reads.size(); ++i) {
        if (i == 2 && c.seekAfterTwo >= 0) {
          ASSERT_TRUE(h.Seek(c.seekAfterTwo));
        }
        const Read& want = c.reads[i];
        int32_t frames = -1;
        ASSERT_EQ(h.Read(out, frames, aheadMs), want.ok) << i;
        EXPECT_EQ(frames, want.frames) << i;
        if (!want.ok) {
          EXPECT_EQ(ztest::ZhCnText(h.LastError()), "读取失败");
        }
        if (want.frames > 0) {
          const std::vector<uint8_t> expected =
              ztest::FakeDecoderFactory::Samples(t, f, want.first, want.frames);
          ASSERT_GE(out.size, expected.size()) << i;
          EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + expected.size()), expected) << i;
        }
      }
    }
  }
}

// While the output plays out a track's tail the player asks for the decoder's end again and
// again: once the reader found it, those asks go to the decoder itself, with no reader thread
// started for each; a seek reads ahead again.
TEST_F(AudioDecoderHostTest, TheEndFoundAheadIsAskedOfTheDecoderItselfUntilItMoves) {
  const AudioOutputFormat f{44100, 2, 4, kPcmS16, 0};
  ztest::FakeTrack t;
  t.info.sampleRate = 44100;
  t.info.channels = 2;
  t.info.duration = 5000.0 / 44100;
  t.totalFrames = 5000;
  decoders.AddTrack(u"/music/e.flac", t);
  AudioDecoderHost h;
  ASSERT_TRUE(h.Open(u"/music/e.flac"));
  ASSERT_TRUE(h.SetOutputFormat(f));
  PoolBuf out;
  int32_t frames = -1;
  int64_t total = 0;
  do {
    ASSERT_TRUE(h.Read(out, frames, 500));
    total += frames;
  } while (frames > 0);
  EXPECT_EQ(total, 5000);
  EXPECT_FALSE(decoders.LastReadWasOnThisThread());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(h.Read(out, frames, 500)) << i;
    EXPECT_EQ(frames, 0) << i;
    EXPECT_TRUE(decoders.LastReadWasOnThisThread()) << i;
  }
  ASSERT_TRUE(h.Seek(0));
  ASSERT_TRUE(h.Read(out, frames, 500));
  EXPECT_EQ(frames, 4096);
  EXPECT_FALSE(decoders.LastReadWasOnThisThread());
}

// The steady clock that counts the fills handed to a decoder reading ahead (each a wake of its
// thread) and tells when none is under way.
class HandedWorkCounter final : public zsys::Clock {
 public:
  int64_t NowNs() const override { return steady_.NowNs(); }
  void SleepForNs(int64_t ns) override { steady_.SleepForNs(ns); }
  bool WaitUntilNs(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   int64_t deadlineNs, const std::function<bool()>& pred) override {
    return steady_.WaitUntilNs(cv, lock, deadlineNs, pred);
  }
  void BeginHandedWork() override {
    std::lock_guard<std::mutex> g(mutex_);
    ++begun_;
    ++working_;
  }
  void EndHandedWork() override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      --working_;
    }
    idle_.notify_all();
  }
  int Begun() const {
    std::lock_guard<std::mutex> g(mutex_);
    return begun_;
  }
  // Waits (in real time, bounded) until no fill is under way.
  bool WaitIdle() {
    std::unique_lock<std::mutex> l(mutex_);
    return idle_.wait_for(l, std::chrono::seconds(5), [&] { return working_ == 0; });
  }

 private:
  zsys::SteadyClock steady_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  int begun_ = 0;
  int working_ = 0;
};

// The reader that decodes ahead fills in steps: full, it rests until half of what it keeps ahead
// was taken, then reads back up to full in one go, so taking 40 blocks of 10 ms with 100 ms kept
// ahead, each once the reader is idle (as a player taking a block per write does), starts a
// handful of fills, not one for every block taken.
TEST_F(AudioDecoderHostTest, ReadingAheadRefillsInStepsOfHalfItsLength) {
  const AudioOutputFormat f{44100, 2, 4, kPcmS16, 0};
  ztest::FakeTrack t;
  t.info.sampleRate = 44100;
  t.info.channels = 2;
  t.info.duration = 10.0;
  t.totalFrames = 441000;
  t.blockFrames = 441;
  decoders.AddTrack(u"/music/s.flac", t);
  HandedWorkCounter clock;
  zsys::ScopedClock scoped(clock);
  AudioDecoderHost h;
  ASSERT_TRUE(h.Open(u"/music/s.flac"));
  ASSERT_TRUE(h.SetOutputFormat(f));
  h.FillAhead(100, 100, nullptr);
  EXPECT_EQ(clock.Begun(), 1);
  PoolBuf out;
  int64_t first = 0;
  for (int i = 0; i < 40; ++i) {
    int32_t frames = -1;
    ASSERT_TRUE(h.Read(out, frames, 100)) << i;
    ASSERT_EQ(frames, 441) << i;
    const std::vector<uint8_t> expected = ztest::FakeDecoderFactory::Samples(t, f, first, 441);
    ASSERT_EQ(std::vector<uint8_t>(out.data, out.data + expected.size()), expected) << i;
    first += frames;
    ASSERT_TRUE(clock.WaitIdle()) << i;
  }
  // A fill after every six blocks taken (the queue below 50 ms), besides the first.
  EXPECT_LE(clock.Begun(), 1 + 40 / 6);
}

}  // namespace
