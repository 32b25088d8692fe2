/*
 * Checks the Location value, which parses a text once and then answers questions about its kind
 * and parts. The tests compare it with fixed expectations and with the free text functions that
 * answer the same questions straight from the text, so the two must change together. The parse
 * counter then shows that copies reuse the work.
 */
#include "media/Location.h"

#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "media/CdLocations.h"
#include "media/LocalPaths.h"
#include "media/LocationText.h"
#include "media/NetworkLocations.h"
#include "media/ZipAudio.h"

namespace {

using MediaSource::Location;
using MediaSource::LocationKind;

// Every kind, with the parts the value keeps, and texts at the edges of the text functions.
TEST(Location, ParsesEachKindIntoItsParts) {
  struct Case {
    std::u16string text;
    LocationKind kind;
    std::u16string url;
    std::u16string archive;
    std::u16string entry;
    // The drive of a CD address only: C:\Music\b.flac gives 0 here.
    char16_t drive;
    std::string discKey;
    uint32_t track;
    // Local files keep the case of the text, as in .MP3, while stream and zip entry extensions
    // come back in lower case.
    std::u16string extension;
  };
  // The entry is given with backslashes and a leading separator; it reads back as CD1/Tr 01.FLAC,
  // with forward slashes and no separator in front.
  const std::u16string zip = ZipAudio::MakeZipAudioUrl(u"/m/Best Of.zip", u"\\CD1\\Tr 01.FLAC");
  // An address can have a kind and yet no parts: a zip address without a separator stays a
  // ZipEntry with empty names, and track 00 stays a CdTrack with drive and track 0. A leading dot,
  // as in .hidden, starts no extension, nor does a dot in a folder name. An unsupported scheme is
  // Unknown but still has its extension.
  const Case kCases[] = {
      {u"/music/A Song.MP3", LocationKind::LocalFile, u"", u"", u"", 0, "", 0, u".MP3"},
      {u"/music/.hidden", LocationKind::LocalFile, u"", u"", u"", 0, "", 0, u""},
      {u"/music/dir.d/name", LocationKind::LocalFile, u"", u"", u"", 0, "", 0, u""},
      {u"C:\\Music\\b.flac", LocationKind::LocalFile, u"", u"", u"", 0, "", 0, u".flac"},
      {u" \"http:radio.example\\live\\s.AAC?x=1\" ", LocationKind::NetworkStream,
       u"http://radio.example/live/s.AAC?x=1", u"", u"", 0, "", 0, u".aac"},
      {u"mms://host/stream", LocationKind::NetworkStream, u"mms://host/stream", u"", u"", 0, "", 0,
       u""},
      {zip, LocationKind::ZipEntry, u"", u"/m/Best Of.zip", u"CD1/Tr 01.FLAC", 0, "", 0, u".flac"},
      {u"zip-audio://m/a.zip|dir/b.ogg", LocationKind::ZipEntry, u"", u"m/a.zip", u"dir/b.ogg", 0,
       "", 0, u".ogg"},
      {u"zip-audio://nosplit", LocationKind::ZipEntry, u"", u"", u"", 0, "", 0, u""},
      {u"cd-audio://e/Track 07", LocationKind::CdTrack, u"", u"", u"", u'E', "", 7, u""},
      {u"cd-disc://0123abcd/Track 12", LocationKind::CdTrack, u"", u"", u"", 0, "0123abcd", 12,
       u""},
      {u"cd-audio://E/Track 00", LocationKind::CdTrack, u"", u"", u"", 0, "", 0, u""},
      {u"ftp://host/a.mp3", LocationKind::Unknown, u"", u"", u"", 0, "", 0, u".mp3"},
      {u"", LocationKind::Unknown, u"", u"", u"", 0, "", 0, u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(WideToUtf8(c.text));
    const Location l(c.text);
    // The text is kept as given, quotes and spaces included; only NetworkUrl holds the repaired
    // form.
    EXPECT_EQ(l.Text(), c.text);
    EXPECT_EQ(l.Kind(), c.kind);
    EXPECT_EQ(l.NetworkUrl(), c.url);
    EXPECT_EQ(l.ZipArchive(), c.archive);
    EXPECT_EQ(l.ZipEntryName(), c.entry);
    EXPECT_EQ(l.CdDrive(), c.drive);
    EXPECT_EQ(l.CdDiscKey(), c.discKey);
    EXPECT_EQ(l.CdTrackNumber(), c.track);
    EXPECT_EQ(l.PathExtension(), c.extension);
    EXPECT_EQ(l.LowerExtension(), MediaSource::ToLowerText(c.extension));
  }
}

// The value answers as the text functions do, for texts of every kind and at their edges.
TEST(Location, AnswersAsTheTextFunctions) {
  // Besides plain examples this holds near misses: schemes without a host, upper-case schemes,
  // backslashes after the scheme and a:b, which looks like a drive but is followed by no
  // separator.
  const std::u16string texts[] = {
      u"/music/a.mp3",
      u"relative/b.Ogg",
      u"C:\\x\\y.wav",
      u"\\\\server\\share\\z.flac",
      u"http://a.example/x.mp4",
      u"HTTP:a.example",
      u"'https://a.example/v.mkv#t'",
      u"http:",
      u"https://",
      u"mmsh://h/s",
      ZipAudio::MakeZipAudioUrl(u"/m/a.zip", u"v.MP4"),
      u"ZIP-AUDIO:\\\\/m/a.zip|c.mp3",
      u"zip-audio:///",
      u"cd-audio://D/Track 01",
      u"cd-disc://k/Track 99",
      u"CD-AUDIO://D/Track 01",
      u"file:///music/a.mp3",
      u"a:b",
      u"",
  };
  for (const std::u16string& text : texts) {
    SCOPED_TRACE(WideToUtf8(text));
    const Location l(text);
    EXPECT_EQ(l.IsNetworkStream(), MediaSource::IsNetworkStream(text));
    EXPECT_EQ(l.IsZipAudioUrl(), ZipAudio::IsZipAudioUrl(text));
    EXPECT_EQ(l.IsCdAudioUrl(), CdRom::IsCdAudioUrl(text));
    EXPECT_EQ(l.IsCdDiscUrl(), CdRom::IsCdDiscUrl(text));
    // The three guarded checks below compare functions that apply to one kind only. Kind and
    // remoteness are compared for each text.
    if (l.IsNetworkStream()) {
      EXPECT_EQ(WideToUtf8(l.NetworkUrl()), MediaSource::NetworkUrlUtf8(text));
    }
    if (l.IsZipAudioUrl()) {
      EXPECT_EQ(l.LowerExtension(), ZipAudio::EntryExtension(text));
    }
    if (l.IsLocalFile()) {
      EXPECT_EQ(l.PathExtension(), MediaSource::PathExtension(text));
    }
    EXPECT_EQ(l.IsRemote(), MediaSource::IsRemotePath(text));
  }
}

// A Linux path's name follows its last '/': a backslash is a letter of the name. A Windows form
// (a drive or "\\" first) is still read with either separator.
TEST(Location, FileNamePartFollowsTheLastSlashOfALinuxPath) {
  // What decides is the start of the whole path, not of the name. AC\DC.flac has neither a drive
  // nor a double backslash in front, so it is one name, and in /m/x.y\z the extension is .y\z
  // because the backslash belongs to it.
  struct Case {
    std::u16string path, name, extension;
  };
  const Case kCases[] = {
      {u"/m/AC\\DC.flac", u"AC\\DC.flac", u".flac"},
      {u"/m/a\\..\\b.flac", u"a\\..\\b.flac", u".flac"},
      {u"/m/\\\\server\\share.flac", u"\\\\server\\share.flac", u".flac"},
      {u"/m/x.y\\z", u"x.y\\z", u".y\\z"},
      {u"AC\\DC.flac", u"AC\\DC.flac", u".flac"},
      {u"C:\\Music\\b.flac", u"b.flac", u".flac"},
      {u"\\\\server\\share\\c.flac", u"c.flac", u".flac"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MediaSource::FileNamePart(c.path), c.name) << WideToUtf8(c.path);
    EXPECT_EQ(MediaSource::PathExtension(c.path), c.extension) << WideToUtf8(c.path);
  }
}

TEST(Location, CountsEachParseOnceAndNotItsCopies) {
  // The counter is shared by the whole process, so only the difference counts.
  const uint64_t before = Location::ParseCount();
  const Location l(u"/music/a.mp3");
  const Location copy = l;
  const MediaSource::LocationList parsed = MediaSource::ParseLocations({u"/a.mp3", u"http://h/s"});
  // One parse for l and two for the list; the copy adds none, and moving values into the list must
  // not either.
  EXPECT_EQ(Location::ParseCount() - before, 3u);
  EXPECT_EQ(copy.PathExtension(), u".mp3");
  EXPECT_TRUE(parsed[1].IsNetworkStream());
}

}  // namespace
