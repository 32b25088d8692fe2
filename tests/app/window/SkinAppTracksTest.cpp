// A track's rating, favourite and statistics, and writes into the tags of the file the Player has
// open: it is let go, written and opened again where it was, in the state it was in.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/playback/SkinPlayback.h"
#include "app/window/SkinApp.h"
#include "engine/EngineTestSupport.h"
#include "engine/Player.h"
#include "engine/PlayerImpl.h"
#include "foundation/AppCommands.h"
#include "foundation/Localization.h"
#include "lib/text/Utf.h"
#include "media/ZipAudio.h"
#include "metadata/TagService.h"
#include "platform/fs/FaultInjector.h"
#include "support/AudioFixtures.h"
#include "support/SimAudioHarness.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace fs = std::filesystem;

namespace {

// The program's data (statistics) in a folder of the test's own.
class SkinAppTracksTest : public ::testing::Test {
 protected:
  SkinAppTracksTest() : env_("LOCALAPPDATA", dir_.Str().c_str()) {}

  std::u16string CopyFixture(ztest::AudioFixture fixture, const std::string& name) {
    const fs::path to = dir_ / name;
    fs::copy_file(ztest::FixturePath(fixture), to);
    return Utf8ToWide(to.string());
  }

  ztest::TempDir dir_;
  ztest::ScopedEnv env_;
};

// A Player on a simulated device whose clock runs on its own.
struct PlayingRig {
  PlayingRig() {
    zaudio::SimEndpointConfig cfg;
    cfg.id = u"{sim}.dac";
    cfg.mixFormat = zaudio::WaveFormat::Extensible(48000, 2, 32, 32, true, 0x3);
    endpoint = audio.AddEndpoint(cfg);
    pump.Start();
    app.SetPlayer(&player);
  }
  ~PlayingRig() {
    player.Shutdown(1000);
    pump.Stop();
  }
  // The Player's thread has started playing (bounded in virtual time).
  bool WaitPlaying() {
    const int64_t limit = audio.NowMs() + 30000;
    while (audio.NowMs() < limit) {
      if (player.GetState() == 1) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Plays the queue entry until the Player is past the position (bounded in virtual time).
  bool PlayPast(int32_t index, double seconds) {
    app.PlayAtIndex(index, 1);
    const int64_t limit = audio.NowMs() + 30000;
    while (audio.NowMs() < limit) {
      if (player.GetState() == 1 && player.Position() > seconds) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ztest::SimAudioHarness audio;
  std::shared_ptr<zaudio::SimEndpoint> endpoint;
  ztest::ClockPump pump{audio.Clock(), 5};
  Player player;
  SkinApp app;
};

TEST_F(SkinAppTracksTest, RatingsClampAndTheStatsLineShowsTheListenedTime) {
  SetUiLanguage("en-US");
  SkinApp app;
  const std::u16string path = Utf8ToWide((dir_ / "none.xyz").string());
  app.SetTrackRating(path, 7);
  EXPECT_EQ(app.GetTrackRating(path), 5);
  app.SetTrackRating(path, -1);
  EXPECT_EQ(app.GetTrackRating(path), 0);
  app.SetTrackRating(u"", 3);
  EXPECT_EQ(app.GetTrackRating(u""), 0);

  struct Case {
    double seconds;
    const char16_t* shown;
  };
  const Case cases[] = {{3725.4, u"1:02:05"}, {59.5, u"1:00"}, {0, u"0:00"}, {3599.4, u"59:59"}};
  for (const Case& c : cases) {
    {
      std::lock_guard<std::mutex> lock(app.Stats().mutex);
      TrackStatsEntry& e = app.Stats().FindOrCreate(path);
      e.playedSeconds = c.seconds;
      e.playCount = 3;
    }
    EXPECT_EQ(app.FormatTrackStatsLine(path),
              u"Played 3 times, listened " + std::u16string(c.shown));
  }
}

TEST_F(SkinAppTracksTest, AFavouriteWithoutItsTimeGetsStampedAndClearingResetsIt) {
  SkinApp app;
  const std::u16string path = Utf8ToWide((dir_ / "song.xyz").string());
  {
    std::lock_guard<std::mutex> lock(app.Stats().mutex);
    app.Stats().FindOrCreate(path).favorite = true;  // favoritedAt 0
  }
  EXPECT_TRUE(app.IsFavoriteTrack(path));
  app.SetTracksFavorite({u"", path}, true);
  EXPECT_TRUE(app.IsFavoriteTrack(path));
  EXPECT_GT(app.GetTrackStats(path).favoritedAt, 0);
  app.SetTrackFavorite(path, false);
  EXPECT_FALSE(app.IsFavoriteTrack(path));
  EXPECT_EQ(app.GetTrackStats(path).favoritedAt, 0);
  // The store was written to the test's data folder.
  EXPECT_TRUE(fs::exists(fs::path(WideToUtf8(app.Stats().Path()))));
}

// A rating the statistics cannot keep is not written into the file either: the message, the
// program and the file all keep the former rating.
TEST_F(SkinAppTracksTest, ARatingTheStatisticsCannotKeepLeavesTheFileWithTheFormerRating) {
  SetUiLanguage("en-US");
  struct Case {
    ztest::AudioFixture fixture;
    const char* name;
  };
  for (const Case c : {Case{ztest::AudioFixture::Mp3, "rated.mp3"},
                       Case{ztest::AudioFixture::Flac, "rated.flac"}}) {
    SCOPED_TRACE(c.name);
    SkinApp app;
    const std::u16string path = CopyFixture(c.fixture, c.name);
    ASSERT_EQ(app.RateTrack(path, 2), u"");
    const std::string before = ztest::ReadFile(WideToUtf8(path));
    {
      // The statistics' folder refuses every new file, as a read-only one does.
      zfs::ScopedFaultInjector readOnly([](zfs::FsOp op, std::u16string_view p) {
        return op == zfs::FsOp::OpenForWrite && p.find(u"track-stats") != std::u16string::npos
                   ? EROFS
                   : 0;
      });
      EXPECT_EQ(app.RateTrack(path, 5),
                LocalizeFormat1("msg.rating_save_fail", app.Stats().Path()));
    }
    EXPECT_EQ(app.GetTrackRating(path), 2);
    EXPECT_TRUE(ztest::ReadFile(WideToUtf8(path)) == before);
    TrackTags tags;
    ASSERT_TRUE(ReadFileTags(path, tags, nullptr, false));
    EXPECT_EQ(tags.rating, 2);
  }
}

TEST_F(SkinAppTracksTest, TheTrackMenuCommandsActOnTheCurrentTrackWithoutAList) {
  SkinApp app;
  const std::u16string path = CopyFixture(ztest::AudioFixture::Mp3, "current.mp3");
  ASSERT_EQ(app.OpenFiles({path}), 0);
  app.Queue().index = 0;
  EXPECT_TRUE(app.HandleAppCommand(kCmdRateFirst + 2));
  EXPECT_EQ(app.GetTrackRating(path), 3);
  TrackTags tags;
  ASSERT_TRUE(ReadFileTags(path, tags, nullptr, false));
  EXPECT_EQ(tags.rating, 3);
  EXPECT_TRUE(app.HandleAppCommand(kCmdFavorite));
  EXPECT_TRUE(app.IsFavoriteTrack(path));
  EXPECT_TRUE(app.HandleAppCommand(kCmdUnfavorite));
  EXPECT_FALSE(app.IsFavoriteTrack(path));
  EXPECT_TRUE(app.HandleAppCommand(kCmdRateClear));
  EXPECT_EQ(app.GetTrackRating(path), 0);
}

TEST_F(SkinAppTracksTest, ARenamedFileIsRenamedInTheQueue) {
  SkinApp app;
  ASSERT_EQ(app.OpenFiles({u"/m/a.flac", u"/m/old.flac", u"/m/old.flac"}), 0);
  app.RenameTrackPath(u"/m/old.flac", u"/m/new.flac");
  EXPECT_EQ(app.Queue().items,
            (std::vector<std::u16string>{u"/m/a.flac", u"/m/new.flac", u"/m/new.flac"}));
  app.RenameTrackPath(u"/m/a.flac", u"");  // nothing to rename to
  EXPECT_EQ(app.Queue().items[0], u"/m/a.flac");
}

TEST_F(SkinAppTracksTest, RatingThePlayingFileWritesItAndPlaysOnWhereItWas) {
  const std::u16string playing = CopyFixture(ztest::AudioFixture::Mp3, "playing.mp3");
  const std::u16string queued = CopyFixture(ztest::AudioFixture::Mp3, "queued.mp3");
  PlayingRig rig;
  ASSERT_EQ(rig.app.OpenFiles({playing, queued}), 0);
  ASSERT_TRUE(rig.PlayPast(0, 1.0));

  // A queued track: its file is written, the Player goes on undisturbed.
  const double before = rig.player.Position();
  rig.app.SetTrackRating(queued, 3);
  EXPECT_EQ(rig.player.CurrentPath(), playing);
  EXPECT_EQ(rig.player.GetState(), 1);
  EXPECT_GE(rig.player.Position(), before);
  TrackTags tags;
  ASSERT_TRUE(ReadFileTags(queued, tags, nullptr, false));
  EXPECT_EQ(tags.rating, 3);

  // The playing track: let go, written, opened again at its place and playing. The device's
  // clock runs on its own meanwhile, so the track may have played on by that much more.
  const double at = rig.player.Position();
  const int64_t atMs = rig.audio.NowMs();
  rig.app.SetTrackRating(playing, 4);
  EXPECT_EQ(rig.player.CurrentPath(), playing);
  EXPECT_TRUE(rig.WaitPlaying());
  const double position = rig.player.Position();
  const double played = static_cast<double>(rig.audio.NowMs() - atMs) / 1000.0;
  EXPECT_GE(position, at - 0.5);
  EXPECT_LE(position, at + played + 0.5);
  EXPECT_GE(rig.player.Position(), 0.9);
  ASSERT_TRUE(ReadFileTags(playing, tags, nullptr, false));
  EXPECT_EQ(tags.rating, 4);
  EXPECT_EQ(rig.app.GetTrackRating(playing), 4);
}

TEST_F(SkinAppTracksTest, AReopenSeeksOnlyPastTheFirstTwentiethAndKeepsAPause) {
  const std::u16string path = CopyFixture(ztest::AudioFixture::Mp3, "a.mp3");
  struct Case {
    double saved;
    double reopened;
  };
  for (const Case c : {Case{0.04, 0.0}, Case{0.06, 0.06}}) {
    PlayingRig rig;
    ASSERT_TRUE(rig.player.Open(path));
    ASSERT_TRUE(rig.player.Seek(c.saved));
    ASSERT_NEAR(rig.player.Position(), c.saved, 1e-6);
    rig.app.ReleaseTrackForTagWrite(path);
    EXPECT_FALSE(rig.player.Engine()->open.load());
    rig.app.ReopenAfterTagWrite(false);
    EXPECT_TRUE(rig.player.Engine()->open.load());
    EXPECT_NEAR(rig.player.Position(), c.reopened, 1e-6) << c.saved;
    EXPECT_EQ(rig.player.GetState(), 0);  // an open, stopped track stays stopped
  }

  PlayingRig rig;
  ASSERT_EQ(rig.app.OpenFiles({path}), 0);
  ASSERT_TRUE(rig.PlayPast(0, 0.5));
  rig.app.Pause();
  ASSERT_EQ(rig.player.GetState(), 2);
  const double at = rig.player.Position();
  rig.app.ReleaseTrackForTagWrite(path);
  rig.app.OnTrackTagsWritten(path, false, false);
  EXPECT_EQ(rig.player.GetState(), 2);
  EXPECT_NEAR(rig.player.Position(), at, 0.05);
}

TEST_F(SkinAppTracksTest, WritingOneMemberOfAnArchiveReleasesAnotherThatPlays) {
  const std::string song = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Mp3));
  const fs::path archive = dir_ / "Album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(archive.string(), {{"one.mp3", song}, {"two.mp3", song}}));
  const std::u16string one = ZipAudio::MakeZipAudioUrl(Utf8ToWide(archive.string()), u"one.mp3");
  const std::u16string two = ZipAudio::MakeZipAudioUrl(Utf8ToWide(archive.string()), u"two.mp3");

  PlayingRig rig;
  ASSERT_EQ(rig.app.OpenFiles({one}), 0);
  ASSERT_TRUE(rig.PlayPast(0, 0.5));
  const double at = rig.player.Position();
  rig.app.ReleaseTrackForTagWrite(two);
  EXPECT_FALSE(rig.player.Engine()->open.load());
  rig.app.ReopenAfterTagWrite(true);
  EXPECT_EQ(rig.player.CurrentPath(), one);
  EXPECT_TRUE(rig.WaitPlaying()) << rig.player.LastError();
  EXPECT_NEAR(rig.player.Position(), at, 0.5);

  // A file of another name is not the playing one, nor is an archive whose name differs in
  // letter case (another file on Linux).
  rig.app.ReleaseTrackForTagWrite(Utf8ToWide((dir_ / "other.mp3").string()));
  EXPECT_TRUE(rig.player.Engine()->open.load());
  rig.app.ReleaseTrackForTagWrite(
      ZipAudio::MakeZipAudioUrl(Utf8ToWide((dir_ / "ALBUM.ZIP").string()), u"two.mp3"));
  EXPECT_TRUE(rig.player.Engine()->open.load());
}

}  // namespace

// The repeat button while a track plays gapless: the track already asked for next follows the new
// mode, so repeat one plays the same track again instead of the next one in the list.
TEST_F(SkinAppTracksTest, TheRepeatButtonChangesTheGaplessNextTrack) {
  const std::u16string first = CopyFixture(ztest::AudioFixture::Flac, "first.flac");
  const std::u16string second = CopyFixture(ztest::AudioFixture::Flac, "second.flac");
  PlayingRig rig;
  AppSettings settings = rig.app.Settings();
  settings.gaplessEnabled = true;
  rig.app.ApplySettings(settings);
  ASSERT_EQ(rig.app.OpenFiles({first, second}), 0);
  ASSERT_TRUE(rig.PlayPast(0, 0.2));
  rig.app.BindActions();
  ActionContext repeat;
  repeat.action = "mode.repeat";
  rig.app.DispatchAction(repeat);  // repeat all
  rig.app.DispatchAction(repeat);  // repeat one
  ASSERT_EQ(rig.app.Queue().mode, PlayMode::RepeatOne);
  // Past the end of the track: the Player starts it again, or went on to the other one.
  double last = rig.player.Position();
  bool wrapped = false;
  const int64_t limit = rig.audio.NowMs() + 30000;
  while (!wrapped && rig.audio.NowMs() < limit) {
    const double now = rig.player.Position();
    wrapped = rig.player.CurrentPath() != first || now + 0.1 < last;
    last = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(rig.player.CurrentPath(), first);
}
