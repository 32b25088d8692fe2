/*
 * Checks the handling of stream addresses typed or pasted by a user: repairing the URL, turning it
 * into UTF-8, choosing a name to show and finding URL and title in free text. The cases are tables
 * of input and expected result. They also fix what a failed call leaves in its output arguments,
 * which differs between NormalizeNetworkUrl and ParseNetworkEntry.
 */
#include <gtest/gtest.h>

#include "lib/text/Utf.h"
#include "media/NetworkLocations.h"

namespace network_locations_test {

namespace {

using MediaSource::NetworkStreamDisplayName;
using MediaSource::NormalizeNetworkUrl;
using MediaSource::ParseNetworkEntry;

std::string U8(const std::u16string& s) { return WideToUtf8(s); }

// Repairs cover outer spaces, a matching pair of quotes, backslashes and missing slashes after the
// scheme, so http:/radio.example gains one slash. The scheme keeps its case, and inner spaces
// stay. Unpaired quotes, an empty host and other schemes are refused.
TEST(NetworkLocations, NormalizeAcceptsRepairsAndRejects) {
  struct Case {
    std::u16string input;
    bool ok;
    std::u16string expected;
  };
  const Case kCases[] = {
      {u"  \"http://radio.example/live\"  ", true, u"http://radio.example/live"},
      {u"'https://a.example/x'", true, u"https://a.example/x"},
      {u"\"http://a.example/x'", false, u""},
      {u"http:radio.example", true, u"http://radio.example"},
      {u"http:/radio.example", true, u"http://radio.example"},
      {u"http://radio.example", true, u"http://radio.example"},
      {u"HTTP:radio.example", true, u"HTTP://radio.example"},
      {u"http:\\\\host\\path\\a.mp3", true, u"http://host/path/a.mp3"},
      {u"https://", false, u""},
      {u"http:", false, u""},
      {u"mms:host/stream", true, u"mms://host/stream"},
      {u"MMSH://host", true, u"MMSH://host"},
      {u"ftp://host/a.mp3", false, u""},
      {u"rtsp://host/a", false, u""},
      {u"file:///music/a.mp3", false, u""},
      {u"http:// spaced host ", true, u"http:// spaced host"},
      {u"/music/a.mp3", false, u""},
  };
  for (const Case& c : kCases) {
    // A marker value shows that a refused input leaves the output alone.
    std::u16string out = u"untouched";
    EXPECT_EQ(NormalizeNetworkUrl(c.input, out), c.ok) << U8(c.input);
    EXPECT_EQ(out, c.ok ? c.expected : u"untouched") << U8(c.input);
  }
}

TEST(NetworkLocations, StreamTestAndUtf8Form) {
  EXPECT_FALSE(MediaSource::IsNetworkStream(u""));
  EXPECT_TRUE(MediaSource::IsNetworkStream(u"http:\\\\host\\x"));
  EXPECT_FALSE(MediaSource::IsNetworkStream(u"C:\\music\\a.mp3"));
  EXPECT_EQ(MediaSource::NetworkUrlUtf8(u" http://h/é "), "http://h/\xC3\xA9");
  // The length of 12 is passed so that the text keeps its embedded null; the result ends just
  // before it.
  EXPECT_EQ(MediaSource::NetworkUrlUtf8(std::u16string(u"http://h/a\0b", 12)), "http://h/a");
  EXPECT_EQ(MediaSource::NetworkUrlUtf8(u"/local/file.mp3"), "");
}

TEST(NetworkLocations, DisplayNames) {
  struct Case {
    std::u16string location;
    std::u16string expected;
  };
  // Generic parts such as live, index, playlist and stream are passed over for the part before
  // them, down to the host with its port. Thus /stations/jazz24.pls gives stations, but
  // /listen/jazz24.pls falls back to the file name jazz24. Known station codes map to a proper
  // name, and escapes such as %20 stay as they are.
  const Case kCases[] = {
      {u"http://host/kissfm/playlist.m3u8", u"kissfm"},
      {u"http://ngcdn.example/live/zgzs64/index.m3u8", u"中国之声"},
      {u"http://host/HITFM/live", u"HIT FM"},
      {u"http://host:8000/stream", u"host:8000"},
      {u"http://host/stations/jazz24.pls", u"stations"},
      {u"http://host/listen/jazz24.pls", u"jazz24"},
      {u"http://host/jazz.pls?x=1#frag", u"jazz"},
      {u"http://host/channel/?sid=3", u"channel"},
      {u"http://host/channel///", u"channel"},
      {u"http://host/a%20b/live", u"a%20b"},
      {u"http://host", u"host"},
      {u"/music/album/track.flac", u"track.flac"},
      {u"C:\\music\\track.flac", u"track.flac"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(U8(NetworkStreamDisplayName(c.location)), U8(c.expected)) << U8(c.location);
}

TEST(NetworkLocations, ParseEntryFindsUrlAndTitle) {
  struct Case {
    std::u16string text;
    bool ok;
    std::u16string url;
    std::u16string title;
  };
  // The title is the text before the URL on its line, or else an earlier line; the search passes
  // over blank lines and playlist.m3u to reach Good title. Closing punctuation is cut from the
  // URL, while the title keeps its open bracket. A candidate of 81 characters is too long and
  // leaves the title empty.
  const Case kCases[] = {
      {u"Jazz Radio http://host/jazz", true, u"http://host/jazz", u"Jazz Radio"},
      {u"#EXTINF:-1,Classic FM\r\nhttp://host/classic.mp3", true, u"http://host/classic.mp3",
       u"#EXTINF:-1,Classic FM"},
      {u"Listen here (http://host/x).", true, u"http://host/x", u"Listen here ("},
      {u"See http://host/x.", true, u"http://host/x", u"See"},
      {u"\"\"\nhttp://host/x", true, u"http://host/x", u""},
      {u"Good title\n\nplaylist.m3u\nhttp://host/x", true, u"http://host/x", u"Good title"},
      {u"http:host/x", true, u"http://host/x", u""},
      {u"no url here", false, u"", u""},
      {u"Name https://", false, u"", u""},
      {std::u16string(81, u'a') + u"\nhttp://host/x", true, u"http://host/x", u""},
  };
  for (const Case& c : kCases) {
    // The old title must be cleared even when no URL is found, so it is checked in each case,
    // while the URL is checked only on success.
    std::u16string url, title = u"stale";
    EXPECT_EQ(ParseNetworkEntry(c.text, url, &title), c.ok) << U8(c.text);
    if (c.ok) {
      EXPECT_EQ(url, c.url) << U8(c.text);
    }
    EXPECT_EQ(U8(title), U8(c.title)) << U8(c.text);
  }
  std::u16string url;
  // The title argument may be left out.
  EXPECT_TRUE(ParseNetworkEntry(u"Title http://h/x", url));
  EXPECT_EQ(url, u"http://h/x");
}

TEST(NetworkLocations, TrimUsesWideWhiteSpace) {
  // U+3000 is the ideographic space, which an ASCII-only trim would leave in place. The space
  // between a and b must stay.
  std::u16string s = u"\u3000\t a b \r\n";
  TrimWhitespaceInPlace(s);
  EXPECT_EQ(s, u"a b");
}

}  // namespace

}  // namespace network_locations_test
