/*
 * Checks how a track's location string becomes a display name, a title and a folder-name test for
 * albums, and what the playlist file dialog's filter lists. The first three tests run tables of
 * inputs through pure text calls, so the paths need not exist on disk. The last test inspects one
 * shared filter string. Rows are independent, and a failing path row prints its location.
 */
#include "metadata/LocationTitles.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lib/text/Utf.h"
#include "media/AudioFileTypes.h"

namespace {

TEST(LocationTitles, TitlesOfEveryLocationKind) {
  struct Case {
    std::u16string location;
    std::u16string display;
    std::u16string title;
  };
  // Only the last extension goes, so "a.b.flac" gives "a.b", and a name that is nothing but an
  // extension stays whole. Disc tracks are padded to two digits: "Track 3" shows as "Track 03".
  const Case kCases[] = {
      {u"/music/a.b.flac", u"a.b.flac", u"a.b"},
      {u"/music/Track 1: Intro.mp3", u"Track 1: Intro.mp3", u"Track 1: Intro"},
      {u"/music/.mp3", u".mp3", u".mp3"},
      {u"/music/name.", u"name.", u"name"},
      {u"C:\\Music\\Song.MP3", u"Song.MP3", u"Song"},
      {u"/music/AC\\DC.flac", u"AC\\DC.flac", u"AC\\DC"},  // a backslash is a letter here
      {u"zip-audio://%2Fa.zip*dir%2F01.FLAC", u"01.FLAC", u"01"},
      {u"zip-audio://%2Fa.zip*dir%2F.flac", u".flac", u".flac"},
      {u"zip-audio://%2Fa.zip*x%2Fa.b.flac", u"a.b.flac", u"a.b"},
      {u"cd-audio://E/Track 07", u"Track 07", u"Track 07"},
      {u"cd-audio://E/Track 3", u"Track 03", u"Track 03"},
      {u"cd-disc://0123456789abcdef/Track 12", u"Track 12", u"Track 12"},
      {u"cd-disc://broken/Song.wav", u"Song.wav", u"Song.wav"},
      {u"http://radio.example/live/stream.mp3", u"radio.example", u"radio.example"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(WideToUtf8(TrackDisplayTitle(c.location)), WideToUtf8(c.display))
        << WideToUtf8(c.location);
    EXPECT_EQ(WideToUtf8(TrackTitleFromPath(c.location)), WideToUtf8(c.title))
        << WideToUtf8(c.location);
  }
}

TEST(LocationTitles, TrimTakesOnlyTheFiveWhitespaceUnits) {
  struct Case {
    std::u16string in;
    std::u16string out;
  };
  // Space, tab, CR, LF and U+3000 go from the ends only; inner spaces stay, as do no-break space,
  // form feed and vertical tab.
  const Case kCases[] = {
      {u"\u3000Blue\t", u"Blue"},
      {u" \r\n a b \n", u"a b"},
      {u"\u00A0Blue\u00A0", u"\u00A0Blue\u00A0"},
      {u"\fBlue\v", u"\fBlue\v"},
      {u" \t\u3000 ", u""},
      {u"", u""},
  };
  for (const Case& c : kCases) EXPECT_EQ(TrimWhitespace(c.in), c.out) << WideToUtf8(c.in);
}

TEST(LocationTitles, FolderNamedAlbums) {
  struct Case {
    std::u16string path;
    std::u16string album;
    bool folderNamed;
  };
  // Case and outer whitespace are ignored, so "  blue " matches the folder Blue. A backslash
  // separates folders only in the drive-letter path: in "/music/Blue\01.flac" the folder is
  // "music". Names such as FLAC and Downloads don't count even when equal.
  const Case kCases[] = {
      {u"/music/Blue/01.flac", u"  blue ", true},
      {u"D:\\Music\\Blue\\01.flac", u"BLUE", true},
      {u"/music/AC\\DC/01.flac", u"AC\\DC", true},
      {u"/music/Blue\\01.flac", u"Blue", false},
      {u"/music/\u3000Blue\u3000/01.flac", u"Blue", true},
      {u"/music/Blue/01.flac", u"Blue Train", false},
      {u"/music/FLAC/01.flac", u"FLAC", false},
      {u"/x/Downloads/01.mp3", u"downloads", false},
      {u"/music/Blue/01.flac", u"", false},
      {u"/music/Blue/01.flac", u" \t", false},
      {u"01.flac", u"01", false},
      {u"", u"Blue", false},
      {u"http://host/Blue/live", u"Blue", false},
      {u"cd-audio://E/Track 01", u"E", false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(IsFolderNameAlbum(c.path, c.album), c.folderNamed)
        << WideToUtf8(c.path) << " / " << WideToUtf8(c.album);
}

TEST(LocationTitles, DialogFilterListsEveryExtensionThenPlaylists) {
  const std::u16string& filter = M3uFileDialogFilter();
  EXPECT_EQ(filter.rfind(u"*.mp3;*.mp2;*.mp1;*.m4a;", 0), 0u);
  const std::u16string tail = u";*.m2ts;*.mts;*.m3u;*.m3u8";
  // Stops the test on a short filter, where the unsigned subtraction below would wrap and substr
  // would throw.
  ASSERT_GE(filter.size(), tail.size());
  EXPECT_EQ(filter.substr(filter.size() - tail.size()), tail);
  // Each pattern holds one star, so a new extension changes this count; the two playlist patterns
  // are included.
  EXPECT_EQ(std::count(filter.begin(), filter.end(), u'*'), 38);
  // Equal addresses show that repeated calls return the same string object.
  EXPECT_EQ(&filter, &M3uFileDialogFilter());
}

}  // namespace
