// The library's browse queries: value lists in pane order, counts, pages against the plain page
// statement, sorted lists, positions, the advanced filter and failed statements.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "library/LibraryBrowseSql.h"
#include "library/LibraryDimensions.h"
#include "library/LibraryFixture.h"

namespace media_library_browse_test {

namespace {

using libtest::LibraryTest;
using libtest::Record;

using Paths = std::vector<std::u16string>;
using List = std::vector<std::string>;

// The lists are positional, so a case that filters only on a later one passes {} for those before
// it: Filter({}, {}, {"4plus"}) sets the rating list alone.
LibraryFilter Filter(List genre, List decade = {}, List rating = {}, List fileType = {},
                     List bitrate = {}) {
  LibraryFilter f;
  f.genre = std::move(genre);
  f.decade = std::move(decade);
  f.rating = std::move(rating);
  f.fileType = std::move(fileType);
  f.bitrate = std::move(bitrate);
  return f;
}

// One row of test data. An empty string stands for a missing value, and so does 0 for rating or
// bit rate, which the listings report under the empty key.
struct Track {
  const char16_t* path;
  const char16_t* artist;
  const char16_t* genre;
  const char16_t* year;
  const char16_t* album;
  int32_t rating;
  int32_t kbps;
  bool ready;
};

// Two folders of tagged tracks, one untagged album track, tracks without genre, year, album or
// extension, a stored file type outside the known list, and a CD track sharing values with them.
constexpr Track kTracks[] = {
    {u"/m/a/Alpha.mp3", u"Kit Lane", u"Pop Rock", u"1994", u"Blue", 5, 320, true},
    {u"/m/a/beta.flac", u"Kit Lane", u"流行音乐", u"2001", u"Blue", 3, 900, true},
    {u"/m/b/Gamma.mp3", u"Ode Ray", u"Jazz", u"1987", u"Green", 0, 128, false},
    {u"/m/b/delta.ogg", u"Ode Ray", u"", u"", u"", 0, 0, true},
    {u"/m/c/epsilon.xyz", u"Sun Ma", u"Rock", u"1999", u"Red", 4, 0, true},
    {u"/m/c/noext", u"Sun Ma", u"Rock", u"1999", u"Red", 4, 0, true},
    {u"/m/d/Theta.mod", u"Kit Lane", u"Chanson", u"", u"", 0, 0, true},
    {u"cd-disc://ab12cd34/1", u"Kit Lane", u"Soundtrack", u"2001", u"Blue", 5, 0, true},
};
// Loops over this array run the same check for each dimension, so a dimension missing here goes
// unchecked without a failure.
constexpr LibraryDimension kAllDimensions[] = {kDimArtist, kDimGenre,    kDimDecade,
                                               kDimAlbum,  kDimYear,     kDimFolder,
                                               kDimRating, kDimFileType, kDimBitrate};

// Lib() is the library under test. Peer() is a separate connection to the same database, used to
// change rows behind the library's back and to read reference results without its code.
class BrowseTest : public LibraryTest {
 protected:
  // Store comes first because the peer update matches a stored file name. After it, Theta.mod has
  // the type "mod" while epsilon.xyz keeps "other", which is how the expected lists tell the two
  // apart.
  void StoreTracks() {
    std::vector<MediaLibrary::TrackRecord> records;
    for (const Track& t : kTracks) {
      MediaLibrary::TrackRecord r = Record(t.path, u"Title", t.artist);
      AssignSharedText(r.tags.genre, std::u16string(t.genre));
      AssignSharedText(r.tags.year, std::u16string(t.year));
      AssignSharedText(r.tags.album, std::u16string(t.album));
      r.tags.rating = t.rating;
      r.tags.bitRate = t.kbps;
      r.tagsReady = t.ready;
      records.push_back(std::move(r));
    }
    Store(records);
    // A file type stored by an older version of the classes.
    PeerExec("UPDATE tracks SET dim_filetype='mod' WHERE filename='Theta.mod'");
  }

  // Adds an artist key to the track with the file name, bound as given (any bytes).
  void AddArtistKey(const std::string& filename, const std::string& key) {
    // Binding the key keeps quotes and zero bytes as plain data. The rows come from a SELECT, so a
    // file name that matches no track inserts nothing and the step still succeeds: a misspelled
    // name shows up only in the caller's later expectations.
    zsqlite::Statement insert;
    ASSERT_TRUE(insert.Prepare(Peer().get(),
                               "INSERT INTO track_artists(track_id, artist_key) SELECT id, ?1 "
                               "FROM tracks WHERE filename=?2"));
    insert.BindText(1, key);
    insert.BindText(2, filename);
    ASSERT_TRUE(insert.StepDone()) << Peer().ErrorMessage();
  }

  // The first column of every row of a peer query with one bound text.
  std::vector<std::string> Column(const std::string& sql, const std::string& value = {}) {
    std::vector<std::string> out;
    zsqlite::Statement s;
    // ASSERT macros need a function that returns void, so a failed prepare is recorded with
    // ADD_FAILURE and the caller gets an empty list.
    if (!s.Prepare(Peer().get(), sql)) {
      ADD_FAILURE() << sql << ": " << Peer().ErrorMessage();
      return out;
    }
    s.BindText(1, value);
    while (s.Step() == SQLITE_ROW) out.emplace_back(s.ColumnText(0));
    return out;
  }

  // Keeps the order ArtistSummaries returns, which is what callers compare. The "?" is only the
  // display name of the empty value and never appears among the keys.
  std::vector<std::u16string> Keys(LibraryDimension d) {
    std::vector<std::u16string> keys;
    for (const CategorySummary& s : Lib().ArtistSummaries(d, u"?")) keys.push_back(s.key);
    return keys;
  }
};

TEST_F(BrowseTest, ValuesListInPaneOrderWithTheEmptyValueLast) {
  StoreTracks();
  struct Case {
    LibraryDimension dimension;
    std::vector<std::u16string> keys;
  };
  // The order differs by dimension: years and ratings run downwards, genres upwards, and the
  // stored type "mod" follows "other". Gamma.mp3 is not ready yet still supplies "jazz", "1987"
  // and "128"; only the album list leaves it out. The 900 kbps track appears as "lossless".
  const Case cases[] = {
      {kDimFileType, {u"mp3", u"flac", u"ogg", u"other", u"mod", u""}},
      {kDimBitrate, {u"lossless", u"320", u"128", u""}},
      {kDimRating, {u"5", u"4", u"3", u""}},
      {kDimYear, {u"2001", u"1999", u"1994", u"1987", u""}},
      {kDimGenre, {u"chanson", u"jazz", u"pop rock", u"rock", u"流行音乐", u""}},
      // Only tagged tracks make albums: "green" is not ready, the CD's "blue" is not counted.
      {kDimAlbum, {u"blue", u"red", u""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Keys(c.dimension), c.keys) << c.dimension;

  const std::vector<CategorySummary> genres = Lib().ArtistSummaries(kDimGenre, u"Unknown genre");
  // The fatal check guards the fixed indexes below, which would read past the end of a shorter
  // list.
  ASSERT_EQ(genres.size(), 6u);
  EXPECT_EQ(genres[2].displayName, u"Pop Rock");
  // epsilon.xyz and noext share the genre "Rock".
  EXPECT_EQ(genres[3].trackCount, 2);
  EXPECT_EQ(genres[5].displayName, u"Unknown genre");
  EXPECT_EQ(genres[5].samplePath, u"/m/b/delta.ogg");
  const std::vector<CategorySummary> ratings = Lib().ArtistSummaries(kDimRating, u"-");
  EXPECT_EQ(ratings[0].displayName, u"5 ★");
  EXPECT_EQ(ratings[0].trackCount, 1);  // the CD track rated 5 is not counted
}

// Names that differ only in letter case are three files with three places in the listing.
TEST_F(BrowseTest, CaseVariantsHaveAPlaceEachInTheListing) {
  Store({Record(u"/m/x/song.mp3"), Record(u"/m/x/SONG.mp3"), Record(u"/m/x/Song.mp3")});
  Paths listing;
  Lib().AllPathsInCategory(kDimFolder, u"/m/x", listing);
  // The three names tie when case is ignored, so the exact path decides. Capitals sort before
  // small letters: "SONG" precedes "Song" because 'O' is below 'o', and "song" comes last because
  // 's' is above 'S'.
  EXPECT_EQ(listing, (Paths{u"/m/x/SONG.mp3", u"/m/x/Song.mp3", u"/m/x/song.mp3"}));
  for (size_t i = 0; i < listing.size(); ++i)
    EXPECT_EQ(Lib().IndexOfPathInCategory(kDimFolder, u"/m/x", listing[i]), static_cast<int32_t>(i))
        << WideToUtf8(listing[i]);
}

TEST_F(BrowseTest, CdTracksAreNeverListedCountedOrFiltered) {
  StoreTracks();
  const std::u16string cd = u"cd-disc://ab12cd34/1";
  for (const LibraryDimension d : kAllDimensions) {
    // Asking for the CD track's own value makes it a match in each dimension, so only the
    // exclusion of CD paths can keep it out of the results.
    const std::u16string value = Lib().CategoryValueOfPath(d, cd);
    SCOPED_TRACE(testing::Message() << "dimension " << d);
    Paths all;
    Lib().AllPathsInCategory(d, value, all);
    EXPECT_EQ(std::count(all.begin(), all.end(), cd), 0);
    // The count and the listing must leave out the same rows. Where the CD track is the only one
    // with the value, as with its genre, both come to zero.
    EXPECT_EQ(Lib().CountInCategory(d, value), static_cast<int64_t>(all.size()));
    Paths sorted;
    Lib().SortedPathsInCategory(d, value, kSortByTitle, false, sorted, {});
    EXPECT_EQ(std::count(sorted.begin(), sorted.end(), cd), 0);
    EXPECT_EQ(Lib().IndexOfPathInCategory(d, value, cd), -1);
  }
  // The value is given in capitals but stored in small letters, so this also checks that case is
  // folded. Kit Lane has four tracks, of which one is on the CD.
  EXPECT_EQ(Lib().CountInCategory(kDimArtist, u"KIT LANE"), 3);
  EXPECT_EQ(Lib().CountInCategory(kDimGenre, u"soundtrack"), 0);
  EXPECT_EQ(Lib().CountInCategory(kDimAlbum, u"green"), 0);  // tags not ready
  EXPECT_EQ(Lib().CountInCategory(kDimGenre, u"jazz"), 1);   // listed all the same
  EXPECT_EQ(Lib().CountInCategory(kDimGenre, u""), 1);
  EXPECT_EQ(Lib().PathsForRange(kDimYear, u"", 0, 10, false),
            (Paths{u"/m/b/delta.ogg", u"/m/d/Theta.mod"}));
  EXPECT_EQ(Lib().CategoryValueOfPath(kDimFileType, u"/x/New.FLAC"), u"flac");  // not stored
}

TEST_F(BrowseTest, PositionsAgreeWithTheListingInEveryDimension) {
  StoreTracks();
  // The removed track keeps its row, as the count of stored paths just below confirms, but it must
  // drop out of listings and positions at once.
  ASSERT_TRUE(Lib().RemoveTrack(u"/m/c/epsilon.xyz", false));  // pending deletion
  const std::vector<std::string> stored = Column("SELECT path FROM track_paths");
  ASSERT_EQ(stored.size(), std::size(kTracks));
  int checked = 0;
  for (const LibraryDimension d : kAllDimensions) {
    // Artist keys have their own table because one track can have several; the other dimensions
    // read a column. IFNULL turns a missing value into '', the key under which the library lists
    // such tracks.
    const std::string sql = d == kDimArtist
                                ? "SELECT DISTINCT artist_key FROM track_artists"
                                : std::string("SELECT DISTINCT IFNULL(") +
                                      browsesql::DimensionColumn(d) + ",'') FROM track_paths";
    for (const std::string& v : Column(sql)) {
      const std::u16string value = Utf8ToWide(v);
      Paths listing;
      Lib().AllPathsInCategory(d, value, listing);
      for (const std::string& p : stored) {
        // The path in another letter case names another file.
        for (const std::u16string& asked : {Utf8ToWide(p), ToUpperWide(Utf8ToWide(p))}) {
          // The full listing is the reference: a path's position must equal its index there.
          // Absent paths, such as the CD track and the removed one, must give -1, and so must the
          // upper-case spelling of a path that is listed.
          const auto at = std::find(listing.begin(), listing.end(), Utf8ToWide(p));
          const int32_t expected = at == listing.end() || asked != Utf8ToWide(p)
                                       ? -1
                                       : static_cast<int32_t>(at - listing.begin());
          EXPECT_EQ(Lib().IndexOfPathInCategory(d, value, asked), expected)
              << "dimension " << d << " value '" << v << "' path " << p;
          ++checked;
        }
      }
    }
  }
  // Each value adds 8 paths in 2 spellings, or 16 checks, so passing 400 takes at least 26 values.
  // This catches loops that ran over too little data to prove anything.
  EXPECT_GT(checked, 400);
  EXPECT_EQ(Lib().IndexOfPathInCategory(kDimGenre, u"rock", u""), -1);
  // epsilon.xyz would sort before noext within "rock"; position 0 shows that the removed track no
  // longer takes a place.
  EXPECT_EQ(Lib().IndexOfPathInCategory(kDimGenre, u"rock", u"/m/c/noext"), 0);
}

TEST_F(BrowseTest, PagesEqualThePlainPageStatementAcrossWrites) {
  std::vector<MediaLibrary::TrackRecord> records;
  for (int i = 0; i < 600; ++i) {
    // 7919 shares no factor with 600, so the products give each number from 0 to 599 once, in
    // scattered order: i = 1 makes "/m/R/song 119.mp3". Rows are thus stored out of path order.
    // The mixed case of folders and names makes a plain byte sort differ from the required one.
    const std::string name = (i % 3 == 0 ? "Song " : "song ") + std::to_string(i * 7919 % 600);
    MediaLibrary::TrackRecord r = Record(
        Utf8ToWide("/m/" + std::string(i % 2 ? "R/" : "q/") + name + (i % 5 ? ".mp3" : ".FLAC")));
    AssignSharedText(r.tags.genre, u"Rock");
    r.duration = 100 + i;
    records.push_back(std::move(r));
  }
  // This CD track has the same genre, so a page that failed to exclude it would differ from the
  // plain statement.
  records.push_back(Record(u"cd-disc://ab12cd34/2"));
  AssignSharedText(records.back().tags.genre, u"Rock");
  Store(records);

  // Reference page read through the peer connection: case-insensitive path order, ties broken by
  // the exact path, with LIMIT and OFFSET applied by SQLite itself.
  const auto plainPage = [&](uint64_t offset, uint64_t limit) {
    zsqlite::Statement s;
    EXPECT_TRUE(s.Prepare(Peer().get(),
                          "SELECT path FROM track_paths WHERE dim_genre=?1 AND path_key NOT LIKE "
                          "'cd-disc://%' ORDER BY path COLLATE NOCASE, path LIMIT ?2 OFFSET ?3;"));
    s.BindText(1, "rock");
    s.BindInt64(2, static_cast<int64_t>(limit));
    s.BindInt64(3, static_cast<int64_t>(offset));
    Paths out;
    while (s.Step() == SQLITE_ROW) out.push_back(Utf8ToWide(s.ColumnText(0)));
    return out;
  };
  struct Page {
    uint64_t offset, limit;
  };
  // The pages cover consecutive blocks of 256, a short last block (88 of the 600 rows), a page in
  // the middle, one that runs over the end (2 rows for {598, 5}), one wholly past the end, and one
  // larger than 256.
  const Page pages[] = {{0, 256}, {256, 256}, {512, 256}, {100, 7}, {598, 5}, {700, 10}, {0, 300}};
  const auto expectPages = [&](const char* when, const std::u16string& gone = {}) {
    for (const Page& p : pages) {
      Paths expected = plainPage(p.offset, p.limit);
      // A track pending deletion still has its row in the view, so the plain page still counts it.
      // The library's page must come out one shorter, without pulling up the next row: {0, 256}
      // gives 255 paths after the removal, and later pages do not shift.
      std::erase(expected, gone);
      // The cold read runs before the warm one for the same page; warming may fill the cache but
      // must not change the paths returned.
      for (const bool warm : {false, true})
        EXPECT_EQ(Lib().PathsForRange(kDimGenre, u"ROCK", p.offset, p.limit, warm), expected)
            << when << " offset " << p.offset << " limit " << p.limit << " warm " << warm;
    }
  };
  expectPages("first");
  // With case ignored, "/m/Q/aaa.mp3" sorts before all the other paths. It enters the genre only
  // through the peer's update, so the library has to notice a write made by another connection;
  // positions remembered from the first round would all be one off.
  Store({Record(u"/m/Q/aaa.mp3")});
  PeerExec("UPDATE tracks SET dim_genre='rock' WHERE filename='aaa.mp3'");  // by another connection
  EXPECT_EQ(Lib().PathsForRange(kDimGenre, u"rock", 0, 1, false), (Paths{u"/m/Q/aaa.mp3"}));
  expectPages("after writes");
  // The path is read before the removal and lies at offset 10, so only the two pages that start at
  // 0 contain it.
  const std::u16string removed = plainPage(10, 1).front();
  ASSERT_TRUE(Lib().RemoveTrack(removed, false));
  expectPages("after a removal", removed);
}

TEST_F(BrowseTest, WarmPagesFillTheHotCacheWithStoredDurations) {
  std::vector<MediaLibrary::TrackRecord> records;
  for (int i = 0; i < 300; ++i) {
    // Numbers from 1000 to 1299 have equal width, so path order is also the order of i and each
    // page holds a known range of durations.
    records.push_back(Record(Utf8ToWide("/m/t" + std::to_string(1000 + i) + ".mp3")));
    AssignSharedText(records.back().tags.genre, u"Jazz");
    records.back().duration = 60.5 + i;
  }
  Store(records);
  // A limit of zero returns nothing, even with warming asked for.
  EXPECT_TRUE(Lib().PathsForRange(kDimGenre, u"jazz", 0, 0, true).empty());
  EXPECT_EQ(Lib().PathsForRange(kDimGenre, u"jazz", 0, MediaLibrary::kAllRows, true).size(), 300u);
  EXPECT_EQ(Lib().Sizes().cached, 0u);  // every path, no full rows
  EXPECT_EQ(Lib().PathsForRange(kDimGenre, u"jazz", 0, 257, true).size(), 257u);
  EXPECT_EQ(Lib().Sizes().cached, 0u);  // too large to be warm

  const Paths first = Lib().PathsForRange(kDimGenre, u"jazz", 0, 200, true);
  EXPECT_EQ(Lib().Sizes().cached, 200u);
  const Paths second = Lib().PathsForRange(kDimGenre, u"jazz", 200, 100, true);
  // 200 and 100 rows would make 300, but the cache stays at 256, so 44 rows of the first page have
  // to go.
  EXPECT_EQ(Lib().Sizes().cached, 256u);
  // The newest page stays whole; the older one made room.
  PeerExec("UPDATE tracks SET duration_sec=1");
  // The peer has just set every stored duration to 1, so a value above 60 can only come from the
  // cached rows. The second page runs from t1200 at 260.5 to t1299 at 359.5.
  for (const std::u16string& p : second) EXPECT_GT(Lib().GetDuration(p), 60.0) << WideToUtf8(p);
  EXPECT_EQ(Lib().GetDuration(u"/m/t1299.mp3"), 60.5 + 299);
}

TEST_F(BrowseTest, SortOrdersAndReverseInBothKindsOfStatement) {
  struct Row {
    const char16_t *path, *title, *artist, *albumArtist, *album;
    int32_t track, rating;
    double duration;
  };
  // The rows are built so that orders need their tie rules: two tracks share rating 3, three share
  // an album in mixed case, one has no artist but an album artist, and one has the duration -1.
  const Row rows[] = {
      {u"/s/b.mp3", u"delta", u"Zed", u"", u"Alpha", 2, 3, 100},
      {u"/s/A.mp3", u"Bravo", u"", u"Yak", u"alpha", 1, 5, -1},
      {u"/s/c.mp3", u"charlie", u"adam", u"", u"Beta", 0, 3, 300},
      {u"/s/d.mp3", u"alpha", u"Bob", u"", u"Alpha", 3, 0, 200},
  };
  std::vector<MediaLibrary::TrackRecord> records;
  for (const Row& row : rows) {
    MediaLibrary::TrackRecord r = Record(row.path, row.title, row.artist);
    AssignSharedText(r.tags.albumArtist, std::u16string(row.albumArtist));
    AssignSharedText(r.tags.album, std::u16string(row.album));
    AssignSharedText(r.tags.genre, u"Pop");
    r.tags.trackNumber = row.track;
    r.tags.rating = row.rating;
    r.duration = row.duration;
    records.push_back(std::move(r));
  }
  Store(records);
  // One artist key shared by all four tracks lets the artist query, which goes through its own
  // table, be held to the same expected lists as the genre query.
  for (const char* name : {"b.mp3", "A.mp3", "c.mp3", "d.mp3"}) AddArtistKey(name, "shared");

  const std::u16string a = u"/s/A.mp3", b = u"/s/b.mp3", c = u"/s/c.mp3", d = u"/s/d.mp3";
  struct Case {
    int32_t order;
    Paths expected;
  };
  // A.mp3 sorts by its album artist "Yak" between "Bob" and "Zed". Within the album "alpha" the
  // track numbers 1, 2, 3 give a, b, d. Ratings and durations run from high to low, and b and c,
  // both rated 3, fall back to path order. The unknown order 99 sorts by path.
  const Case cases[] = {
      {kSortByPath, {a, b, c, d}},  {kSortByTitle, {d, a, c, b}},  {kSortByArtist, {c, d, a, b}},
      {kSortByAlbum, {a, b, d, c}}, {kSortByRating, {a, b, c, d}}, {kSortByDuration, {c, d, b, a}},
      {99, {a, b, c, d}},
  };
  for (const auto& [dimension, value] :
       {std::pair{kDimGenre, u"pop"}, std::pair{kDimArtist, u"shared"}}) {
    for (const Case& k : cases) {
      Paths out;
      EXPECT_EQ(Lib().SortedPathsInCategory(
                    dimension, value, static_cast<CategorySortOrder>(k.order), false, out, {}),
                4u);
      EXPECT_EQ(out, k.expected) << "dimension " << dimension << " order " << k.order;
      Lib().SortedPathsInCategory(dimension, value, static_cast<CategorySortOrder>(k.order), true,
                                  out, {});
      // Reverse is the exact mirror, ties included: by rating it gives d, c, b, a. The same vector
      // is passed again, so the call must replace its contents rather than append to them.
      EXPECT_EQ(out, Paths(k.expected.rbegin(), k.expected.rend()));
    }
  }
}

TEST_F(BrowseTest, SortProgressAfterFirstAndEvery64thEndsWithTheCount) {
  std::vector<MediaLibrary::TrackRecord> records;
  for (int i = 0; i < 130; ++i) {
    records.push_back(Record(Utf8ToWide("/p/" + std::to_string(i) + ".mp3")));
    AssignSharedText(records.back().tags.genre, u"Folk");
  }
  records.push_back(Record(u"/p/other.mp3"));
  Store(records);
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  Paths out;
  EXPECT_EQ(Lib().SortedPathsInCategory(
                kDimGenre, u"folk", kSortByPath, false, out,
                [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); }),
            130u);
  // While rows are being read the total is 131, the number of all stored tracks including the one
  // outside the genre. Only the closing call has the true total, 130, so done and total meet at
  // the end.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {
      {1, 131}, {64, 131}, {128, 131}, {130, 130}};
  EXPECT_EQ(calls, expected);
  calls.clear();
  EXPECT_EQ(Lib().SortedPathsInCategory(
                kDimGenre, u"none", kSortByPath, false, out,
                [&](uint64_t done, uint64_t total) { calls.emplace_back(done, total); }),
            0u);
  // An empty result makes no calls at all, not even a closing one, so a caller cannot rely on
  // progress to learn that the work has ended.
  EXPECT_TRUE(calls.empty());
}

TEST_F(BrowseTest, FilterPassesOnlyWhatItsListsAndBoundArtistKeysAllow) {
  StoreTracks();
  AddArtistKey("Gamma.mp3", "x') OR 1=1 --");
  // The explicit length keeps the zero byte and what follows it; a plain literal would end at
  // "nul". That shorter key goes to Theta.mod below, so a key cut at the zero byte would find
  // "chanson" instead of "rock".
  AddArtistKey("epsilon.xyz", std::string("nul\0key", 7));
  AddArtistKey("Theta.mod", "nul");
  struct Case {
    const char* name;
    LibraryDimension dimension;
    LibraryFilter filter;
    std::vector<std::u16string> artists;  // {u"-"}: no artist set
    CategoryFilterResult result;
    std::vector<std::u16string> values;
  };
  const std::vector<std::u16string> none = {u"-"};
  const std::vector<std::u16string> allGenres = {u"chanson", u"jazz",     u"pop rock",
                                                 u"rock",    u"流行音乐", u""};
  // Values within one list widen the result, while separate lists and the artist set narrow it:
  // "1990s" with "320" leaves only Alpha.mp3. Unusable values are dropped, so those cases pass
  // every genre yet still report kApplied. "unknown" selects the empty value, and "other" a genre
  // outside the known groups. "rock" also takes in "Pop Rock", which is how the album "blue" gets
  // into the last case.
  const Case cases[] = {
      {"nothing set", kDimGenre, {}, none, CategoryFilterResult::kInactive, {}},
      {"pop group",
       kDimGenre,
       Filter({"pop"}),
       none,
       CategoryFilterResult::kApplied,
       {u"pop rock", u"流行音乐"}},
      {"only on the CD",
       kDimGenre,
       Filter({"soundtrack"}),
       none,
       CategoryFilterResult::kApplied,
       {}},
      {"unusable values", kDimGenre, Filter({"it's", "a b", "hip-hop", "abcdefghijklmnopq"}), none,
       CategoryFilterResult::kApplied, allGenres},
      {"unusable file types", kDimGenre, Filter({}, {"19 90s"}, {}, {"m'p3", "mp-3"}), none,
       CategoryFilterResult::kApplied, allGenres},
      {"unknown and jazz",
       kDimGenre,
       Filter({"unknown", "jazz"}),
       none,
       CategoryFilterResult::kApplied,
       {u"", u"jazz"}},
      {"other", kDimGenre, Filter({"other"}), none, CategoryFilterResult::kApplied, {u"chanson"}},
      {"decades",
       kDimYear,
       Filter({}, {"1990s", "unknown"}),
       none,
       CategoryFilterResult::kApplied,
       {u"1994", u"1999", u""}},
      {"ratings",
       kDimFileType,
       Filter({}, {}, {"4plus"}),
       none,
       CategoryFilterResult::kApplied,
       {u"mp3", u"other", u""}},
      {"file types",
       kDimGenre,
       Filter({}, {}, {}, {"flac", "unknown"}),
       none,
       CategoryFilterResult::kApplied,
       {u"流行音乐", u"rock"}},
      {"bit rate and decade",
       kDimGenre,
       Filter({}, {"1990s"}, {}, {}, {"320"}),
       none,
       CategoryFilterResult::kApplied,
       {u"pop rock"}},
      {"artists and genres",
       kDimGenre,
       Filter({"jazz", "unknown"}),
       {u"ode ray"},
       CategoryFilterResult::kApplied,
       {u"jazz", u""}},
      {"empty artist set", kDimGenre, {}, {}, CategoryFilterResult::kApplied, {}},
      {"quoted key", kDimGenre, {}, {u"x') OR 1=1 --"}, CategoryFilterResult::kApplied, {u"jazz"}},
      {"quoted key by artist",
       kDimArtist,
       {},
       {u"x') OR 1=1 --"},
       CategoryFilterResult::kApplied,
       {u"x') OR 1=1 --"}},
      {"key with U+0000",
       kDimGenre,
       {},
       {std::u16string(u"nul\0key", 7)},
       CategoryFilterResult::kApplied,
       {u"rock"}},
      {"album needs tags",
       kDimAlbum,
       Filter({"jazz", "rock"}),
       none,
       CategoryFilterResult::kApplied,
       {u"blue", u"red"}},
  };
  for (const Case& c : cases) {
    CategoryValueSet artists(c.artists.begin(), c.artists.end());
    // The leftover entry checks that the call clears its output, including when the filter is
    // inactive or lets nothing through.
    CategoryValueSet out = {u"stale"};
    EXPECT_EQ(Lib().DistinctCategoryValues(c.dimension, c.filter,
                                           c.artists == none ? nullptr : &artists, out),
              c.result)
        << c.name;
    EXPECT_EQ(out, CategoryValueSet(c.values.begin(), c.values.end())) << c.name;
  }
  // No case may leave an SQL error behind, including those with quotes or a zero byte in their
  // values.
  EXPECT_EQ(Lib().LastError(), "");
}

TEST_F(BrowseTest, FailedStatementsReportSqlitesMessage) {
  StoreTracks();
  const CategoryValueSet artists = {u"kit lane"};
  // Each entry returns true when its query reports failure in its own way: an empty list, 0, a
  // negative index or kFailed. Most of these also occur for valid empty results, so the values
  // asked for exist in the stored tracks, and the error text is checked as well.
  const std::vector<std::pair<const char*, std::function<bool()>>> queries = {
      {"summaries", [&] { return Lib().ArtistSummaries(kDimGenre, u"?").empty(); }},
      {"count", [&] { return Lib().CountInCategory(kDimGenre, u"rock") == 0; }},
      {"page", [&] { return Lib().PathsForRange(kDimGenre, u"rock", 0, 10, true).empty(); }},
      {"all",
       [&] {
         return Lib()
             .PathsForRange(kDimArtist, u"kit lane", 0, MediaLibrary::kAllRows, false)
             .empty();
       }},
      {"sorted",
       [&] {
         Paths out;
         return Lib().SortedPathsInCategory(kDimGenre, u"rock", kSortByTitle, false, out, {}) == 0;
       }},
      {"index", [&] { return Lib().IndexOfPathInCategory(kDimGenre, u"rock", u"/m/c/noext") < 0; }},
      {"filter",
       [&] {
         CategoryValueSet out;
         return Lib().DistinctCategoryValues(kDimGenre, Filter({"rock"}), nullptr, out) ==
                CategoryFilterResult::kFailed;
       }},
      {"filter by artist",
       [&] {
         CategoryValueSet out;
         return Lib().DistinctCategoryValues(kDimArtist, {}, &artists, out) ==
                CategoryFilterResult::kFailed;
       }},
  };
  for (const auto& [name, fails] : queries) {
    // Each query gets a freshly opened library, so an error left by the previous one cannot
    // satisfy the check. The view is dropped only after opening, so that opening succeeds and the
    // query is what fails.
    Restart();
    ASSERT_TRUE(OpenLibrary());
    PeerExec("DROP VIEW track_paths");
    EXPECT_TRUE(fails()) << name;
    // SQLite uses the words "no such table" for a missing view too.
    EXPECT_NE(Lib().LastError().find("no such table: track_paths"), std::string::npos)
        << name << ": " << Lib().LastError();
  }
}

}  // namespace

}  // namespace media_library_browse_test
