/*
 * Tests how opened paths travel from a hand-off or a direct open into the play queue. One test
 * follows paths from a second program instance through the pending list, where they stay
 * unexpanded until they are taken. Another switches between the temporary list and a ZIP list and
 * checks that each keeps its entries and position. The last pushes a large mixed batch through and
 * counts how often paths are parsed. They use real files in a temporary folder, and nothing is
 * played.
 */
#include "app/AppIntake.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>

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

  // The hooks capture these locals by reference, so they are declared before intake and outlive
  // it.
  std::mutex mutex;
  std::condition_variable cv;
  int wakes = 0;
  int timers = 0;
  int raises = 0;
  PlayQueue queue;
  AppIntake::Hooks hooks;
  // Counted under the lock because the test waits on it below; the other two counters are read
  // only after DrainHandOffs.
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

  // Uses the same folder as the first instance, which is already listening, so Acquire hands its
  // paths over instead of becoming the first.
  instance::SingleInstance second(folder);
  ASSERT_EQ(
      second.Acquire({W(dir.Path() / "album"), W(dir.Path() / "B.FLAC"), W(dir.Path() / "b.flac")}),
      instance::AcquireResult::kHandedOver);
  instance::SingleInstance third(folder);
  ASSERT_EQ(third.Acquire({}), instance::AcquireResult::kHandedOver);
  {
    std::unique_lock lock(mutex);
    // Waits for both hand-offs, the one with three paths and the empty one; draining after the
    // first wake could miss the other.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return wakes >= 2; }));
  }
  intake.DrainHandOffs();
  EXPECT_EQ(timers, 1);
  EXPECT_EQ(raises, 1);
  EXPECT_EQ(intake.PendingCount(), 2u);  // the case variant is queued once
  const std::vector<std::u16string> opened = intake.TakePendingOpenPaths();
  // The pending count of 2 was the unexpanded folder and one spelling of b.flac. The folder now
  // yields its two files. The spelling kept is the first, B.FLAC, which names no file on a
  // case-sensitive file system, so b.flac is not in the result.
  EXPECT_EQ(opened, (std::vector<std::u16string>{W(dir.Path() / "album/1.flac"),
                                                 W(dir.Path() / "album/2.flac")}));
  EXPECT_EQ(intake.PendingCount(), 0u);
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
  // Values other than the defaults of a fresh list, so the snapshot check below shows that they
  // were carried over.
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
  // c went in front, so b moved from 1 to 2 and is still the current entry.
  EXPECT_EQ(queue.index, 2);
  const ZipPlaylistState* stored = media.FindZipPlaylist(W(zip));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->items.size(), 2u);
  // The 1 was set on the queue after the ZIP was opened, so it must have been saved when the
  // temporary list came back.
  EXPECT_EQ(stored->index, 1);
}

// A hand-off of files, ZIP entries and stream addresses reaches the queue with each path parsed
// once: the probe's and the parse's findings travel with the path instead of being sought again.
TEST(AppIntake, HandingOverManyPathsParsesEachPathOnce) {
  constexpr int kPaths = 10'000;
  constexpr int kArchives = 40;
  ztest::TempDir dir;
  // 128 bytes that begin with FLAC's stream marker; no audio follows.
  const std::string flacHead = std::string("fLaC") + std::string(124, '\0');
  PathList handed;
  size_t files = 0;
  size_t streams = 0;
  int entries = 0;
  for (int i = 0; i < kPaths; ++i) {
    const std::string n = std::to_string(i);
    // Of every five paths one is a file, two are ZIP entries and two are streams: 2000, 4000 and
    // 4000 in all. The entries go round 40 archives, 100 each, and the archives are never written
    // to disk.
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
  // The counter is static, so only the difference counts; it is read after the URLs were built,
  // which keeps their making out of it.
  const uint64_t before = MediaSource::Location::ParseCount();
  intake.QueuePendingOpenPaths(handed);
  IntakePaths local;
  PathList addresses;
  for (IntakePath& path : intake.TakePendingIntakePaths()) {
    if (path.location.IsNetworkStream()) {
      addresses.push_back(path.location.Text());
    } else {
      // Moves the whole IntakePath, so its parsed location goes along and need not be parsed
      // again.
      local.push_back(std::move(path));
    }
  }
  intake.Media().OpenFilesWithProgress(local, true);
  queue.Append(addresses);
  EXPECT_EQ(MediaSource::Location::ParseCount() - before, static_cast<uint64_t>(kPaths));
  // Files and streams make 6000 queue items; the ZIP entries are found in one list per archive
  // instead.
  EXPECT_EQ(queue.items.size(), files + streams);
  EXPECT_EQ(intake.Media().ZipPlaylists().size(), static_cast<size_t>(kArchives));
}

}  // namespace
