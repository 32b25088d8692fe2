/*
 * Checks the rules that decide whether a picture found on disk may stand for a given artist or
 * album. Names are compacted and looked for in the path first. An album picture without such
 * evidence is judged by the tracks beside it, through their file names or, for tracks named only
 * by number, their album tags. Remote paths are judged by the path alone, and targets that hold no
 * usable name accept any picture.
 */
#include "services/CoverIdentity.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/text/Utf.h"
#include "platform/fs/Volumes.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "support/CatalogFixture.h"
#include "support/TagFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }

// A FLAC file whose tags name its album.
std::string FlacOfAlbum(const std::string& album) {
  using namespace tagtest;
  // In FLAC, block type 0 is STREAMINFO, which must come first, and type 4 holds the Vorbis
  // comments that carry the ALBUM tag.
  return FlacFile({{0, StreamInfoBody()}, {4, VorbisCommentBody("zelvo", {"ALBUM=" + album})}},
                  FlacAudio());
}

TEST(CoverNameTest, NamesMatchInStemsAndFoldersByTheirCompactedForm) {
  // Letters are lower-cased, while spaces, tabs, hyphens, underscores and dots are dropped, so
  // different spellings of a name meet in one form.
  EXPECT_EQ(NormalizeCoverName(u"The  Bee-Gees_Live.\tX"), u"thebeegeeslivex");
  struct Case {
    const char16_t* path;
    const char16_t* name;  // already normalised
    bool found;
  };
  // The path is compacted by the function, the name is not, so names are given here in their
  // normalised form. The "Live-At_Home" case matches by the file's own stem, the others by a
  // folder.
  const Case cases[] = {
      {u"/m/ab/cover.jpg", u"ab", true},            // two Latin letters: a whole folder name
      {u"/m/abc/cover.jpg", u"ab", false},          // ...not inside one
      {u"/m/xabcx/cover.jpg", u"abc", true},        // three letters may sit inside
      {u"/m/x/歌手专辑/cover.jpg", u"歌手", true},  // a short CJK name may sit inside
      {u"/m/x/Live-At_Home.jpg", u"liveathome", true},
      {u"/m/x/cover.jpg", u"", false},
      {u"", u"ab", false},
      {u"/Name/1/2/3/4/5/6/7/8/cover.jpg", u"name", false},  // nine folders up
      {u"/Name/1/2/3/4/5/6/7/cover.jpg", u"name", true},     // eight
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathHasCoverName(c.path, c.name), c.found) << WideToUtf8(c.path);
}

TEST(CoverNameTest, FolderNamesMatchWholeOrInsideFromFourCharacters) {
  ztest::TempDir dir;
  fs::create_directories(dir / "Greatest Hits (Deluxe)");
  fs::create_directories(dir / "ab");
  const auto folder = [&](const char* name) { return W(dir / name / "cover.jpg"); };
  // "greatesthits" lies inside "greatesthitsdeluxe" and is long enough to match there.
  EXPECT_TRUE(FolderNameMatchesCoverName(folder("Greatest Hits (Deluxe)"), u"Greatest Hits"));
  // The path may also be the folder itself and not a picture in it.
  EXPECT_TRUE(FolderNameMatchesCoverName(W(dir / "Greatest Hits (Deluxe)"), u"greatest-hits"));
  EXPECT_TRUE(FolderNameMatchesCoverName(folder("ab"), u"A B"));
  // Containment works one way only: the folder name may contain the wanted name, but "ab" does not
  // satisfy the longer "abc".
  EXPECT_FALSE(FolderNameMatchesCoverName(folder("ab"), u"abc"));
  EXPECT_FALSE(FolderNameMatchesCoverName(folder("ab"), u""));
}

class CoverIdentityTest : public ::testing::Test {
 protected:
  // Results remembered from an earlier test could otherwise answer for this one.
  void SetUp() override { ClearCoverIdentityCacheForTesting(); }
  // The tracks hold a single "x" and therefore no tags, so only their file names can speak for an
  // album.
  fs::path Album(const std::string& name, const std::vector<std::string>& tracks) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    for (const std::string& t : tracks) ztest::WriteFile(folder / t, "x");
    return folder;
  }
  static CoverIdentityTarget Target(CoverIdentityKind kind, const char16_t* artist,
                                    const char16_t* album) {
    return CoverIdentityTarget{kind, artist, album};
  }

  ztest::TempDir dir_;
  ztest::TestCatalog catalog_{""};
};

TEST_F(CoverIdentityTest, TargetsWithoutNamesOrCheckAcceptEverything) {
  EXPECT_TRUE(
      AcceptCoverIdentity(u"/x/y.jpg", Target(CoverIdentityKind::None, u"A", u"B"), nullptr));
  EXPECT_TRUE(AcceptCoverIdentity(u"", Target(CoverIdentityKind::Album, u"A", u"B"), nullptr));
  // Both names compact to nothing, which leaves nothing to compare, so the picture is accepted as
  // if no name had been given.
  EXPECT_TRUE(
      AcceptCoverIdentity(u"/x/y.jpg", Target(CoverIdentityKind::Album, u" ", u"-"), nullptr));
  EXPECT_TRUE(
      AcceptCoverIdentity(u"/x/y.jpg", Target(CoverIdentityKind::Any, u"A", u"B"), nullptr));
}

TEST_F(CoverIdentityTest, ArtistPicturesNeedTheNameInTheirPath) {
  const fs::path folder = Album("Daft Punk", {});
  // The hyphen here and the space in the folder name both vanish when compacted, so the two match.
  const auto target = Target(CoverIdentityKind::Artist, u"Daft-Punk", u"");
  EXPECT_TRUE(AcceptCoverIdentity(W(folder / "artist.jpg"), target, nullptr));
  // Neither "Misc" nor its track names contain "daftpunk", so the picture is refused.
  const fs::path other = Album("Misc", {"a - b.mp3", "c - d.mp3"});
  EXPECT_FALSE(AcceptCoverIdentity(W(other / "artist.jpg"), target, nullptr));
}

TEST_F(CoverIdentityTest, AlbumPicturesWithoutNameEvidenceAreJudgedByTheTracksBeside) {
  struct Case {
    const char* name;
    int tracks;
    int withAlbum;
    bool accepted;
  };
  // At least half of the tracks must name the album: 5 of 10 is enough, 4 of 10 is not.
  const Case cases[] = {
      {"one of one", 1, 1, true},
      {"four of ten", 10, 4, false},
      {"five of ten", 10, 5, true},
      {"none", 3, 0, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tracks;
    for (int i = 0; i < c.tracks; ++i)
      tracks.push_back(std::to_string(i) + (i < c.withAlbum ? " Moonrise song.flac" : " x.flac"));
    // The folder name comes from the case name and never contains "Moonrise", so the path gives no
    // evidence and the tracks decide.
    const fs::path folder = Album(std::string("f") + c.name, tracks);
    EXPECT_EQ(AcceptCoverIdentity(W(folder / "scan.jpg"),
                                  Target(CoverIdentityKind::Album, u"", u"Moonrise"), nullptr),
              c.accepted)
        << c.name;
  }
}

TEST_F(CoverIdentityTest, TracksNamedOnlyByNumberSpeakForTheirAlbumThroughTheirTags) {
  struct Case {
    const char* name;
    std::vector<std::string> albums;  // the album tag of each track, "01.flac" on
    bool accepted;
  };
  // The same share of one half applies to tags: 2 of 4 passes and 1 of 3 fails. "Blue Hours
  // (Deluxe)" counts for "Blue Hours" because the tag may contain the wanted name.
  const Case cases[] = {
      {"2019", {"Blue Hours", "Blue Hours"}, true},
      {"single", {"Blue Hours (Deluxe)"}, true},
      {"half", {"Blue Hours", "Blue Hours", "Night Sea", "Night Sea"}, true},
      {"mixed", {"Blue Hours", "Night Sea", "Night Sea"}, false},
      {"other", {"Night Sea", "Night Sea"}, false},
  };
  for (const Case& c : cases) {
    const fs::path folder = Album(c.name, {});
    // Names run "01.flac", "02.flac" and so on, so they say nothing about the album and force the
    // tags to be read. The fixed leading zero suits lists of up to nine tracks.
    for (size_t i = 0; i < c.albums.size(); ++i)
      ztest::WriteFile(folder / ("0" + std::to_string(i + 1) + ".flac"), FlacOfAlbum(c.albums[i]));
    EXPECT_EQ(
        AcceptCoverIdentity(W(folder / "cover.jpg"),
                            Target(CoverIdentityKind::Album, u"Kit Lane", u"Blue Hours"), nullptr),
        c.accepted)
        << c.name;
  }
}

TEST_F(CoverIdentityTest, AScansSubFolderIsJudgedByTheAlbumFolder) {
  // The track lies in "alb" while the picture goes into "Scans", which has no tracks of its own,
  // so the evidence has to come from the folder above.
  const fs::path folder = Album("alb", {"01 Moonrise.flac"});
  fs::create_directories(folder / "Scans");
  EXPECT_TRUE(AcceptCoverIdentity(W(folder / "Scans" / "p1.jpg"),
                                  Target(CoverIdentityKind::Album, u"", u"Moonrise"), nullptr));
}

TEST_F(CoverIdentityTest, RemoteAlbumPicturesNeedPathEvidenceAndAreNeverListed) {
  zfs::FakeVolumes volumes;
  volumes.AddRule({u"/mnt/share", true, false, false, 0, false, true, true});
  zfs::Volumes::SetInstance(&volumes);
  const auto target = Target(CoverIdentityKind::Album, u"", u"Moonrise");
  // No part of the path names the album, and a remote folder is not listed for its tracks, so the
  // answer is no.
  EXPECT_FALSE(AcceptCoverIdentity(u"/mnt/share/music/x/cover.jpg", target, nullptr));
  EXPECT_TRUE(AcceptCoverIdentity(u"/mnt/share/music/Moonrise/cover.jpg", target, nullptr));
  // Whether the path ends in a picture or a folder is told without asking the volume: "cover.jpg"
  // is cut off and "x" is kept.
  EXPECT_EQ(CoverEvidenceFolder(u"/mnt/share/music/x/cover.jpg"), u"/mnt/share/music/x");
  EXPECT_EQ(CoverEvidenceFolder(u"/mnt/share/music/x"), u"/mnt/share/music/x");
  EXPECT_EQ(volumes.ProbeCount(), 0);
  // The fake is a local object, so it must be unset before the test returns. An ASSERT added above
  // this line could return early and leave a dangling pointer behind.
  zfs::Volumes::SetInstance(nullptr);
}

TEST(CoverIdentityTargetTest, QueryKindsMapToIdentityKinds) {
  EXPECT_EQ(CoverIdentityTarget::FromQuery(0, u"A", u"B").kind, CoverIdentityKind::Artist);
  EXPECT_EQ(CoverIdentityTarget::FromQuery(1, u"A", u"B").kind, CoverIdentityKind::Album);
  EXPECT_EQ(CoverIdentityTarget::FromQuery(2, u"A", u"B").kind, CoverIdentityKind::None);
  EXPECT_EQ(CoverIdentityTarget::FromQuery(3, u"A", u"B").kind, CoverIdentityKind::Any);
  // A query kind without a mapping of its own falls back to Any, the same as 3.
  EXPECT_EQ(CoverIdentityTarget::FromQuery(9, u"A", u"B").kind, CoverIdentityKind::Any);
}

}  // namespace
