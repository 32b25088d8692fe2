#include "app/intake/AppIntake.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

#include "foundation/Localization.h"
#include "foundation/Text.h"
#include "media/ZipAudio.h"
#include "platform/sys/Clock.h"
#include "support/AudioFixtures.h"
#include "support/TempDir.h"
#include "support/ZipFixtures.h"

namespace {

std::u16string W(const std::filesystem::path& p) { return Utf8ToWide(p.string()); }

TEST(AppIntake, HandedPathsWaitForTheTimerAndAreExpandedThen) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::WriteFile(dir.Path() / "album/1.flac", flac);
  ztest::WriteFile(dir.Path() / "album/2.flac", flac);
  ztest::WriteFile(dir.Path() / "b.flac", flac);

  std::mutex mutex;
  std::condition_variable cv;
  int wakes = 0;
  int timers = 0;
  int raises = 0;
  PlayQueue queue;
  AppIntake::Hooks hooks;
  hooks.wakeUi = [&] {
    std::lock_guard lock(mutex);
    ++wakes;
    cv.notify_all();
  };
  hooks.armOpenTimer = [&] { ++timers; };
  hooks.raiseWindow = [&] { ++raises; };
  AppIntake intake(queue, hooks);

  const std::string folder = (dir.Path() / "lock").string();
  std::filesystem::create_directories(folder);
  auto first = std::make_unique<instance::SingleInstance>(folder);
  ASSERT_EQ(first->Acquire({}), instance::AcquireResult::kFirstInstance);
  ASSERT_TRUE(intake.Listen(std::move(first)));

  instance::SingleInstance second(folder);
  ASSERT_EQ(second.Acquire({W(dir.Path() / "album"), W(dir.Path() / "B.FLAC"),
                            W(dir.Path() / "b.flac"), W(dir.Path() / "b.flac")}),
            instance::AcquireResult::kHandedOver);
  instance::SingleInstance third(folder);
  ASSERT_EQ(third.Acquire({}), instance::AcquireResult::kHandedOver);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return wakes >= 2; }));
  }
  intake.DrainHandOffs();
  EXPECT_EQ(timers, 1);
  EXPECT_EQ(raises, 1);
  // Each path waits once; the case variant is another (missing) file on Linux.
  EXPECT_EQ(intake.PendingCount(), 3u);
  const std::vector<std::u16string> opened = intake.TakePendingOpenPaths();
  EXPECT_EQ(opened, (std::vector<std::u16string>{W(dir.Path() / "album/1.flac"),
                                                 W(dir.Path() / "album/2.flac"),
                                                 W(dir.Path() / "b.flac")}));
  EXPECT_EQ(intake.PendingCount(), 0u);
}

// A handed folder is read with the windows answering; once it has given as many files as a batch
// that shows the progress window, the window shows, counting them, and stays for the opening
// (closed by it). A smaller folder shows none. The work reports its rounds through the hook.
TEST(AppIntake, AFolderReadForALargeBatchShowsTheProgressWindowCountingItsFiles) {
  SetUiLanguage("en-US");
  ztest::TempDir dir;
  const std::string flac = "fLaC" + std::string(124, '\0');  // a signature and enough bytes
  struct Case {
    size_t files;
    bool window;
  };
  const Case kCases[] = {{MediaIntake::kProgressWindowThreshold - 1, false},
                         {MediaIntake::kProgressWindowThreshold + 20, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.files);
    const std::filesystem::path folder = dir.Path() / std::to_string(c.files);
    for (size_t i = 0; i < c.files; ++i)
      ztest::WriteFile(folder / ("t" + std::to_string(i) + ".flac"), flac);
    PlayQueue queue;
    AppIntake::Hooks hooks;
    int opened = 0;
    int closed = 0;
    std::vector<std::u16string> texts;
    hooks.progressOpen = [&](const std::u16string&, const std::u16string&) { ++opened; };
    hooks.progressUpdate = [&](int64_t, int64_t, const std::u16string& text) {
      texts.push_back(text);
    };
    hooks.progressClose = [&] { ++closed; };
    hooks.runWhileAnswering = [](const IntakeWork& work, const IntakeRound& onRound) {
      const std::atomic<bool> never{false};
      work(never);
      onRound();
      return true;
    };
    AppIntake intake(queue, hooks);
    intake.QueuePendingOpenPaths({W(folder)});
    EXPECT_EQ(intake.TakePendingIntakePaths().size(), c.files);
    EXPECT_EQ(opened, c.window ? 1 : 0);
    EXPECT_EQ(closed, 0);
    if (c.window) {
      ASSERT_FALSE(texts.empty());
      EXPECT_NE(texts.back().find(Utf8ToWide(std::to_string(c.files))), std::u16string::npos)
          << WideToUtf8(texts.back());
    }
  }
}

// The temporary list waits in its snapshot while a ZIP list plays, and the ZIP list keeps its
// place when opened files bring the temporary list back.
TEST(AppIntake, AListTakingTheQueueLeavesBothListsTheirEntriesAndPlaces) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  auto audio = [&](const char* name) {
    ztest::WriteFile(dir.Path() / name, flac);
    return W(dir.Path() / name);
  };
  const std::u16string a = audio("a.flac");
  const std::u16string b = audio("b.flac");
  const std::u16string c = audio("c.flac");
  const std::filesystem::path zip = dir.Path() / "album.zip";
  ASSERT_TRUE(ztest::WriteZipFixture(zip.string(), {{"01.flac", flac}, {"02.flac", flac}}));

  PlayQueue queue;
  AppIntake intake(queue, {});
  MediaIntake& media = intake.Media();
  ASSERT_EQ(media.OpenFilesWithProgress({a, b}, true), 0);
  queue.index = 1;
  queue.mode = PlayMode::RepeatAll;

  ASSERT_EQ(media.OpenFilesWithProgress({W(zip)}, true), 0);
  EXPECT_EQ(queue.sourceKind, PlaylistSource::Zip);
  const TemporaryListSnapshot& temp = media.TemporarySnapshot();
  EXPECT_TRUE(temp.present);
  EXPECT_EQ(temp.items, (PathList{a, b}));
  EXPECT_EQ(temp.index, 1);
  EXPECT_EQ(temp.mode, PlayMode::RepeatAll);

  queue.index = 1;  // the second member plays
  EXPECT_EQ(media.OpenFilesWithProgress({c}, true), 0);
  EXPECT_EQ(queue.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(queue.items, (PathList{c, a, b}));
  EXPECT_EQ(queue.index, 2);
  const ZipPlaylistState* stored = media.FindZipPlaylist(W(zip));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->items.size(), 2u);
  EXPECT_EQ(stored->index, 1);
}

// A hand-off of files, ZIP entries and stream addresses reaches the queue with each path parsed
// once: the probe's and the parse's findings travel with the path instead of being sought again.
TEST(AppIntake, HandingOverManyPathsParsesEachPathOnce) {
  constexpr int kPaths = 10'000;
  constexpr int kArchives = 40;
  ztest::TempDir dir;
  const std::string flacHead = std::string("fLaC") + std::string(124, '\0');
  PathList handed;
  size_t files = 0;
  size_t streams = 0;
  int entries = 0;
  for (int i = 0; i < kPaths; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 5) {
      case 0:
        ztest::WriteFile(dir.Path() / (n + ".flac"), flacHead);
        handed.push_back(W(dir.Path() / (n + ".flac")));
        ++files;
        break;
      case 1:
      case 2:
        handed.push_back(ZipAudio::MakeZipAudioUrl(
            W(dir.Path() / ("a" + std::to_string(entries++ % kArchives) + ".zip")),
            Utf8ToWide(n + ".mp3")));
        break;
      default:
        handed.push_back(Utf8ToWide("http://radio.example/" + n));
        ++streams;
    }
  }
  PlayQueue queue;
  AppIntake intake(queue, {});
  const uint64_t before = MediaSource::Location::ParseCount();
  intake.QueuePendingOpenPaths(handed);
  IntakePaths local;
  PathList addresses;
  for (IntakePath& path : intake.TakePendingIntakePaths()) {
    if (path.location.IsNetworkStream()) {
      addresses.push_back(path.location.Text());
    } else {
      local.push_back(std::move(path));
    }
  }
  intake.Media().OpenFilesWithProgress(local, true);
  queue.Append(addresses);
  EXPECT_EQ(MediaSource::Location::ParseCount() - before, static_cast<uint64_t>(kPaths));
  EXPECT_EQ(queue.items.size(), files + streams);
  EXPECT_EQ(intake.Media().ZipPlaylists().size(), static_cast<size_t>(kArchives));

  // A drop of the same files on the main window: read, classified and opened, each parsed once.
  PathList dropped;
  for (const std::u16string& path : handed) {
    if (path.ends_with(u".flac")) dropped.push_back(path);
  }
  PlayQueue dropQueue;
  AppIntake dropIntake(dropQueue, {});
  const uint64_t beforeDrop = MediaSource::Location::ParseCount();
  dropIntake.Media().HandleMainWindowDrop(dropped);
  EXPECT_EQ(MediaSource::Location::ParseCount() - beforeDrop, dropped.size());
  EXPECT_EQ(dropQueue.items.size(), files);
}

}  // namespace

// Paths of a hand-off that are neither audio files, lists, archives nor folders are named once for
// the hand-off, each with its reason, in the program's language; the audio files open.
TEST(AppIntake, WhatAHandOffLeavesOutIsToldOnceWithItsReasons) {
  ztest::TempDir dir;
  const std::string flac = ztest::ReadFile(ztest::FixturePath(ztest::AudioFixture::Flac));
  ASSERT_FALSE(flac.empty()) << ztest::FixtureError();
  ztest::WriteFile(dir.Path() / "song.flac", flac);
  ztest::WriteFile(dir.Path() / "notes.txt", "not audio");
  struct Case {
    const char* language;
    std::string expected;
  };
  const std::string notes = (dir.Path() / "notes.txt").string();
  const std::string gone = (dir.Path() / "gone.pdf").string();
  const Case cases[] = {
      {"en-US", "Not opened: " + notes + " (not an audio file), " + gone + " (not found)"},
      {"de-DE", "Nicht geöffnet: " + notes + " (keine Audiodatei), " + gone + " (nicht gefunden)"},
      {"zh-CN", "未打开：" + notes + "（不是音频文件）、" + gone + "（找不到）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SetUiLanguage(c.language);
    PlayQueue queue;
    std::vector<std::string> reported;
    AppIntake::Hooks hooks;
    hooks.report = [&](const std::string& line) { reported.push_back(line); };
    AppIntake intake(queue, hooks);
    intake.QueuePendingOpenPaths(
        {W(dir.Path() / "notes.txt"), W(dir.Path() / "song.flac"), W(dir.Path() / "gone.pdf")});
    EXPECT_EQ(intake.TakePendingOpenPaths(),
              std::vector<std::u16string>{W(dir.Path() / "song.flac")});
    EXPECT_EQ(reported, std::vector<std::string>{c.expected});
  }
  // Many such files: the first few by name, the rest counted.
  SetUiLanguage("en-US");
  std::vector<LeftOutPath> many;
  for (int i = 0; i < 20; ++i)
    many.push_back({u"/x/" + Utf8ToWide(std::to_string(i)), LeftOutReason::NotFound});
  EXPECT_TRUE(WideToUtf8(LeftOutText(many)).ends_with("/x/7 (not found) and 12 more"));
}
