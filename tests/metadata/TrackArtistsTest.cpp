/*
 * Checks how artist names are found in credits, tags, file names and folders, against a small
 * catalogue that each test builds first. AnalyzeCredit and Lookup are called on the catalogue
 * object, while the splitting, cleaning and resolving functions take no catalogue argument, yet
 * their results depend on the one in force. That is why the catalogue object stays alive for the
 * whole test body. Expected names are the catalogue's main spellings where an alias was given.
 */
#include "metadata/TrackArtists.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "support/CatalogFixture.h"

namespace track_artists_test {

namespace {

using Names = std::vector<std::u16string>;

// Some entries contain separators themselves, such as "Rune & Lara" and "Kit, Mo & Lu", to show
// that a known name is matched before it is split.
const char kCatalog[] = R"({"artists":[
  {"name":"Ada Rune","aliases":["阿达"],"albums":["Blue Hour"]},
  {"name":"Rune & Lara","kind":"group"},
  {"name":"Known Artist"},
  {"name":"周杰伦","aliases":["周杰倫","Jay Chou"],"albums":["叶惠美","周杰伦的床边故事"]},
  {"name":"费玉清"},
  {"name":"王菲"},
  {"name":"Kit, Mo & Lu"}
]})";

std::string Show(const Names& names) {
  std::string out;
  for (const auto& n : names) out += "[" + WideToUtf8(n) + "]";
  return out;
}

TEST(TrackArtists, AnalyzesCredits) {
  ztest::TestCatalog cat(kCatalog);
  struct Case {
    std::u16string text;
    Names artists;
    std::u16string remainder;
  };
  // The remainder is what is left once names, track numbers, years and leading bracketed labels
  // are gone; it is empty when the name was only found inside a longer word.
  const Case kCases[] = {
      {u"03 - Known Artist - Song", {u"Known Artist"}, u"Song"},
      {u"Rune & Lara", {u"Rune & Lara"}, u""},
      {u"【Live】Ada Rune - Blue Hour", {u"Ada Rune"}, u"Blue Hour"},
      {u"2004 - 周杰伦 - 叶惠美 [FLAC]", {u"周杰伦"}, u"叶惠美 [FLAC]"},
      {u"周杰伦&费玉清 - 千里之外", {u"周杰伦", u"费玉清"}, u"千里之外"},
      {u"王菲红豆", {u"王菲"}, u""},  // a CJK name inside a word is found, not cut off
      {u"site.com - Ada Rune", {u"Ada Rune"}, u"site.com"},
      {u"Nobody - Song", {}, u""},
  };
  for (const auto& c : kCases) {
    const CreditAnalysis a = cat->AnalyzeCredit(c.text);
    EXPECT_EQ(a.artists, c.artists) << WideToUtf8(c.text) << " " << Show(a.artists);
    EXPECT_EQ(a.remainder, c.remainder) << WideToUtf8(c.text);
  }
  const ArtistLookup lookup = cat->Lookup(u"Ada Rune - Blue Hour");
  EXPECT_EQ(lookup.name, u"Ada Rune");
  EXPECT_EQ(lookup.rest, u"Blue Hour");
}

TEST(TrackArtists, SplitsArtistTags) {
  ztest::TestCatalog cat(kCatalog);
  struct Case {
    std::u16string tag;
    Names artists;
  };
  // "Jay Chou" comes back as 周杰伦 because it is an alias. Placeholders and blank tags give an empty
  // list, not a list with an empty name.
  const Case kCases[] = {
      {u"Rune & Lara", {u"Rune & Lara"}},  // known whole before any split
      {u"Kit, Mo & Lu", {u"Kit, Mo & Lu"}},
      {u"周杰伦&费玉清", {u"周杰伦", u"费玉清"}},
      {u"Jay Chou feat. 费玉清", {u"周杰伦", u"费玉清"}},
      {u"Alpha & Beta", {u"Alpha", u"Beta"}},  // two unknown names both stay
      {u"Alpha & Ada Rune", {u"Ada Rune"}},    // of two, the known one
      {u"Alpha feat. Beta", {u"Alpha", u"Beta"}},
      {u"Someone", {u"Someone"}},
      {u"unknown", {}},
      {u"  ", {}},
  };
  for (const auto& c : kCases) {
    const Names got = SplitArtistField(c.tag);
    EXPECT_EQ(got, c.artists) << WideToUtf8(c.tag) << " " << Show(got);
  }
}

TEST(TrackArtists, ResolvesTrackArtistsFromTagsStemAndFolder) {
  ztest::TestCatalog cat(kCatalog);
  struct Case {
    std::u16string artist, albumArtist, title, album, location;
    Names artists;
  };
  // The rows show which source decides: a usable artist tag first, and for a missing or
  // placeholder tag the title, file name, folder, album or album-artist. The parts of a stream or
  // disc address are not taken as folders.
  const Case kCases[] = {
      {u"周杰伦&费玉清", u"", u"x", u"", u"/m/x.mp3", {u"周杰伦", u"费玉清"}},
      {u"Unknown Artist",
       u"",
       u"Known Artist - Song",
       u"Nope",
       u"/m/Known Artist - Song.mp3",
       {u"Known Artist"}},
      {u"UNKNOWN ARTIST", u"", u"01 - Song", u"Nope", u"/m/Ada Rune/01 - Song.mp3", {u"Ada Rune"}},
      {u"", u"", u"01 - Song", u"Blue Hour", u"/m/x/01 - Song.mp3", {u"Ada Rune"}},  // album
      {u"", u"Various Artists", u"01", u"", u"/m/x/01.mp3", {u"Various Artists"}},
      // A whole file name is no artist: the album-artist tag is asked; without one the raw tag
      // stands alone.
      {u"Bob - Song Name", u"Lara", u"01", u"", u"/m/x/01.mp3", {u"Lara"}},
      {u"Bob - Song Name", u"", u"01", u"", u"/m/Ada Rune/01.mp3", {u"Bob - Song Name"}},
      {u"", u"", u"01", u"", u"http://radio.example/Ada Rune/stream", {}},
      {u"", u"", u"Track 01", u"", u"cd-audio://D/1", {}},
      {u"", u"", u"01", u"", u"/music/Ada Rune/01.flac", {u"Ada Rune"}},
  };
  for (const auto& c : kCases) {
    const Names got = ResolveTrackArtists(c.artist, c.albumArtist, c.title, c.album, c.location);
    EXPECT_EQ(got, c.artists) << WideToUtf8(c.artist) << " | " << WideToUtf8(c.location) << " "
                              << Show(got);
  }
  EXPECT_EQ(ResolveTrackArtistsText(u"周杰伦&费玉清", u"", u"", u"", u""), u"周杰伦 + 费玉清");
}

TEST(TrackArtists, WeakNamesAreKeptOnlyWhenExpanded) {
  ztest::TestCatalog cat(kCatalog);
  // A lone 周 is too weak to keep. It grows to 周杰伦 when the third argument or the album text in the
  // first contains the full name, or when the third names one of his albums; otherwise it is
  // dropped.
  EXPECT_EQ(CleanArtistList(u"", {u"周"}, u"周杰伦 - 晴天"), Names{u"周杰伦"});
  EXPECT_EQ(CleanArtistList(u"周杰伦的床边故事", {u"周"}, u"周"), Names{u"周杰伦"});
  EXPECT_EQ(CleanArtistList(u"", {u"周"}, u"周 - 叶惠美 (2003)"), Names{u"周杰伦"});
  EXPECT_EQ(CleanArtistList(u"", {u"周"}, u"周"), Names{});
  // Names differing only in case count as duplicates and the first spelling stays; "n/a" and "CD1"
  // are not names.
  EXPECT_EQ(CleanArtistList(u"", {u"Lara", u"lara", u"n/a", u"CD1"}, u""), Names{u"Lara"});
  EXPECT_EQ(CleanArtistList(u"", {u"Bob - Song Name"}, u""), Names{});
  // Lara has no entry of her own, only the group "Rune & Lara", yet she passes as known.
  EXPECT_EQ(KeepKnownArtists({u"CD1", u"Lara"}), Names{u"Lara"});
  EXPECT_EQ(PreferKnownArtists({u"CD1", u"Lara"}), (Names{u"CD1", u"Lara"}));
  EXPECT_EQ(ArtistsFromFolderName(u".."), Names{});
  EXPECT_EQ(GuessArtistsFromStem(u"ab"), Names{});
}

TEST(TrackArtists, AnEmptyCatalogueStillSplitsCredits) {
  ztest::TestCatalog cat("");
  EXPECT_TRUE(cat->AnalyzeCredit(u"Ada Rune - Song").artists.empty());
  // With nothing to look up, the separators alone decide, so both sides of the ampersand are
  // returned.
  EXPECT_EQ(cat->ResolveCredit(u"Ada Rune & Lara").artists, (Names{u"Ada Rune", u"Lara"}));
  EXPECT_EQ(ResolveTrackArtists(u"Ada Rune", u"", u"", u"", u""), Names{u"Ada Rune"});
  EXPECT_EQ(ResolveTrackArtists(u"", u"", u"Ada Rune - Song", u"", u"/m/x/y.mp3"),
            Names{u"Ada Rune"});
}

}  // namespace

}  // namespace track_artists_test
