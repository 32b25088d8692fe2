// The lists beside the temporary list: the stream URL list with its titles, the CD list of the disc
// in a drive (image drives here) and the ZIP lists of archives; their restore from the session
// file, their names, activation and what happens when their medium goes away.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"
#include "media/CdLocations.h"
#include "media/CdRom.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"
#include "support/CdImageFixtures.h"

namespace browsertest {
namespace {

// These tests drive the shared browser_ through the lists that live beside the temporary list,
// then read the outcome from the playing queue_, the stored snapshots in lists_ and the calls
// recorded by host_. Restore tests hand it a SessionState built in memory, while the archives are
// real files under dir_ and the discs come from image drives. Playing one of these lists replaces
// the queue's contents but leaves the temporary snapshot as it was, and that snapshot is what the
// queue returns to when a disc is ejected. Order matters inside a test, since later steps often
// check that an earlier restore or title has been kept or cleared.
class SpecialListsTest : public BrowserTest {
 protected:
  // Items and titles pair up by position. The titles may be left out, and the index is passed on
  // unchecked so that a test can give one outside the list.
  SessionState UrlSession(std::vector<std::u16string> items,
                          std::vector<std::u16string> titles = {}, int32_t index = 0) {
    SessionState s;
    s.hasUrlPlaylist = true;
    s.urlItems = std::move(items);
    s.urlTitles = std::move(titles);
    s.urlIndex = index;
    return s;
  }
  // A real archive file (its contents do not matter to the lists).
  std::u16string Archive(const char* name) {
    // The file must exist on disk, because a restore leaves out a ZIP list whose archive is
    // missing.
    const std::filesystem::path file = dir_ / name;
    ztest::WriteFile(file, "PK");
    return file.u16string();
  }
};

TEST_F(SpecialListsTest, TheUrlListComesBackNormalisedWithoutDuplicatesOrNonStreams) {
  // Four entries go in and two stay: the second is the first in other letter case, and the third
  // is a local path. Titles are matched by position in the stored list, before anything is
  // dropped, so "B" at position 3 still belongs to the https stream that ends up second. Of the
  // duplicates, the first title wins.
  ASSERT_TRUE(browser_.RestoreUrlPlaylistFromSession(
      UrlSession({u"http://Radio.Example/live", u"HTTP://radio.example/live", u"/music/a.flac",
                  u"https://b.example/x"},
                 {u"First", u"Second", u"", u"B"}, 9)));
  EXPECT_EQ(lists_.urls.items.size(), 2u);
  EXPECT_EQ(lists_.urls.index, 0) << "an index outside the list starts at the first entry";
  EXPECT_EQ(browser_.UrlDisplayTitle(u"http://radio.example/live"), u"First");
  EXPECT_EQ(browser_.UrlDisplayTitle(u"https://b.example/x"), u"B");
  // With only a local path nothing is left to restore, so the call fails and also clears the list
  // restored above.
  EXPECT_FALSE(browser_.RestoreUrlPlaylistFromSession(UrlSession({u"/music/a.flac"})));
  EXPECT_FALSE(lists_.urls.present);
}

TEST_F(SpecialListsTest, UrlTitlesTakeStationNamesButNoPlaylistNames) {
  const std::u16string url = u"http://radio.example/live";
  browser_.SetUrlTitle(url, u"  Typed  ", true);
  EXPECT_EQ(browser_.UrlDisplayTitle(url), u"Typed");
  // A title that looks like a playlist file name is refused whatever the case of its extension,
  // and the earlier title stays.
  browser_.SetUrlTitle(url, u"list.M3U", true);
  EXPECT_EQ(browser_.UrlDisplayTitle(url), u"Typed");
  // With false as the last argument a title only fills a gap; it never replaces one already set.
  browser_.SetUrlTitle(url, u"Restored", false);  // as the session restore stores it
  EXPECT_EQ(browser_.UrlDisplayTitle(url), u"Typed");
  // Titles are kept under the normalised URL, so this spelling reaches the same entry, and true
  // lets it replace "Typed".
  browser_.SetUrlTitle(u"HTTP://RADIO.example/live", u"Station", true);  // from the stream
  EXPECT_EQ(browser_.UrlDisplayTitle(url), u"Station");
  EXPECT_EQ(browser_.UrlDisplayTitle(u"http://other.example/x"),
            MediaSource::NetworkStreamDisplayName(u"http://other.example/x"));
}

TEST_F(SpecialListsTest, AddingAUrlWithPlayMakesTheUrlListPlayAndTheTemporaryListWait) {
  PlayTemporary(Paths({"a", "b"}), 1);
  EXPECT_FALSE(browser_.AddUrlToUrlList(u"", true, u""));
  ASSERT_TRUE(browser_.AddUrlToUrlList(u"http://radio.example/one", false, u"One"));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Temporary) << "without play nothing starts";
  EXPECT_TRUE(host_.played.empty());
  ASSERT_TRUE(browser_.AddUrlToUrlList(u"http://radio.example/two", true, u""));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Url);
  // The queue takes the whole URL list, including the entry added earlier without play, and starts
  // at the new one, index 1.
  EXPECT_EQ(queue_.items, (PathList{u"http://radio.example/one", u"http://radio.example/two"}));
  EXPECT_EQ(host_.played, (std::vector<int32_t>{1}));
  EXPECT_EQ(lists_.temporary.items, Paths({"a", "b"}));
  EXPECT_EQ(lists_.temporary.index, 1);
  EXPECT_GE(RowOf(PlaylistSource::Url), 0);
}

TEST_F(SpecialListsTest, ClearingThePlayingUrlListWithoutATemporaryListLeavesAnEmptyOne) {
  ASSERT_TRUE(browser_.AddUrlToUrlList(u"http://radio.example/one", true, u""));
  ASSERT_EQ(queue_.sourceKind, PlaylistSource::Url);
  // Emptying the snapshot leaves the clear with nothing to fall back on, so the queue must end as
  // an empty, named temporary list with the player closed.
  lists_.temporary = {};
  browser_.ClearUrlPlaylist();
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(queue_.sourceName, Localize("name.temp_playlist"));
  EXPECT_TRUE(queue_.items.empty());
  EXPECT_FALSE(lists_.urls.present);
  EXPECT_EQ(host_.playerCloses, 1);
  EXPECT_EQ(RowOf(PlaylistSource::Url), -1);
}

TEST_F(SpecialListsTest, ListNamesCarryTheirMarkOnce) {
  struct Case {
    std::u16string name, mark, want;
  };
  // The mark is recognised in parentheses at the end or in front of separators, in either letter
  // case. A whole run of separators goes with it, a name that is only the mark becomes empty, and
  // an empty mark strips nothing.
  const Case strip[] = {{u"My Disc (CD)", u"CD", u"My Disc"},
                        {u"CD - My Disc", u"CD", u"My Disc"},
                        {u"(CD)", u"CD", u""},
                        {u" my disc (cd) ", u"CD", u"my disc"},
                        {u"CD: · | Road", u"CD", u"Road"},
                        {u"Plain", u"", u"Plain"}};
  for (const Case& c : strip)
    EXPECT_EQ(StripListMark(c.name, c.mark), c.want) << WideToUtf8(c.name);
  const std::u16string zip = Localize("name.zip_mark");
  // The archive's extension comes off before the mark is added, an empty name falls back to "zip",
  // and a name already marked is not marked twice.
  EXPECT_EQ(ZipListDisplayName(u"album.zip"), u"album (" + zip + u")");
  EXPECT_EQ(ZipListDisplayName(u""), u"zip (" + zip + u")");
  EXPECT_EQ(ZipListDisplayName(u"album (" + zip + u")"), u"album (" + zip + u")");
  EXPECT_EQ(browser_.DefaultCdListName(), Localize("name.cd_default"));
}

TEST_F(SpecialListsTest, TheCdListComesBackFromTheDriveHoldingTheSameDisc) {
  ztest::ScopedImageDrives drives;
  // Drive E exists but is empty and the disc sits in F, so the restore can succeed only by finding
  // the disc through its key, not through the saved letter.
  drives.Drives().AddDrive(u'E');
  drives.Drives().Insert(u'F', ztest::MakeAudioCd(std::vector<int32_t>(10, 300)));
  const std::vector<CdRom::DiscInfo> discs = CdRom::EnumerateAudioDiscs();
  ASSERT_EQ(discs.size(), 1u);
  SessionState s;
  s.hasCdPlaylist = true;
  s.cdDiscId = CdRom::DiscKey(discs[0]);
  s.cdDrive = u'E';
  s.cdName = u"Road (" + std::u16string(Localize("name.cd_mark")) + u")";
  s.cdIndex = 1;
  // The disc has ten tracks, so track 12 is dropped and the other two are rewritten from E to F.
  // Index 1 is still inside the shortened list and stays, now pointing at track 3.
  s.cdItems = {CdRom::MakeCdAudioUrl(u'E', 2), CdRom::MakeCdAudioUrl(u'E', 12),
               CdRom::MakeCdAudioUrl(u'E', 3)};
  ASSERT_TRUE(browser_.RestoreCdPlaylistFromSession(s));
  EXPECT_EQ(lists_.cd.items,
            (PathList{CdRom::MakeCdAudioUrl(u'F', 2), CdRom::MakeCdAudioUrl(u'F', 3)}));
  EXPECT_EQ(lists_.cd.drive, u'F');
  EXPECT_EQ(lists_.cd.name, u"Road");
  EXPECT_EQ(lists_.cd.index, 1);
  EXPECT_EQ(host_.cdLookups, 1);

  // The bare drive letter an older session kept as the default name: the drive's own name now.
  s.cdName = u"E:";
  ASSERT_TRUE(browser_.RestoreCdPlaylistFromSession(s));
  EXPECT_EQ(lists_.cd.name, u"sr2");
  EXPECT_EQ(browser_.CdListDisplayName(lists_.cd.name),
            u"sr2 (" + std::u16string(Localize("name.cd_mark")) + u")");

  // Another disc: nothing comes back.
  s.cdDiscId = "0000000000000000";
  // The failed restore also removes the list that the previous call had brought back.
  EXPECT_FALSE(browser_.RestoreCdPlaylistFromSession(s));
  EXPECT_FALSE(lists_.cd.present);
}

TEST_F(SpecialListsTest,
       PlayingACdStartsItsFirstTrackInOrderAndItsEjectBringsTheTemporaryListBack) {
  ztest::ScopedImageDrives drives;
  drives.Drives().Insert(u'E', ztest::MakeAudioCd({300, 300, 300}));
  PlayTemporary(Paths({"a", "b", "c"}), 2);
  // Shuffle is set first so that the change to sequential order by playing the disc can be seen.
  queue_.mode = PlayMode::Shuffle;
  queue_.RebuildShuffleOrder();
  const std::vector<CdRom::DiscInfo> discs = CdRom::EnumerateAudioDiscs();
  ASSERT_EQ(discs.size(), 1u);
  ASSERT_TRUE(browser_.PlayAudioCd(discs[0]));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Cd);
  EXPECT_EQ(queue_.mode, PlayMode::Sequential);
  // Named after the drive as the system knows it (the image drives are numbered as Linux's).
  EXPECT_EQ(queue_.sourceName, u"sr1 (" + std::u16string(Localize("name.cd_mark")) + u")");
  EXPECT_EQ(lists_.cd.drive, u'E') << "the letter stays the drive's identity";
  EXPECT_EQ(host_.played, (std::vector<int32_t>{0}));
  EXPECT_EQ(lists_.temporary.items, Paths({"a", "b", "c"}));

  // Ejecting only changes the image drive; the browser reacts when DropCdPlaylist is called.
  drives.Drives().Eject(u'E');
  browser_.DropCdPlaylist();
  EXPECT_EQ(host_.mediumHalts, 1) << "the gone track is halted, not stopped (no play counted)";
  EXPECT_EQ(host_.stops, 0);
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Temporary);
  EXPECT_EQ(queue_.items, Paths({"a", "b", "c"}));
  EXPECT_FALSE(lists_.cd.present);
  EXPECT_EQ(RowOf(PlaylistSource::Cd), -1);
}

TEST_F(SpecialListsTest, ZipListsAreOnePerArchiveAndGoWithTheirArchive) {
  // Paths compare by the one path rule: on Linux a name differing in letter case is another
  // archive with a list of its own.
  const std::u16string archive = Archive("Album.zip");
  const std::u16string other = Archive("ALBUM.ZIP");
  SessionState s;
  const auto member = [](const std::u16string& a, const char16_t* m) {
    return ZipAudio::MakeZipAudioUrl(a, m);
  };
  // The first two entries share an archive, and the later one's name and items remain, with ".zip"
  // taken off the name. Its index 5 lies outside its two items and becomes 0.
  s.zipPlaylists = {
      {archive, u"first", {member(archive, u"1.flac")}, 0, 0},
      {archive, u"second.zip", {member(archive, u"1.flac"), member(archive, u"2.flac")}, 5, 0},
      {other, u"third", {member(other, u"1.flac")}, 0, 0},
      {(dir_ / "gone.zip").u16string(), u"gone", {member(u"/x/gone.zip", u"1.flac")}, 0, 0}};
  ASSERT_TRUE(browser_.RestoreZipPlaylistsFromSession(s));
  ASSERT_EQ(lists_.zipPlaylists.size(), 2u) << "one list per archive; a missing archive stays away";
  EXPECT_EQ(lists_.zipPlaylists[0].name, u"second");
  EXPECT_EQ(lists_.zipPlaylists[0].items.size(), 2u);
  EXPECT_EQ(lists_.zipPlaylists[0].index, 0);
  EXPECT_EQ(lists_.zipPlaylists[1].name, u"third");

  PlayTemporary(Paths({"a"}));
  // A copy, not a reference: the failing activation below erases this element, and the path is
  // still in use during that call.
  const std::u16string stored = lists_.zipPlaylists[0].archive;
  ASSERT_TRUE(browser_.ActivateZipPlaylist(stored));
  EXPECT_EQ(queue_.sourceKind, PlaylistSource::Zip);
  EXPECT_EQ(queue_.sourceName, ZipListDisplayName(u"second"));
  // Another list plays, the archive goes: activating its list answers false and removes it.
  PlayTemporary(Paths({"b"}));
  std::filesystem::remove(dir_ / "Album.zip");
  EXPECT_FALSE(browser_.ActivateZipPlaylist(stored));
  ASSERT_EQ(lists_.zipPlaylists.size(), 1u);
  EXPECT_EQ(lists_.zipPlaylists[0].archive, other);
  // The failed activation must leave the playing temporary list alone.
  EXPECT_EQ(queue_.items, Paths({"b"}));
}

TEST_F(SpecialListsTest, TrackCommandsActOnTheSelectionHoldingTheRow) {
  browser_.Browse().selectedRows = {1, 2, 3, 4};
  browser_.Browse().focusRow = 2;
  // Row 2 is part of the selection, so the command takes all four rows.
  EXPECT_EQ(browser_.CollectTargetTrackIndices(2), (std::vector<int32_t>{1, 2, 3, 4}));
  // A row outside the selection is acted on alone, even while others are selected.
  EXPECT_EQ(browser_.CollectTargetTrackIndices(5), (std::vector<int32_t>{5}));
  // -1 means no particular row: the selection is used, and once that is empty, as at the end of
  // this test, the focused row 2.
  EXPECT_EQ(browser_.CollectTargetTrackIndices(-1), (std::vector<int32_t>{1, 2, 3, 4}));
  browser_.Browse().selectedRows = {3};
  EXPECT_EQ(browser_.CollectTargetTrackIndices(5), (std::vector<int32_t>{5}));
  browser_.Browse().selectedRows.clear();
  EXPECT_EQ(browser_.CollectTargetTrackIndices(-1), (std::vector<int32_t>{2}));
}

}  // namespace
}  // namespace browsertest
