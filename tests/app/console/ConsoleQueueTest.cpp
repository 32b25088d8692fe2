/*
 * Checks how console arguments become a play queue, how each play mode walks that queue, and how
 * refusals are worded. The fixture writes three playlists to a temporary folder; tests pass their
 * paths, mixed with names of files that are not created, to ExpandConsoleArguments or
 * PlayConsoleQueue. Playback is a callback that records each location and returns a scripted
 * outcome. Messages land in a temporary stream and are read back as text. The UI language lives
 * outside the fixture, so it is set before any wording is compared.
 */
#include "app/console/ConsoleQueue.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/console/ConsoleError.h"
#include "app/console/ConsoleLocation.h"
#include "foundation/Failure.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "library/PlayQueue.h"
#include "media/LocalPaths.h"
#include "media/ZipAudio.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

// As a unique_ptr deleter this runs only for a non-null pointer, so a failed tmpfile never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Collects what the console reports.
class Reports {
 public:
  Reports() : file_(std::tmpfile()) {}
  std::FILE* Get() const { return file_.get(); }
  // Reads from the start and leaves the position at the end, so it can be called again and later
  // writes append. The rewind also matters when another descriptor wrote to the same file, because
  // the two share one offset.
  std::string Text() const {
    std::fflush(file_.get());
    std::rewind(file_.get());
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file_.get())) > 0) text.append(buf, n);
    return text;
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
};

class ConsoleQueueTest : public ::testing::Test {
 protected:
  ConsoleQueueTest() {
    SetUiLanguage("zh-CN");
    // Two entries are kept and cover.jpg is passed over, which gives the "1" in the skip message.
    ztest::WriteFile(dir_ / "list.m3u", "#EXTM3U\nb.flac\ncover.jpg\nsub/c.mp3\n");
    ztest::WriteFile(dir_ / "live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:6\nseg.ts\n");
    // A picture and a nested playlist: neither counts as a track, so this list expands to nothing.
    ztest::WriteFile(dir_ / "nothing.m3u", "cover.jpg\nnested.m3u8\n");
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  std::u16string W(const std::string& name) const { return Utf8ToWide(P(name)); }

  ztest::TempDir dir_;
};

TEST_F(ConsoleQueueTest, ListsExpandInPlaceAndUnplayableListsAreReported) {
  Reports err;
  // Starts at a value no count can have, so a call that leaves it unset fails the check.
  int skipped = -1;
  const std::vector<std::u16string> locations =
      ExpandConsoleArguments({P("a.flac"), P("live.m3u8"), P("list.m3u"), "http://h/stream",
                              P("nothing.m3u"), P("missing.m3u"), P("d.ogg")},
                             err.Get(), &skipped);
  EXPECT_EQ(locations, (std::vector<std::u16string>{W("a.flac"), W("b.flac"), W("sub/c.mp3"),
                                                    u"http://h/stream", W("d.ogg")}));
  // The three are live.m3u8, nothing.m3u and missing.m3u. The cover.jpg inside list.m3u is
  // reported but not counted, since its list still gave tracks.
  EXPECT_EQ(skipped, 3);
  const std::string text = err.Text();
  EXPECT_NE(text.find(P("live.m3u8") + ": HLS"), std::string::npos) << text;
  EXPECT_NE(text.find(P("nothing.m3u") + ": 列表中没有可播放的曲目"), std::string::npos) << text;
  EXPECT_NE(text.find(P("missing.m3u") + ": 列表文件不存在"), std::string::npos) << text;
  EXPECT_NE(text.find(P("list.m3u") + ": 跳过 1 个"), std::string::npos) << text;
}

// An archive of audio files plays as the window opens it: its tracks, in its order; an archive
// without audio is told so and skipped. A track of an archive that cannot play is named as the
// lists show it: the archive, then the track.
TEST_F(ConsoleQueueTest, AnArchiveOfAudioPlaysItsTracksAndItsTracksAreNamedAsTheListsShowThem) {
  SetUiLanguage("en-US");
  const std::string wav = "RIFF" + std::string(200, '\0');
  // Stored as 2 then 1 but expected as 1 then 2, so the order of the entries in the archive is not
  // what decides.
  ASSERT_TRUE(ztest::WriteZipFixture(P("album.zip"), {{"2.wav", wav}, {"1.wav", wav}}));
  ASSERT_TRUE(ztest::WriteZipFixture(P("docs.zip"), {{"readme.txt", "text"}}));
  Reports err;
  int skipped = -1;
  const std::vector<std::u16string> locations =
      ExpandConsoleArguments({P("album.zip"), P("docs.zip")}, err.Get(), &skipped);
  EXPECT_EQ(locations,
            (std::vector<std::u16string>{ZipAudio::MakeZipAudioUrl(W("album.zip"), u"1.wav"),
                                         ZipAudio::MakeZipAudioUrl(W("album.zip"), u"2.wav")}));
  EXPECT_EQ(skipped, 1);
  EXPECT_NE(err.Text().find(P("docs.zip") + ": The ZIP archive holds no playable audio."),
            std::string::npos)
      << err.Text();

  // The error stream, as the console and the window write a track's failure on it.
  std::fflush(stderr);
  Reports told;
  // Keeps a second descriptor for the real error stream; without it the stream could not be
  // restored after the redirection.
  const int saved = dup(fileno(stderr));
  dup2(fileno(told.Get()), fileno(stderr));
  PrintFileError(WideToUtf8(locations.front()), "Cannot open the ZIP track");
  // Must come before the restore, or text still buffered would go to the real error stream instead
  // of the temporary file.
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  EXPECT_EQ(told.Text(), "zelvo: " + P("album.zip") + " \u2192 1.wav: Cannot open the ZIP track\n");
}

TEST_F(ConsoleQueueTest, PlaysThroughTheQueueInTheChosenMode) {
  // The expected result is true only where no argument was dropped and no item failed: live.m3u8
  // makes the second case false although both files play. An interrupt alone is no failure. In
  // RepeatOne a failing a.flac gives way to d.ogg, which then repeats; in RepeatAll a round in
  // which both items fail ends the run without an interrupt.
  struct Case {
    PlayMode mode;
    std::vector<std::string> args;
    // Indexed by position in the expanded queue, not by argument: in the first case list.m3u
    // supplies items 1 and 2.
    std::vector<bool> outcomes;  // per item: plays to its end
    size_t interruptAfter;       // calls before Ctrl-C (0: never)
    std::vector<std::string> expectedPlays;
    bool expectedResult;
  };
  const Case kCases[] = {
      {PlayMode::Sequential,
       {"a.flac", "list.m3u"},
       {true, true, true},
       0,
       {"a.flac", "b.flac", "sub/c.mp3"},
       true},
      {PlayMode::Sequential,
       {"a.flac", "live.m3u8", "d.ogg"},
       {true, true},
       0,
       {"a.flac", "d.ogg"},
       false},
      {PlayMode::RepeatOne,
       {"a.flac", "d.ogg"},
       {true, true},
       3,
       {"a.flac", "a.flac", "a.flac"},
       true},
      {PlayMode::RepeatOne,
       {"a.flac", "d.ogg"},
       {false, true},
       3,
       {"a.flac", "d.ogg", "d.ogg"},
       false},
      {PlayMode::RepeatAll,
       {"a.flac", "d.ogg"},
       {true, true},
       5,
       {"a.flac", "d.ogg", "a.flac", "d.ogg", "a.flac"},
       true},
      {PlayMode::RepeatAll, {"a.flac", "d.ogg"}, {false, false}, 0, {"a.flac", "d.ogg"}, false},
      {PlayMode::Sequential, {"live.m3u8"}, {}, 0, {}, false},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(P(a));
    Reports scratch;
    // The same expansion, done beforehand, maps a location back to its index. Its messages go to
    // scratch so that err holds only what PlayConsoleQueue writes.
    const std::vector<std::u16string> order = ExpandConsoleArguments(args, scratch.Get());
    std::vector<std::string> plays;
    Reports err;
    // The second callback is the stop request. It sees plays by reference, so with interruptAfter
    // at 3 it turns true once three plays are recorded; 0 keeps it false throughout.
    const bool result = PlayConsoleQueue(
        args, c.mode,
        [&](const std::u16string& location, const ConsoleQueueLink&) {
          // Drops the folder and its separator: with the folder "/tmp/x", substr(7) turns
          // "/tmp/x/sub/c.mp3" into "sub/c.mp3".
          plays.push_back(WideToUtf8(location).substr(dir_.Str().size() + 1));
          const size_t item = std::find(order.begin(), order.end(), location) - order.begin();
          // A location outside the expected queue gives an index past the end, where at() throws
          // instead of reading stray memory.
          return c.outcomes.at(item);
        },
        [&] { return c.interruptAfter && plays.size() >= c.interruptAfter; }, err.Get());
    EXPECT_EQ(plays, c.expectedPlays) << static_cast<int>(c.mode);
    EXPECT_EQ(result, c.expectedResult) << static_cast<int>(c.mode);
    if (c.expectedPlays.empty()) {
      EXPECT_NE(err.Text().find(LocalizeUtf8(kErrQueueEmpty)), std::string::npos);
    }
  }
}

}  // namespace

// A name that is no UTF-8 shows its bytes one way on a refusal's line, \xNN, and once: the words
// that spell it with U+FFFD (as every reason carries a path) take the escaped name in its place.
TEST_F(ConsoleQueueTest, ARefusalShowsANamesBytesOneWay) {
  SetUiLanguage("en-US");
  // 0xE9 opens a three-byte UTF-8 sequence, but a dot follows instead of a continuation byte, so
  // the name is invalid UTF-8.
  const std::string missing = P("caf\xE9.mp3");
  const std::string list = P("caf\xE9.m3u");
  struct Case {
    std::string file, why;
  };
  const Case kCases[] = {
      {missing, FailureText(MediaSource::LocalOpenFailure(ConsoleLocation(missing)))},
      {missing, FailureText(MediaSource::NotAudioFailure(ConsoleLocation(missing)))},
      {list, "The list file does not exist"},
  };
  for (const Case& c : kCases) {
    const std::string line = TerminalFileWords(c.file, c.why);
    EXPECT_EQ(line.find("\xEF\xBF\xBD"), std::string::npos) << line;
    // The needle stops after ".m" so that it fits both the .mp3 and the .m3u name. The search from
    // at + 1 then proves that the name is not repeated.
    const size_t at = line.find("caf\\xE9.m");
    EXPECT_NE(at, std::string::npos) << line;
    EXPECT_EQ(line.find("caf\\xE9.m", at + 1), std::string::npos) << line;
  }
  // The lists' road: one line, the name escaped.
  Reports err;
  ExpandConsoleArguments({list}, err.Get(), nullptr);
  EXPECT_EQ(err.Text().find("\xEF\xBF\xBD"), std::string::npos) << err.Text();
  EXPECT_NE(err.Text().find("caf\\xE9.m3u: "), std::string::npos) << err.Text();
}
