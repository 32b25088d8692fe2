// The library object's track operations: ratings, removal, refresh and rename, display texts,
// album repair, CD names, reset, and the pruning of vanished files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "library/LibraryFixture.h"
#include "media/LocalPaths.h"
#include "platform/fs/FaultInjector.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "platform/sys/Clock.h"
#include "support/TagFixtures.h"

namespace {

using libtest::LibraryTest;
using libtest::Record;
using libtest::W;

TEST_F(LibraryTest, RatingsAreClampedAndCreateRowsOnlyWhenNeeded) {
  const auto music = Base().Path() / "music";
  const auto inside = music / "a.mp3";
  const auto outside = Base().Path() / "elsewhere" / "b.mp3";
  ztest::WriteFile(inside, "a");
  ztest::WriteFile(outside, "b");
  ASSERT_TRUE(Lib().ReplaceFolders({{W(music), true}}));

  // The rating 7 is clamped to 5. The file lies in the library's only folder, so rating it creates
  // its row with user_added 0, and rating 5, dim_rating 5 and user_added 0 join up as "550".
  EXPECT_TRUE(Lib().SetRating(W(inside), 7));
  EXPECT_EQ(Query("SELECT rating || dim_rating || user_added FROM tracks"), "550");
  // A negative rating is clamped to 0 and empties dim_rating but keeps the row. The text has to be
  // empty rather than NULL, because in SQLite a NULL operand would turn the whole joined string
  // into NULL.
  EXPECT_TRUE(Lib().SetRating(W(inside), -1));
  EXPECT_EQ(Query("SELECT rating || '|' || dim_rating FROM tracks"), "0|");
  EXPECT_EQ(Lib().GetRating(W(inside)), 0);

  // A rating of 0 says nothing about a file that has no row yet, so the call succeeds without
  // creating one and the count stays at 1.
  EXPECT_TRUE(Lib().SetRating(W(outside), 0));
  EXPECT_EQ(Count("tracks"), 1);
  // A real rating does create a row for a file outside the folders. It is marked user_added 1 and
  // takes the file's modification time, so 3, 1 and the true comparison (1) give "311".
  EXPECT_TRUE(Lib().SetRating(W(outside), 3));
  EXPECT_EQ(Query("SELECT rating || user_added || (mtime = " +
                  std::to_string(zfs::FileLastWriteTime(W(outside))) +
                  ") FROM tracks WHERE filename='b.mp3'"),
            "311");
  EXPECT_EQ(Lib().TrackCount(), 2);
  EXPECT_FALSE(Lib().SetRating(u"", 3));
}

TEST_F(LibraryTest, TrackRemovedLaterIsGoneBeforeItsRow) {
  Store({Record(u"/m/a.mp3"), Record(u"/m/b.mp3")});
  MediaLibrary::TrackRecord found;
  ASSERT_TRUE(Lib().FindTrack(u"/m/a.mp3", found));
  EXPECT_FALSE(Lib().FindTrack(u"/m/A.mp3", found));  // another file on Linux
  // With false the track leaves the lookups and the count at once, while its row stays in the
  // table until Persist. That is why the table still counts 2 when TrackCount already says 1.
  EXPECT_TRUE(Lib().RemoveTrack(u"/m/a.mp3", false));
  EXPECT_FALSE(Lib().FindTrack(u"/m/a.mp3", found));
  EXPECT_EQ(Count("tracks"), 2);
  EXPECT_EQ(Lib().TrackCount(), 1);
  ASSERT_TRUE(Lib().Persist()) << Lib().LastError();
  EXPECT_EQ(Count("tracks"), 1);

  // With true the row is deleted within the call, with no Persist needed. A second removal finds
  // no such track and returns false.
  EXPECT_TRUE(Lib().RemoveTrack(u"/m/b.mp3", true));
  EXPECT_FALSE(Lib().RemoveTrack(u"/m/b.mp3", true));
  EXPECT_EQ(Count("tracks"), 0);
}

TEST_F(LibraryTest, RenameKeepsEverythingAndRefreshOfAMissingFileDeletesIt) {
  const auto oldFile = Base().Path() / "m" / "Song.mp3";
  const auto newFile = Base().Path() / "m" / "Renamed.mp3";
  ztest::WriteFile(oldFile, tagtest::Mp3Audio());
  // Title, rating and duration are set on the record, not in the file, so finding them after the
  // rename shows that they were carried over and not read again.
  MediaLibrary::TrackRecord r = Record(W(oldFile), u"Song");
  r.tags.rating = 4;
  r.duration = 181.5;
  Store({r});
  std::filesystem::rename(oldFile, newFile);

  Lib().RenameTrack(W(newFile), W(newFile));  // same path: nothing
  Lib().RenameTrack(W(oldFile), W(newFile));
  MediaLibrary::TrackRecord moved;
  ASSERT_TRUE(Lib().FindTrack(W(newFile), moved));
  EXPECT_EQ(SharedTextView(moved.tags.title), u"Song");
  EXPECT_EQ(moved.tags.rating, 4);
  EXPECT_EQ(moved.duration, 181.5);
  EXPECT_EQ(moved.mtime, zfs::FileLastWriteTime(W(newFile)));
  ASSERT_TRUE(Lib().Persist());
  // The rename shows in the table only through the one row, which now has the new file name and
  // the old values.
  EXPECT_EQ(Query("SELECT filename || '|' || rating || '|' || duration_sec FROM tracks"),
            "Renamed.mp3|4|181.5");

  // A refresh reads the file again but keeps a rating the file does not carry.
  Lib().RefreshTrack(W(newFile));
  ASSERT_TRUE(Lib().Persist());
  // The audio carries no title, so the refresh empties the stored one. Rating 4 and duration 181.5
  // stay as they were.
  EXPECT_EQ(Query("SELECT title || '|' || rating || '|' || duration_sec FROM tracks"), "|4|181.5");

  std::filesystem::remove(newFile);
  // Refreshing a path whose file is gone deletes the track. The row goes without a Persist, unlike
  // RemoveTrack with false.
  Lib().RefreshTrack(W(newFile));
  EXPECT_EQ(Count("tracks"), 0);
  EXPECT_EQ(Lib().TrackCount(), 0);
}

TEST_F(LibraryTest, DisplayTextsOfUnknownAndStoredTracks) {
  // No track is stored under this path, so the title is the file name without its extension. The
  // album stays empty: the folder name is not offered as a guess.
  const MediaTrackDisplay unknown = Lib().BuildTrackDisplay(u"/m/x/Evening Song.flac", 0, "");
  EXPECT_EQ(unknown.title, u"Evening Song");
  EXPECT_EQ(unknown.album, u"");

  // The blanks around the title are stored on purpose, because the display text is expected to
  // come back trimmed.
  MediaLibrary::TrackRecord stored = Record(u"/m/Night Drive/a.mp3", u"  Morning ");
  AssignSharedText(stored.tags.album, u"Night Drive");
  Store({stored});
  ASSERT_TRUE(OpenLibrary());
  const MediaTrackDisplay known = Lib().BuildTrackDisplay(u"/m/Night Drive/a.mp3", 0, "en-US");
  EXPECT_EQ(known.title, u"Morning");
  EXPECT_EQ(known.artist, u"Kit Lane");
  EXPECT_EQ(known.album, u"Night Drive");  // the file's album, named like its folder
}

TEST_F(LibraryTest, FolderNamedAlbumIsRepairedFromTheFileUnlessTagsWereGiven) {
  const auto file = Base().Path() / "Night Drive" / "a.mp3";
  // The file's TALB frame says "Blue Hour" while the stored album equals the folder's name. This
  // mismatch is what the repair looks for.
  ztest::WriteFile(file, tagtest::Id3Tag(tagtest::Frame("TALB", tagtest::Latin1Text("Blue Hour"))) +
                             tagtest::Mp3Audio());
  MediaLibrary::TrackRecord r = Record(W(file));
  AssignSharedText(r.tags.album, u"Night Drive");
  Store({r});
  ASSERT_TRUE(Lib().RefreshFolderNamedAlbum(W(file))) << Lib().LastError();
  // Both album columns must change together: the album as written in the tag and its lower-case
  // form in dim_album.
  EXPECT_EQ(Query("SELECT album || '|' || dim_album FROM tracks"), "Blue Hour|blue hour");
  // The stored album no longer equals the folder's name, so a second call has nothing to repair
  // and returns false.
  EXPECT_FALSE(Lib().RefreshFolderNamedAlbum(W(file)));

  const auto given = Base().Path() / "Night Drive" / "b.mp3";
  // The copy has the same tag in the same folder, so sessionTags is the only thing that keeps the
  // repair from happening to it.
  std::filesystem::copy_file(file, given);
  MediaLibrary::TrackRecord edited = Record(W(given));
  AssignSharedText(edited.tags.album, u"Night Drive");
  edited.sessionTags = true;
  Store({edited});
  EXPECT_FALSE(Lib().RefreshFolderNamedAlbum(W(given)));
  EXPECT_FALSE(Lib().RefreshFolderNamedAlbum(u"http://host/a.mp3"));
}

TEST_F(LibraryTest, CdDiscNames) {
  std::u16string name = u"stale";
  // Storing an empty name succeeds but leaves no name to find. The lookup that follows returns
  // false and also empties the output, so the caller's "stale" text cannot be taken for a disc
  // name.
  EXPECT_TRUE(Lib().SetCdDiscName("disc1", u""));
  EXPECT_FALSE(Lib().GetCdDiscName("disc1", name));
  EXPECT_EQ(name, u"");
  EXPECT_TRUE(Lib().SetCdDiscName("disc1", u"夜曲"));
  EXPECT_TRUE(Lib().GetCdDiscName("disc1", name));
  EXPECT_EQ(name, u"夜曲");
  EXPECT_FALSE(Lib().SetCdDiscName("", u"x"));
}

TEST_F(LibraryTest, ResetDeletesTheFilesAndPersistStartsANewDatabase) {
  Store({Record(u"/m/a.mp3")});
  ASSERT_TRUE(Lib().ReplaceFolders({{u"/m", true}}));
  // The JSON file is put there by hand so that Reset has one to delete. The -wal and -shm files
  // are SQLite's side files and belong to one database, so they must go together with it.
  ztest::WriteFile(DataDir() / "media-library.json", "{}");
  Lib().Reset();
  for (const char* name :
       {"media-library.db", "media-library.db-wal", "media-library.db-shm", "media-library.json"})
    EXPECT_FALSE(std::filesystem::exists(DataDir() / name)) << name;
  EXPECT_EQ(Lib().TrackCount(), 0);
  EXPECT_FALSE(Lib().HasFolders());
  // Persist after Reset has to create the database again. The counts of 0 show that both tables
  // exist and that neither the old track nor the old folder came back.
  ASSERT_TRUE(Lib().Persist()) << Lib().LastError();
  EXPECT_EQ(Count("tracks"), 0);
  EXPECT_EQ(Count("folders"), 0);
}

// The volumes of the test: the temporary folder answers, "/mnt/hung" is a share that does not.
class ScopedVolumes {
 public:
  explicit ScopedVolumes(const std::filesystem::path& base) {
    volumes_.AddRule({W(base), false, false, false, 0, false, true, true});
    volumes_.AddRule({u"/mnt/hung", true, false, false, 0, true, true, true});
    // The global instance now points at a member of this object, so the destructor has to take it
    // back before that member is destroyed.
    zfs::Volumes::SetInstance(&volumes_);
  }
  ~ScopedVolumes() {
    // The order matters: hung probes are released first so that they can end, then waited for, and
    // the instance is withdrawn last. A probe still running after that could use volumes_ once it
    // is gone.
    volumes_.ReleaseHung();
    // The wait is bounded at 1000 rounds of 2 ms, about two seconds of sleeping.
    for (int i = 0; i < 1000 && MediaSource::AccessProbesInFlight() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    volumes_.WaitNoProbes();
    zfs::Volumes::SetInstance(nullptr);
  }

 private:
  zfs::FakeVolumes volumes_;
};

TEST_F(LibraryTest, PruneDeletesOnlyFilesGoneFromFoldersThatAnswer) {
  const auto music = Base().Path() / "music";
  const auto unlistable = Base().Path() / "unlistable";
  ztest::WriteFile(music / "present.mp3", "x");
  ztest::WriteFile(unlistable / "kept.mp3", "x");
  MediaLibrary::TrackRecord rated = Record(W(Base().Path() / "unplugged" / "rated.mp3"));
  rated.tags.rating = 5;
  // Six rows, of which one may be deleted: music/gone.mp3, whose folder can be listed and does not
  // hold it. The others are a file that is there, one in a folder that does not exist, one in a
  // folder whose listing fails, one on the hung share and a web address.
  Store({Record(W(music / "present.mp3")), Record(W(music / "gone.mp3")), rated,
         Record(W(unlistable / "gone.mp3")), Record(u"/mnt/hung/a.mp3"),
         Record(u"http://host/stream.mp3")});

  ScopedVolumes volumes(Base().Path());
  zsys::VirtualClock clock;
  zsys::ScopedClock scopedClock(clock);
  const std::u16string refused = W(unlistable);
  zfs::ScopedFaultInjector faults([&](zfs::FsOp op, std::u16string_view path) {
    return op == zfs::FsOp::List && path == refused ? 5 : 0;
  });
  // Pruning runs on another thread because it waits on the virtual clock, which only this thread
  // moves on.
  auto pruned = std::async(std::launch::async, [&] { return Lib().PruneVanishedTracks(); });
  // The clock may be advanced only once the pruning thread sleeps on it. Advancing earlier could
  // be over before the wait begins, and the wait would then not end.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(MediaSource::kAccessProbeLimitMs);
  EXPECT_EQ(pruned.get(), 1u);
  EXPECT_EQ(Query("SELECT group_concat(filename, ',') FROM (SELECT filename FROM tracks ORDER BY "
                  "1)"),
            "a.mp3,gone.mp3,present.mp3,rated.mp3,stream.mp3");
  // Two rows were named gone.mp3, so the file name alone does not tell which was deleted. The path
  // shows that the one left belongs to the folder that could not be listed.
  EXPECT_EQ(Query("SELECT path FROM track_paths WHERE filename='gone.mp3'"),
            WideToUtf8(W(unlistable / "gone.mp3")));
  EXPECT_EQ(Lib().TrackCount(), 5);
}

}  // namespace
