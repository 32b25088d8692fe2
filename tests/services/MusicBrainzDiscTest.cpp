/*
 * Checks how a disc's table of contents becomes a lookup address and how the JSON reply becomes
 * album metadata, using replies built in memory. The path runs from the disc's offsets to the toc
 * text and URL, then from a reply to one release with its date, medium and tracks. The steps are
 * also called on their own, so a wrong score or medium shows up apart from the full parse.
 */
#include "services/MusicBrainzDisc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace music_brainz_disc_test {

namespace {

// These offsets are 150 lower than those in the toc text: the lead-out 45000 appears there as
// 45150, and track 1 at 0 as 150.
CdRom::DiscInfo ThreeTrackDisc() {
  CdRom::DiscInfo disc;
  disc.firstTrack = 1;
  disc.lastTrack = 3;
  disc.leadOut = 45000;
  disc.entries = {{1, 0, false}, {2, 15000, false}, {3, 30000, false}};
  return disc;
}

// A release object with the given fields and one medium of the given tracks and disc ids.
std::string Release(const std::string& id, const std::string& title, const std::string& status,
                    const std::string& date, int trackCount, int tracksListed,
                    const std::string& discId = "other-disc") {
  // Arguments are pasted in without JSON escaping, so they must hold no quotes or backslashes.
  std::string tracks;
  for (int i = 1; i <= tracksListed; ++i) {
    if (i > 1) tracks += ", ";
    tracks += R"({"number": ")" + std::to_string(i) + R"(", "title": "T)" + std::to_string(i) +
              R"(", "artist-credit": [{"name": "A"}]})";
  }
  std::string r =
      R"({"id": ")" + id + R"(", "title": ")" + title + R"(", "status": ")" + status + "\"";
  // An empty date leaves the member out altogether instead of writing an empty string.
  if (!date.empty()) r += R"(, "date": ")" + date + "\"";
  // The stated track count and the listed tracks are independent, so a medium can claim 3 tracks
  // and list 2.
  r += R"(, "artist-credit": [{"name": "Band", "joinphrase": ""}], "media": [{"track-count": )" +
       std::to_string(trackCount) + R"(, "discs": [{"id": ")" + discId + R"("}], "tracks": [)" +
       tracks + "]}]}";
  return r;
}

TEST(MusicBrainzDisc, TocTextAndAddress) {
  const CdRom::DiscInfo disc = ThreeTrackDisc();
  // The order is first track, last track, lead-out, then one offset per track.
  EXPECT_EQ(MusicBrainzToc(disc), u"1+3+45150+150+15150+30150");
  EXPECT_EQ(MusicBrainzDiscUrl("https://mb.example", "abc-", MusicBrainzToc(disc)),
            "https://mb.example/ws/2/discid/abc-?toc=1+3+45150+150+15150+30150"
            "&inc=artists+recordings+release-groups&fmt=json");
}

TEST(MusicBrainzDisc, ReleaseScores) {
  struct Case {
    const char* name;
    std::string release;
    int score;
  };
  // The expected totals fit 100 for the right track count, 40 more when that many tracks are
  // listed, 20 for official status and 5 for a usable date: 100 + 40 + 20 + 5 = 165. With 5 tracks
  // instead of 3, only 20 + 5 = 25 is left, although all 5 are listed.
  const Case kCases[] = {
      {"official, dated, full medium", Release("r", "X", "Official", "1990", 3, 3), 165},
      {"lower-case official", Release("r", "X", "official", "1990", 3, 3), 165},
      {"official without date", Release("r", "X", "Official", "", 3, 3), 160},
      {"promotion with date", Release("r", "X", "Promotion", "1990-05", 3, 3), 145},
      {"three-byte date is no date", Release("r", "X", "Official", "199", 3, 3), 160},
      {"other track count", Release("r", "X", "Official", "1990", 5, 5), 25},
      {"count matches, fewer listed", Release("r", "X", "Official", "1990", 3, 2), 125},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MbScoreRelease(c.release, "disc", 3), c.score);
  }
}

TEST(MusicBrainzDisc, EqualScoresKeepTheFirstRelease) {
  // The second release carries the asked disc id and a later date, yet neither lifts it over the
  // first.
  const std::string reply = R"({"id": "disc", "releases": [)" +
                            Release("first", "One", "Official", "1990", 3, 3) + ", " +
                            Release("second", "Two", "Official", "1991", 3, 3, "disc") + "]}";
  CdMetadataResult r;
  ASSERT_TRUE(MbParseDiscReply(reply, "disc", 3, r));
  EXPECT_EQ(r.releaseId, "first");
  EXPECT_EQ(r.albumTitle, u"One");
  EXPECT_EQ(r.albumArtist, u"Band");
  EXPECT_EQ(r.date, u"1990");
  EXPECT_EQ(r.musicBrainzDiscId, "disc");
  ASSERT_EQ(r.tracks.size(), 3u);
  EXPECT_EQ(r.tracks[2].number, 3);
  EXPECT_EQ(r.tracks[2].title, u"T3");
  EXPECT_EQ(r.tracks[2].artist, u"A");
}

TEST(MusicBrainzDisc, DateRules) {
  struct Case {
    std::string fields;
    std::u16string date;
  };
  // "199" is too short for a year, so the release group's date is used and cut to 1987. "Sep 1990"
  // is long enough but does not start with a year, and no release group is there to fall back on.
  const Case kCases[] = {
      {R"("date": "199", "release-group": {"first-release-date": "1987-02-01"})", u"1987"},
      {R"("date": "1990-05")", u"1990"},
      {R"("date": "Sep 1990")", u""},
      {R"("release-group": {"first-release-date": "2001"})", u"2001"},
      {R"("status": "Official")", u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fields);
    CdMetadataResult r;
    // The release has no media, and the parse must still succeed.
    ASSERT_TRUE(MbParseDiscReply(R"({"releases": [{"id": "r", "title": "X", )" + c.fields + "}]}",
                                 "d", 1, r));
    EXPECT_EQ(r.date, c.date);
  }
}

TEST(MusicBrainzDisc, TracksCreditsAndRecordings) {
  // The third entry has neither a title nor a recording and is dropped, so four entries give three
  // tracks and the last one lands at index 2. "A1" is no plain number and reads as 0.
  const std::string medium = R"({"tracks": [
      {"number": "A1", "title": "Side A"},
      {"number": "2", "title": "", "recording": {"title": "From Recording"}},
      {"number": "", "title": ""},
      {"number": "4", "title": "Own",
        "artist-credit": [{"name": "X", "joinphrase": " & "}, {"name": "Y"}]}]})";
  std::vector<CdMetadataTrack> tracks;
  ASSERT_TRUE(MbParseTracks(medium, tracks));
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0].number, 0);
  EXPECT_EQ(tracks[0].title, u"Side A");
  EXPECT_EQ(tracks[1].number, 2);
  EXPECT_EQ(tracks[1].title, u"From Recording");
  EXPECT_EQ(tracks[1].artist, u"");
  EXPECT_EQ(tracks[2].artist, u"X & Y");
  EXPECT_EQ(MbArtistCredit(R"({"artist": "Plain"})"), u"Plain");
}

TEST(MusicBrainzDisc, MediumOfTheDiscIsChosen) {
  const std::string release = R"({"media": [
      {"position": 1, "track-count": 3, "discs": [{"id": "other"}], "tracks": []},
      {"position": 2, "track-count": 9, "discs": [{"id": "mine"}], "tracks": []},
      {"position": 3, "track-count": 3, "discs": [], "tracks": []}]})";
  struct Case {
    const char* discId;
    int trackCount;
    const char* position;
  };
  // A matching disc id wins over the track count: "mine" gives position 2 although it has 9
  // tracks, not 3. Without an id match the first medium with the right count is taken, and if no
  // count fits (5), the first medium.
  const Case kCases[] = {{"mine", 3, "\"position\": 2"},
                         {"none", 3, "\"position\": 1"},
                         {"none", 5, "\"position\": 1"},
                         {"none", 9, "\"position\": 2"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.discId);
    EXPECT_NE(MbPickMedium(release, c.discId, c.trackCount).find(c.position), std::string::npos);
  }
  // A count written as a string is still read, and null counts as 0.
  EXPECT_EQ(MbTrackCount(R"({"track-count": "12"})"), 12);
  EXPECT_EQ(MbTrackCount(R"({"track-count": null})"), 0);
}

}  // namespace

}  // namespace music_brainz_disc_test
