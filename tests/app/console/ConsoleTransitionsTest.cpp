// The console's transitions: the queue's files play on without a gap or crossfaded, the first one
// from --start, on a simulated device with scripted decoders.
#include "app/console/ConsoleTransitions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/console/ConsoleEngineFixture.h"
#include "app/console/ConsolePlayback.h"
#include "engine/PlayerImpl.h"
#include "foundation/Localization.h"

namespace {

using zaudio::WaveFormat;

constexpr int32_t kRate = 48000;
// A frame is 8 bytes, two channels of 4-byte floats; the tests below pass the same 8 to Audible
// and use it to turn frames into bytes.
const AudioOutputFormat kFloat{kRate, 2, 8, kPcmFloat, 3};

class ConsoleTransitionsTest : public ztest::ConsoleEngineFixture {
 protected:
  // Rounds the length to whole frames, so 0.3 seconds is 14400 frames even if the floating-point
  // product falls just short of it.
  std::string AddPcm(const char* name, double seconds) {
    ztest::FakeTrack t;
    t.info.sampleRate = kRate;
    t.info.channels = 2;
    t.info.duration = seconds;
    t.totalFrames = std::llround(seconds * kRate);
    return AddTrack(name, t);
  }
};

TEST(ConsoleTransitions, OptionsAreParsed) {
  struct Case {
    // The option stands at index 0, with no program name before it. An option the parser doesn't
    // know leaves taken false and ok true; a known one with a missing or bad value gives taken
    // true and ok false.
    std::vector<std::string> args;
    bool taken, ok;
    ConsoleTransitionOptions result;
  };
  const Case cases[] = {
      {{"--crossfade"}, true, true, {.crossfade = true}},
      {{"--fade-in"}, true, true, {.fadeIn = true}},
      {{"--start", "12.5"}, true, true, {.startSeconds = 12.5}},
      {{"--start", "-1"}, true, false, {}},
      {{"--start", "1m"}, true, false, {}},
      {{"--start"}, true, false, {}},
      {{"--eq"}, false, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<char*> argv;
    // The pointers borrow from c.args, which outlives the parse call.
    for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    ConsoleTransitionOptions o;
    int i = 0;
    bool ok = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ParseConsoleTransitionOption(static_cast<int>(argv.size()), argv.data(), i, o, ok),
              c.taken);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ok, c.ok);
    // After a failed parse the contents of the options are left unchecked.
    if (c.ok) {
      EXPECT_EQ(o.crossfade, c.result.crossfade);
      EXPECT_EQ(o.fadeIn, c.result.fadeIn);
      EXPECT_EQ(o.startSeconds, c.result.startSeconds);
    }
  }
}

TEST_F(ConsoleTransitionsTest, QueuePlaysOnWithoutAGapFromTheFirstFilesStart) {
  const std::string a = AddPcm("a.flac", 0.5);
  const std::string b = AddPcm("b.flac", 0.4);
  const std::string c = AddPcm("c.flac", 0.3);
  Player player;
  Player::Impl& e = *player.Engine();
  e.consoleQuiet.store(true);
  ConsoleTransitionOptions options;
  options.startSeconds = 0.1;
  ApplyConsoleTransitions(player, options);
  // The second file waits at its first read until the console staged the third.
  decoders.HoldReadsAt(0, false, Utf8ToWide(b));
  // Polls under nextTrackLock, the lock this test takes to read stagedNextPath. The reads are
  // released even if the wait ends without a match, so a staging failure shows up in the checks
  // below rather than as a hang on the held read.
  std::thread release([&] {
    ztest::Eventually([&] {
      std::lock_guard<std::mutex> g(e.nextTrackLock);
      return e.stagedNextPath == Utf8ToWide(c);
    });
    decoders.ReleaseReads();
  });
  int plays = 0;
  const auto play = ConsoleQueuePlayer(player, options, nullptr);
  const bool allPlayed = PlayConsoleQueue(
      {a, b, c}, PlayMode::Sequential,
      [&](const std::u16string& location, const ConsoleQueueLink& link) {
        ++plays;
        return play(location, link);
      },
      [] { return false; }, stderr);
  // The thread must be joined before it goes out of scope, since destroying a joinable std::thread
  // ends the program.
  release.join();
  EXPECT_TRUE(allPlayed);
  // Only the first file goes through the play callback; the other two follow inside that one call,
  // by way of the staged next track.
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(decoders.Seeks().front(), 0.1);
  // The start at 0.1 seconds skips 4800 of the first file's 24000 frames and leaves 19200. The
  // second file adds 19200 and the third 14400, both from frame 0, so any gap, repeat or lost
  // frame at a join breaks the comparison.
  std::vector<uint8_t> expected = ztest::FakeDecoderFactory::Pattern(kFloat, 4800, 19200);
  for (const auto& [first, frames] : {std::pair{0, 19200}, std::pair{0, 14400}}) {
    const auto part = ztest::FakeDecoderFactory::Pattern(kFloat, first, frames);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_TRUE(ztest::Audible(*ep, 8) == expected);
}

TEST_F(ConsoleTransitionsTest, CrossfadeOptionCrossfadesIntoTheNextFileAndSaysSo) {
  const std::string a = AddPcm("a.flac", 1.0);
  const std::string b = AddPcm("b.flac", 0.5);
  Player player;
  ConsoleTransitionOptions options;
  options.crossfade = true;
  ApplyConsoleTransitions(player, options);
  // The program's first language, whichever one a test before this one switched to.
  const std::string language = ActiveLanguageCode();
  SetUiLanguage("zh-CN");
  testing::internal::CaptureStdout();
  const bool allPlayed = PlayConsoleQueue(
      {a, b}, PlayMode::Sequential, ConsoleQueuePlayer(player, options, nullptr),
      [] { return false; }, stderr);
  const std::string out = testing::internal::GetCapturedStdout();
  // Restored before the checks, so later tests find the language they started with.
  SetUiLanguage(language);
  EXPECT_TRUE(allPlayed);
  EXPECT_NE(out.find("交叉淡化切歌: " + b), std::string::npos) << out;
  // The tracks overlap.
  EXPECT_LT(ztest::Audible(*ep, 8).size(), static_cast<size_t>(1.5 * kRate) * 8);
}

}  // namespace
