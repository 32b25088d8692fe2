/*
 * Checks how a track's path and tags become the categories a library is browsed by, and how a
 * category is named again for display. A dimension takes a raw text, cleans it into a value and,
 * for texts such as genre and album, folds the case to get the key that groups tracks. Tracks
 * whose tags are not read yet get provisional ones from their path first, and artist keys are then
 * taken from the filled tags. Tests that touch artist rules keep a catalogue without names alive
 * throughout, so the answers rest on the track alone.
 */
#include "library/LibraryDimensions.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "library/MediaLibrary.h"
#include "support/CatalogFixture.h"

namespace library_dimensions_test {

namespace {

using Record = MediaLibrary::TrackRecord;

// Leaves tagsReady as a new record has it; a test that needs a track with its tags read sets it
// afterwards.
Record Track(std::u16string path, std::u16string album = u"", std::u16string year = u"",
             int32_t rating = 0, int32_t kbps = 0) {
  Record r;
  r.path = std::move(path);
  AssignSharedText(r.tags.album, std::move(album));
  AssignSharedText(r.tags.year, std::move(year));
  r.tags.rating = rating;
  r.tags.bitRate = kbps;
  return r;
}

// The type comes from the path alone, the bitrate class from both path and tags. A lossless or DSD
// type decides the class whatever the bitrate, as with the .dsf file at 5645.
TEST(LibraryDimensions, FileTypeAndBitrateClasses) {
  struct Case {
    std::u16string path;
    int32_t kbps;
    std::u16string type;
    std::u16string bucket;
  };
  // A class is named after its lower bound: 192 falls in "192", 191 in "128", and 1 in "below". A
  // bitrate of 0 means unknown and gives no class, unless the type is lossless. An unknown
  // extension is "other", while a name without one, or with only a leading dot, has no type.
  const Case kCases[] = {
      {u"/m/A.MP3", 320, u"mp3", u"320"},
      {u"/m/a.mp3", 192, u"mp3", u"192"},
      {u"/m/a.mp3", 191, u"mp3", u"128"},
      {u"/m/a.mp3", 1, u"mp3", u"below"},
      {u"/m/a.mp3", 0, u"mp3", u""},
      {u"/m/a.opus", 256, u"ogg", u"256"},
      {u"/m/a.flac", 0, u"flac", u"lossless"},
      {u"/m/a.dsf", 5645, u"dsd", u"dsd"},
      {u"/m/a.xyz", 128, u"other", u"128"},
      {u"/m/noext", 128, u"", u"128"},
      {u"/m/.hidden", 0, u"", u""},
      {u"cd-audio://E/Track 01", 0, u"cdda", u"lossless"},
      {u"cd-disc://abc123/3", 0, u"cdda", u"lossless"},
      {u"zip-audio:///m/a.zip*Song.Wv", 0, u"wv", u"lossless"},
  };
  for (const Case& c : kCases) {
    TrackTags tags;
    tags.bitRate = c.kbps;
    EXPECT_EQ(FileTypeOfPath(c.path), c.type) << WideToUtf8(c.path);
    EXPECT_EQ(BitrateBucketOf(c.path, tags), c.bucket) << WideToUtf8(c.path) << " " << c.kbps;
  }
}

// A year needs four digits where the first digits stand: 19870 is cut to 1987, but 05/2004 gives
// nothing, since 05 comes first. 0999 has four digits and is still refused. The decade follows
// from the year, 1987 giving 1980s, so a text without a year has no decade either.
TEST(LibraryDimensions, YearAndDecadeOfYearTexts) {
  struct Case {
    std::u16string text;
    std::u16string year;
    std::u16string decade;
  };
  const Case kCases[] = {
      {u" 1987 ", u"1987", u"1980s"},
      {u"2004-05-01", u"2004", u"2000s"},
      {u"19870", u"1987", u"1980s"},
      {u"(c) 2011", u"2011", u"2010s"},
      {u"987", u"", u""},
      {u"05/2004", u"", u""},
      {u"0999", u"", u""},
      {u"", u"", u""},
  };
  for (const Case& c : kCases) {
    const Record r = Track(u"/m/a.mp3", u"", c.text);
    EXPECT_EQ(MediaLibrary::DimensionKey(kDimYear, r), c.year) << WideToUtf8(c.text);
    EXPECT_EQ(MediaLibrary::DimensionKey(kDimDecade, r), c.decade) << WideToUtf8(c.text);
  }
}

TEST(LibraryDimensions, StoredValuesOfAlbumRatingFolderAndGenre) {
  // Must outlive the calls below, so it is held for the whole test although nothing reads it by
  // name.
  ztest::TestCatalog catalog("");
  // The file's album tag, also when it is named like its folder.
  EXPECT_EQ(MediaLibrary::DimensionKey(kDimAlbum, Track(u"/m/Blue Hour/a.mp3", u" blue hour ")),
            u"blue hour");
  EXPECT_EQ(MediaLibrary::DimensionKey(kDimAlbum, Track(u"/m/Other/a.mp3", u" Blue Hour ")),
            u"blue hour");
  // Ratings outside the scale share the empty key with unrated tracks, so they make no category of
  // their own.
  for (int32_t rating : {0, 6, -1})
    EXPECT_EQ(MediaLibrary::DimensionKey(kDimRating, Track(u"/m/a.mp3", u"", u"", rating)), u"");
  EXPECT_EQ(MediaLibrary::DimensionKey(kDimRating, Track(u"/m/a.mp3", u"", u"", 4)), u"4");
  // Unlike the album and genre keys, the folder key keeps its letter case, because Linux folders
  // that differ by case are different folders.
  EXPECT_EQ(MediaLibrary::DimensionKey(kDimFolder, Track(u"/M/Rock/a.mp3")), u"/M/Rock");
  Record genre = Track(u"/m/a.mp3");
  AssignSharedText(genre.tags.genre, u"  Rock\t");
  // The value is trimmed, tab included, but keeps its capitals for display; the key below is the
  // same text folded.
  EXPECT_EQ(MediaLibrary::DimensionValue(kDimGenre, genre.path, genre.tags), u"Rock");
  EXPECT_EQ(MediaLibrary::DimensionKey(kDimGenre, genre), u"rock");
  // A number that is no dimension gives an empty key.
  EXPECT_EQ(MediaLibrary::DimensionKey(99, genre), u"");
}

// The credit splits at the slash into two spellings of one name, and the album artist is a third.
// All fold to "ada rune", which must be listed once, or the track would count several times under
// one artist.
TEST(LibraryDimensions, ArtistKeysAreCaseFoldedAndUnique) {
  ztest::TestCatalog catalog("");
  TrackTags tags;
  AssignSharedText(tags.artist, u"Ada Rune / ADA RUNE");
  AssignSharedText(tags.albumArtist, u"ada rune");
  const auto keys = MediaLibrary::TrackArtistKeys(u"/m/x/a.mp3", tags);
  EXPECT_EQ(keys, std::vector<std::u16string>{u"ada rune"});
  EXPECT_EQ(MediaLibrary::DimensionKey(kDimArtist, Record{u"/m/x/a.mp3", 0, tags}), u"ada rune");
}

TEST(LibraryDimensions, ArtistThatOnlyRepeatsTheTitleIsNotCredited) {
  ztest::TestCatalog catalog("");
  // The artist tag repeats the title, which the file name also carries after its number.
  TrackTags tags;
  // With the artist tag set aside as a copy of the title, the album artist is the only credit
  // left.
  AssignSharedText(tags.title, u"Morning");
  AssignSharedText(tags.artist, u"Morning");
  AssignSharedText(tags.albumArtist, u"Kit Lane");
  EXPECT_EQ(MediaLibrary::TrackArtistNames(u"/m/x/01 - Morning.mp3", tags),
            std::vector<std::u16string>{u"Kit Lane"});
}

TEST(LibraryDimensions, AShortArtistTagIsTheArtist) {
  ztest::TestCatalog catalog("");
  struct Case {
    std::u16string artist;
    std::vector<std::u16string> names;
  };
  // Length alone does not drop a name: "Ar" stands as the whole tag, while "ab" is only a piece of
  // a longer credit.
  const Case cases[] = {
      {u"Ar", {u"Ar"}},                   // the whole tag: kept, short as it is
      {u"ABBA", {u"ABBA"}},               // never weak
      {u"ab & Kit Lane", {u"Kit Lane"}},  // a short name split out of a credit stays dropped
  };
  for (const Case& c : cases) {
    TrackTags tags;
    AssignSharedText(tags.title, u"Song");
    AssignSharedText(tags.artist, std::u16string(c.artist));
    EXPECT_EQ(MediaLibrary::TrackArtistNames(u"/m/x/05-ar.flac", tags), c.names)
        << WideToUtf8(c.artist);
  }
}

// The title comes from the file name without its extension and without a leading track number, so
// "01 - Morning.mp3" gives "Morning". Once tagsReady is set an empty title is the file's real
// answer, and the fill leaves it empty.
TEST(LibraryDimensions, ProvisionalTagsOfUntaggedTracks) {
  ztest::TestCatalog catalog("");
  Record numbered = Track(u"/m/Kit Lane/01 - Morning.mp3");
  MediaLibrary::FillMissingTags(numbered);
  EXPECT_EQ(SharedTextView(numbered.tags.title), u"Morning");
  Record plain = Track(u"/m/x/Evening.flac");
  MediaLibrary::FillMissingTags(plain);
  EXPECT_EQ(SharedTextView(plain.tags.title), u"Evening");
  Record ready = Track(u"/m/x/Evening.flac");
  ready.tagsReady = true;
  MediaLibrary::FillMissingTags(ready);
  EXPECT_EQ(SharedTextView(ready.tags.title), u"");
}

// The fill that also gives the artist keys fills the same tags, and its keys are those of the
// filled tags, whether the artists come from the file name, the folder or nowhere.
TEST(LibraryDimensions, ProvisionalTagsWithTheirArtistKeys) {
  ztest::TestCatalog catalog("");
  for (const char16_t* path :
       {u"/m/Kit Lane/01 - Morning.mp3", u"/m/x/Kit Lane - Evening.flac",
        u"/m/x/Kit Lane & Ada Rune - Noon.flac", u"/m/Ada Rune/Night.flac", u"/m/x/Evening.flac",
        u"/m/x/05-ar.flac"}) {
    for (const bool ready : {false, true}) {
      Record given = Track(path);
      given.tagsReady = ready;
      // Copied before either fill runs, so both overloads start from the same record.
      Record filled = given;
      MediaLibrary::FillMissingTags(filled);
      // The old entry shows that the list is replaced and not added to, also for a track whose
      // tags are ready and need no fill.
      std::vector<std::u16string> keys{u"stale"};
      MediaLibrary::FillMissingTags(given, keys);
      EXPECT_EQ(SharedTextView(given.tags.title), SharedTextView(filled.tags.title));
      EXPECT_EQ(SharedTextView(given.tags.artist), SharedTextView(filled.tags.artist));
      EXPECT_EQ(SharedTextView(given.tags.albumArtist), SharedTextView(filled.tags.albumArtist));
      // The expected keys are worked out separately from the record filled by the other overload,
      // so the two ways cannot drift apart unnoticed.
      EXPECT_EQ(keys, MediaLibrary::TrackArtistKeys(filled.path, filled.tags))
          << WideToUtf8(path) << " ready " << ready;
    }
  }
}

TEST(LibraryDimensions, CategoryNames) {
  ztest::TestCatalog catalog("");
  TrackTags tags;
  AssignSharedText(tags.artist, u"Kit Lane");
  AssignSharedText(tags.genre, u" Jazz ");
  AssignSharedText(tags.album, u"Night Drive");
  struct Case {
    int32_t dimension;
    std::u16string key;
    std::u16string name;
  };
  // Keys are folded, so the capitals must come back from the track: "jazz" is shown as "Jazz" from
  // the genre tag, and the folder's name from the path. A key the track does not carry, such as
  // "nobody", is shown as it is.
  const Case kCases[] = {
      {kDimRating, u"5", u"5 ★"},
      {kDimFolder, u"/m/jazz", u"Jazz"},
      {kDimGenre, u"jazz", u"Jazz"},
      {kDimAlbum, u"night drive", u"Night Drive"},
      {kDimArtist, u"kit lane", u"Kit Lane"},
      {kDimArtist, u"nobody", u"nobody"},
      {kDimYear, u"1987", u"1987"},
      {kDimGenre, u"", u""},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(MediaLibrary::CategoryDisplayName(c.dimension, c.key, u"/m/Jazz/a.mp3", tags), c.name)
        << c.dimension << " " << WideToUtf8(c.key);
  // Without a track to consult only the key is left: a folder shows its last part in the key's own
  // case, "jazz" and not "Jazz". A rating needs no track and still gets its star.
  EXPECT_EQ(CategoryDisplayFallback(kDimFolder, u"/m/jazz"), u"jazz");
  EXPECT_EQ(CategoryDisplayFallback(kDimRating, u"3"), u"3 ★");
}

}  // namespace

}  // namespace library_dimensions_test
