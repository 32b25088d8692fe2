// Play sources: whether the track list shows the playing list, the snapshots the playing list is
// saved into, showing the playing list, and the library play source.

#include <gtest/gtest.h>

#include "browser/BrowseVocabulary.h"
#include "browser/BrowserFixture.h"
#include "foundation/Localization.h"
#include "media/ZipAudio.h"

namespace browsertest {
namespace {

// The tests set the shown list's state and the play queue by hand, make a browser call and check
// what it compared or copied. Three pieces of state work together: the BrowseState behind
// Browse(), queue_, and lists_, which holds the temporary list's snapshot and the library play
// source. Matching compares the shown state with what plays, snapshots and adoption write into
// lists_, and showing the playing list goes the other way, from the queue into the shown rows.
// Since the state is plain data, each test has to set the source kind along with the items.
TEST_F(BrowserTest, TheShownListMatchesThePlayingListByKind) {
  // The zip cases give the queue no source id, so the archive that plays can only be told from the
  // URL of its entry.
  const std::u16string zipA = ZipAudio::MakeZipAudioUrl(u"/z/a.zip", u"one.flac");
  // Each kind is compared by its own fields. The temporary and saved cases leave rows empty while
  // the queue holds one track and still match, so the rows decide only for a category, the id for
  // a saved list and the archive for a zip.
  struct Case {
    const char* what;
    PlaylistSource shown;
    std::string savedId;
    std::u16string zipArchive;
    PathList rows;
    PlaylistSource playing;
    std::string playingId;
    PathList queue;
    bool match;
  };
  const Case cases[] = {
      {"temporary",
       PlaylistSource::Temporary,
       "",
       u"",
       {},
       PlaylistSource::Temporary,
       "",
       Paths({"a"}),
       true},
      {"temporary while a saved list plays",
       PlaylistSource::Temporary,
       "",
       u"",
       {},
       PlaylistSource::Saved,
       "pl_1",
       Paths({"a"}),
       false},
      {"saved, same id",
       PlaylistSource::Saved,
       "pl_1",
       u"",
       {},
       PlaylistSource::Saved,
       "pl_1",
       Paths({"a"}),
       true},
      {"saved, id differs in case",
       PlaylistSource::Saved,
       "PL_1",
       u"",
       {},
       PlaylistSource::Saved,
       "pl_1",
       Paths({"a"}),
       false},
      {"category, same paths", PlaylistSource::Category, "", u"", Paths({"a", "B"}),
       PlaylistSource::Category, "", Paths({"a", "B"}), true},
      {"category, paths differing in letter case (other files on Linux)", PlaylistSource::Category,
       "", u"", Paths({"A", "b"}), PlaylistSource::Category, "", Paths({"a", "B"}), false},
      {"category, other order", PlaylistSource::Category, "", u"", Paths({"b", "a"}),
       PlaylistSource::Category, "", Paths({"a", "b"}), false},
      {"category, both empty",
       PlaylistSource::Category,
       "",
       u"",
       {},
       PlaylistSource::Category,
       "",
       {},
       true},
      {"category while the temporary list plays", PlaylistSource::Category, "", u"", Paths({"a"}),
       PlaylistSource::Temporary, "", Paths({"a"}), false},
      {"cd", PlaylistSource::Cd, "", u"", {}, PlaylistSource::Cd, "", {}, true},
      {"url while the cd plays",
       PlaylistSource::Url,
       "",
       u"",
       {},
       PlaylistSource::Cd,
       "",
       {},
       false},
      {"zip, same archive",
       PlaylistSource::Zip,
       "",
       u"/z/a.zip",
       {},
       PlaylistSource::Zip,
       "",
       {zipA},
       true},
      {"zip, archive differing in letter case (another file on Linux)",
       PlaylistSource::Zip,
       "",
       u"/Z/A.ZIP",
       {},
       PlaylistSource::Zip,
       "",
       {zipA},
       false},
      {"zip, other archive",
       PlaylistSource::Zip,
       "",
       u"/z/b.zip",
       {},
       PlaylistSource::Zip,
       "",
       {zipA},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BrowseState& b = browser_.Browse();
    // Shown state and queue are both replaced by fresh ones, so a field that a case does not set
    // cannot keep the value of the case before.
    b = BrowseState();
    b.kind = c.shown;
    b.savedId = c.savedId;
    b.zipArchive = c.zipArchive;
    b.rows = c.rows;
    queue_ = PlayQueue();
    queue_.items = c.queue;
    queue_.sourceKind = c.playing;
    queue_.sourceId = c.playingId;
    EXPECT_EQ(browser_.BrowseMatchesPlaying(), c.match);
  }
}

TEST_F(BrowserTest, APagedCategoryMatchesItsPlaySourceAndLength) {
  BrowseState& b = browser_.Browse();
  b.kind = PlaylistSource::Category;
  b.categoryKey = u"kit lane";
  b.categoryView = kViewArtists;
  // A paged category has a count instead of loaded rows, so there are no paths to compare. View,
  // key, filter and length stand in for them: here virtualCount 2 meets a queue of two entries.
  b.isVirtual = true;
  b.virtualCount = 2;
  queue_.items = Paths({"a", "b"});
  queue_.sourceKind = PlaylistSource::Category;
  lists_.libraryPlay.viewMode = kViewArtists;
  lists_.libraryPlay.categoryKey = u"kit lane";
  EXPECT_TRUE(browser_.BrowseMatchesPlaying());
  lists_.libraryPlay.categoryKey = u"Kit Lane";  // keys compare exactly
  EXPECT_FALSE(browser_.BrowseMatchesPlaying());
  // The matching key is put back first, so the next mismatch can only come from the filter.
  lists_.libraryPlay.categoryKey = u"kit lane";
  browser_.Filter().genre = {"rock"};  // another filter than the one that seeded the queue
  EXPECT_FALSE(browser_.BrowseMatchesPlaying());
}

TEST_F(BrowserTest, AnEmptyTemporaryQueueLeavesNoSnapshot) {
  PlayTemporary(Paths({"a", "b"}), 1);
  browser_.SnapshotPlayingList();
  EXPECT_TRUE(lists_.temporary.present);
  EXPECT_EQ(lists_.temporary.index, 1);
  queue_.Clear();
  // The second snapshot has to undo the first; otherwise a list the user emptied would still be
  // kept as present with its two tracks.
  browser_.SnapshotPlayingList();
  EXPECT_FALSE(lists_.temporary.present);
  // A saved list has no snapshot: the temporary list's stays as it was.
  lists_.temporary = {Paths({"c"}), 0, PlayMode::Shuffle, true};
  // The queue holds another track than the snapshot, so a snapshot wrongly taken from the saved
  // list would show as x in place of c.
  queue_.items = Paths({"x"});
  queue_.sourceKind = PlaylistSource::Saved;
  browser_.SnapshotPlayingList();
  EXPECT_EQ(lists_.temporary.items, Paths({"c"}));
}

TEST_F(BrowserTest, TheRecentlyPlayedViewIsAdoptedWithoutTheFilter) {
  // The filter stays set for both adoptions below. Only the shown key and view change between
  // them, so the view alone decides whether the filter is copied.
  browser_.Filter().genre = {"rock"};
  browser_.Browse().kind = PlaylistSource::Category;
  browser_.Browse().categoryKey = kSmartRecentKey;
  browser_.Browse().categoryView = kViewRecentlyPlayed;
  browser_.AdoptBrowseAsLibraryPlaySource();
  EXPECT_EQ(lists_.libraryPlay.viewMode, kViewRecentlyPlayed);
  EXPECT_EQ(lists_.libraryPlay.categoryKey, u"smart:recent");
  EXPECT_TRUE(lists_.libraryPlay.filter.IsEmpty());
  browser_.Browse().categoryKey = u"kit lane";
  browser_.Browse().categoryView = kViewArtists;
  browser_.AdoptBrowseAsLibraryPlaySource();
  EXPECT_EQ(lists_.libraryPlay.filter.genre, std::vector<std::string>{"rock"});
}

TEST_F(BrowserTest, ShowingThePlayingListFollowsItsKind) {
  // A category keeps the key it shows.
  queue_.items = Paths({"a", "b"});
  queue_.index = 1;
  queue_.sourceKind = PlaylistSource::Category;
  // Differs from the shown key on purpose: if the browser took its key from the play source, the
  // check below would find "other".
  lists_.libraryPlay.categoryKey = u"other";
  BrowseState& b = browser_.Browse();
  b.kind = PlaylistSource::Category;
  b.categoryKey = u"kit lane";
  b.findText = u"x";
  // The result follows the playing entry, not the length: index 1 gives 2 here, while index -1
  // further down gives 0 although the queue still holds two tracks.
  EXPECT_EQ(browser_.BrowsePlayingList(), 2u);
  EXPECT_EQ(b.categoryKey, u"kit lane");
  // A find text left in place would go on narrowing the rows, which must now equal the whole
  // queue.
  EXPECT_TRUE(b.findText.empty());
  EXPECT_EQ(b.rows, queue_.items);
  EXPECT_EQ(b.focusRow, 1);
  // A saved list shows its id and drops the library play source.
  queue_.sourceKind = PlaylistSource::Saved;
  queue_.sourceId = "pl_9";
  queue_.index = -1;
  // Set to a real view first, so that the 0 expected at the end proves a reset.
  lists_.libraryPlay.viewMode = kViewArtists;
  EXPECT_EQ(browser_.BrowsePlayingList(), 0u);
  EXPECT_EQ(b.kind, PlaylistSource::Saved);
  EXPECT_EQ(b.savedId, "pl_9");
  EXPECT_TRUE(b.categoryKey.empty());
  EXPECT_EQ(b.focusRow, -1);
  EXPECT_EQ(lists_.libraryPlay.viewMode, 0);
}

// A copy of the queue's list made elsewhere is taken as the shown rows (no copy made here) only
// while it equals the queue's list; a stale one is dropped and the queue's list is copied.
TEST_F(BrowserTest, ThePlayingListTakesAnOfferedCopyOnlyWhileItMatches) {
  struct Case {
    const char* what;
    // Chooses which call uses up the offer: NotifyPlaylistChanged when true, BrowsePlayingList
    // when false.
    bool viaNotify;
    PathList offered;
    bool taken;
  };
  // One stale copy is shorter than the queue's list, the other has the same length and differs
  // only in its last track, so comparing lengths would not be enough.
  const Case cases[] = {
      {"shown anew, same list", false, Paths({"a", "b", "c"}), true},
      {"shown anew, stale copy", false, Paths({"a", "c"}), false},
      {"followed, same list", true, Paths({"a", "b", "c"}), true},
      {"followed, stale copy", true, Paths({"a", "b", "d"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue_.items = Paths({"a", "b", "c"});
    queue_.index = 0;
    queue_.sourceKind = PlaylistSource::Temporary;
    BrowseState& b = browser_.Browse();
    b.kind = PlaylistSource::Temporary;
    b.findText.clear();
    // Both row lists start empty, so nothing left from the case before can pass for this case's
    // result.
    b.baseRows.clear();
    b.rows.clear();
    PathList offered = c.offered;
    // The address is taken before the move. Moving a vector hands its buffer over, so an offer
    // that was moved all the way into the shown rows still has this address.
    const std::u16string* buffer = offered.data();
    browser_.OfferQueueCopy(std::move(offered));
    if (c.viaNotify) {
      browser_.NotifyPlaylistChanged();
    } else {
      browser_.BrowsePlayingList();
    }
    EXPECT_EQ(b.rows, queue_.items);
    // The rows equal the queue either way, so the contents cannot tell a taken offer from a fresh
    // copy; the buffer's address is compared instead.
    EXPECT_EQ(b.rows.data() == buffer, c.taken);
    // Taken or dropped by that use: the next list shown is the queue's.
    queue_.items = Paths({"x"});
    browser_.BrowsePlayingList();
    EXPECT_EQ(b.rows, queue_.items);
  }
}

TEST_F(BrowserTest, ShowingTheLibraryPlaySourceNeedsACategoryPlaying) {
  PlayTemporary(Paths({"a"}));
  // The play source names a view although the temporary list plays. The call must go by the
  // queue's kind, not by this value, and so leave the playlists view in place.
  lists_.libraryPlay.viewMode = kViewAlbums;
  browser_.ShowLibraryPlaySource();
  EXPECT_EQ(browser_.ViewMode(), kViewPlaylists);
  // Nothing was switched, so there is nothing new to save in the session either.
  EXPECT_EQ(host_.sessionSaves, 0);
}

}  // namespace
}  // namespace browsertest
