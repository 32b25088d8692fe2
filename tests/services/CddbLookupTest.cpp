/*
 * Checks the CDDB client from the bottom up: the disc id and query command made from the track
 * offsets, the reading of query replies and xmcd entries, and then a whole lookup against a
 * loopback server. A lookup takes two requests: the reply to the query gives a category and id,
 * and these go into the read command that fetches the entry.
 */
#include "services/CddbLookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/LoopbackHttpServer.h"

namespace {

CdRom::DiscInfo TwoEntryDisc() {
  CdRom::DiscInfo disc;
  disc.firstTrack = 1;
  disc.lastTrack = 2;
  disc.leadOut = 30000;
  disc.entries = {{1, 0, false}, {2, 15000, false}};
  return disc;
}

TEST(Cddb, DiscIdAndQueryCommand) {
  const CdRom::DiscInfo disc = TwoEntryDisc();
  // Offsets get 150 sectors added and are divided by 75: 150 and 15150 are 2 and 202 seconds,
  // whose digits add up to 6. The lead-out lies at 402 seconds, and 402 - 2 = 400 is 0190 in hex.
  // With two tracks that makes 06 0190 02.
  EXPECT_EQ(CddbDiscId(disc), "06019002");
  // The command ends with the full 402 seconds, not the 400 that went into the id.
  EXPECT_EQ(CddbQueryCommand(disc), "cddb+query+06019002+2+150+15150+402");
  EXPECT_EQ(CddbDiscId(CdRom::DiscInfo{}), "");
}

TEST(Cddb, QueryReplies) {
  struct Case {
    const char* name;
    std::string reply;
    bool ok;
    const char* category;
    const char* discId;
    bool unsafe;
  };
  // A 200 reply has its match on the first line; 210 and 211 list theirs below, and the first of
  // them is taken. unsafe marks a match whose category or id can't go into a URL as it is, and
  // stays false when there is simply no match.
  const Case kCases[] = {
      {"exact match", "200 misc 12345678 Title\r\n", true, "misc", "12345678", false},
      {"inexact matches take the second line",
       "211 Found inexact matches, list follows\r\nrock 940aac0d Artist / Album\r\n"
       "jazz 940aac0e Other\r\n.\r\n",
       true, "rock", "940aac0d", false},
      {"several exact matches", "210 Found exact matches\n  blues 0a0b0c0d X / Y\n.\n", true,
       "blues", "0a0b0c0d", false},
      {"210 without a second line", "210 Found exact matches", false, "", "", false},
      {"no match", "202 No match found\r\n", false, "", "", false},
      {"category injecting a query key", "200 rock&x=1 940aac0d T\r\n", false, "", "", true},
      {"id injecting a path", "200 rock ../../x T\r\n", false, "", "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand, so a refused reply has to clear both strings, not just return false.
    std::string category = "stale";
    std::string discId = "stale";
    bool unsafe = false;
    EXPECT_EQ(ParseCddbQueryReply(c.reply, category, discId, &unsafe), c.ok);
    EXPECT_EQ(category, c.category);
    EXPECT_EQ(discId, c.discId);
    EXPECT_EQ(unsafe, c.unsafe);
  }
}

TEST(Cddb, XmcdReading) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string album;
    std::u16string artist;
    std::u16string date;
    std::vector<std::u16string> titles;  // in track order
  };
  // A repeated key continues the earlier value with its blanks kept, so "A Very Long " and "Album
  // Title" join without an added space. A title without " / " is all album and leaves the artist
  // empty.
  const Case kCases[] = {
      {"artist and album",
       "DTITLE=Various / Hits\nDYEAR=1999\nTTITLE0=Intro\n",
       u"Hits",
       u"Various",
       u"1999",
       {u"Intro"}},
      {"album only", "# xmcd\r\nDTITLE=Hits\r\n", u"Hits", u"", u"", {}},
      {"tracks sorted",
       "DTITLE=A / B\nTTITLE1=Second\nTTITLE0=First\n",
       u"B",
       u"A",
       u"",
       {u"First", u"Second"}},
      {"continued values are joined",
       "DTITLE=Long Artist / A Very Long \nDTITLE=Album Title\nTTITLE0=Part one, \n"
       "TTITLE0=part two\nTTITLE1=Next\n",
       u"A Very Long Album Title",
       u"Long Artist",
       u"",
       {u"Part one, part two", u"Next"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CdMetadataResult r;
    EXPECT_TRUE(ParseXmcd(c.text, r));
    EXPECT_EQ(r.albumTitle, c.album);
    EXPECT_EQ(r.albumArtist, c.artist);
    EXPECT_EQ(r.date, c.date);
    ASSERT_EQ(r.tracks.size(), c.titles.size());
    for (size_t i = 0; i < r.tracks.size(); ++i) {
      // TTITLE keys count from 0, track numbers from 1.
      EXPECT_EQ(r.tracks[i].number, static_cast<int>(i) + 1);
      EXPECT_EQ(r.tracks[i].title, c.titles[i]);
      EXPECT_EQ(r.tracks[i].artist, c.artist);
    }
  }
  CdMetadataResult r;
  EXPECT_FALSE(ParseXmcd("# nothing\nEXTD=\n", r));
}

TEST(Cddb, LookupQueriesThenReadsTheFirstMatch) {
  setenv("no_proxy", "127.0.0.1", 1);
  ztest::LoopbackHttpServer server;
  ASSERT_TRUE(server.Start());
  std::vector<ztest::HttpRequestInfo> seen;
  server.Route("/~cddb/cddb.cgi", [&](const ztest::HttpRequestInfo& info) {
    ztest::HttpResponse r;
    r.contentType = "text/plain; charset=UTF-8";
    r.body =
        info.query.rfind("cmd=cddb+query", 0) == 0
            ? "211 close matches\r\nrock 06019002 Band / Album\r\n.\r\n"
            : "# xmcd\r\nDTITLE=Band / Album\r\nDYEAR=2001\r\nTTITLE0=One\r\nTTITLE1=Two\r\n.\r\n";
    return r;
  });
  CdMetadataResult r;
  ASSERT_TRUE(CddbLookup(server.Url(""), "https://z.example/p", TwoEntryDisc(), r));
  EXPECT_EQ(r.albumTitle, u"Album");
  // The line with the single dot ends the entry and adds no track.
  EXPECT_EQ(r.tracks.size(), 2u);
  const auto requests = server.RequestInfos();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query,
            "cmd=cddb+query+06019002+2+150+15150+402&hello=zlv+localhost+Zelvo+1.0.0&proto=6");
  EXPECT_EQ(requests[1].query,
            "cmd=cddb+read+rock+06019002&hello=zlv+localhost+Zelvo+1.0.0&proto=6");
  EXPECT_EQ(requests[1].Header("Accept"), "application/json");
  EXPECT_EQ(requests[1].Header("User-Agent"), "Zelvo/1.0.0 ( https://z.example/p )");
}

}  // namespace
