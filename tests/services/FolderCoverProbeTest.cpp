/*
 * Checks how a track's folder is searched for a cover picture: which file names count, in what
 * order they are tried, and when a remembered choice still holds. The tests build small folders in
 * a temporary directory, and a shared helper sends the path of a track in them through the service
 * and hands back the path it picked. The cycle number passed along decides where the search
 * starts, so another number can bring up another picture. The last test turns to the catalogue,
 * which records earlier choices.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/text/Utf.h"
#include "platform/fs/Volumes.h"
#include "platform/fs/sim/FakeVolumes.h"
#include "services/CoverArtService.h"
#include "support/CatalogFixture.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace folder_cover_probe_test {

namespace {

namespace fs = std::filesystem;

std::u16string W(const fs::path& p) { return Utf8ToWide(p.string()); }
std::string Name(const std::u16string& path) { return fs::path(WideToUtf8(path)).filename(); }

// One digit or word can take a name out: track01.png scores 650 but track02.png 0, and "Front
// 2.jpg" gets 900 while booklet-front.jpg gets 0. Case does not matter, as Cover.JPG shows.
TEST(CoverFileNameScoreTest, NamesScoreByTheirMeaning) {
  struct Case {
    const char16_t* name;
    int32_t score;
  };
  const Case cases[] = {
      {u"Back.jpg", 0},          {u"CD1.png", 0},
      {u"abcd.jpg", 0},          {u"Scan 03.jpg", 0},
      {u"booklet-front.jpg", 0}, {u"Front 2.jpg", 900},
      {u"track01.png", 650},     {u"track02.png", 0},
      {u"Cover.JPG", 1200},      {u"cover.gif", 0},
      {u"Folder.png", 1150},     {u"Front_Cover.webp", 1100},
      {u"封面.jpg", 1200},       {u"my cover art.bmp", 850},
      {u"photo.jpg", 200},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScoreCoverFileName(std::u16string(u"/m/a/") + c.name, false), c.score)
        << WideToUtf8(c.name);
  // The same file name scores 200 in the table. Here both the folder and the flag differ, and it
  // drops to 100.
  EXPECT_EQ(ScoreCoverFileName(u"/m/a/Scans/photo.jpg", true), 100);
}

class FolderCoverProbeTest : public ::testing::Test {
 protected:
  // The bytes are PNG whatever extension the name has, so a probe that succeeds on cover.jpg has
  // decoded by content.
  fs::path Folder(const std::string& rel, const std::vector<std::string>& pictures) {
    const fs::path folder = dir_ / rel;
    fs::create_directories(folder);
    for (const std::string& p : pictures) ztest::WriteFile(folder / p, picture_);
    ztest::WriteFile(folder / "01 song.flac", "x");
    return folder;
  }
  // Also checks, on each call, that an image comes back exactly when the probe reports success.
  bool Probe(const fs::path& folder, int cycle, std::u16string* chosen, int* count = nullptr,
             const CoverIdentityTarget* target = nullptr, std::u16string_view current = {}) {
    DecodedCover out;
    const bool ok = service_.ProbeFolderCover(W(folder / "01 song.flac"), 64, out, "test", chosen,
                                              cycle, count, target, current);
    EXPECT_EQ(ok, out.image != nullptr);
    return ok;
  }

  // Must stay the first member: the environment override and the service's catalogue path below
  // are built from it, in declaration order.
  ztest::TempDir dir_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", dir_.Str().c_str()};
  ztest::TestCatalog catalog_{""};
  std::string picture_ = ztest::EncodePng(ztest::MakeFewColours(8, 8, 3), ztest::PngVariant::Rgba8);
  CoverArtService service_{W(dir_ / "catalog.db")};
};

TEST_F(FolderCoverProbeTest, KnownNamesFirstThenCyclingAmongTheGoodNames) {
  const fs::path f = Folder("a", {"cover.jpg", "front.png", "photo.jpg"});
  std::u16string chosen;
  int count = 0;
  ASSERT_TRUE(Probe(f, 0, &chosen, &count));
  EXPECT_EQ(Name(chosen), "cover.jpg");
  // Cycle 0 goes through the fixed list of known names, so the count is that list's length and not
  // the three pictures in the folder.
  EXPECT_EQ(count, 13);
  ASSERT_TRUE(Probe(f, 1, &chosen, &count));
  EXPECT_EQ(Name(chosen), "front.png");  // cover.jpg, front.png are semantic; start at 1
  // photo.jpg is not counted: a plain name takes no part beside better ones.
  EXPECT_EQ(count, 2);
  ASSERT_TRUE(Probe(f, 1, &chosen, &count, nullptr, W(f / "front.png")));
  EXPECT_EQ(Name(chosen), "cover.jpg");  // cycling starts after the picture shown
}

TEST_F(FolderCoverProbeTest, EqualScoresPreferTheShorterName) {
  // The names differ in more than case, so they are two files on a case-insensitive file system
  // too. "Cover.jpg" has 9 characters against 10.
  const fs::path f = Folder("b", {"cover.jpeg", "Cover.jpg"});
  std::u16string chosen;
  ASSERT_TRUE(Probe(f, 2, &chosen));  // skips the known-name pass; 2 mod 2 = 0
  EXPECT_EQ(Name(chosen), "Cover.jpg");
}

TEST_F(FolderCoverProbeTest, APlainPictureCountsOnlyWhenAlone) {
  std::u16string chosen;
  ASSERT_TRUE(Probe(Folder("c", {"IMG_0001.jpg"}), 0, &chosen));
  EXPECT_EQ(Name(chosen), "IMG_0001.jpg");
  ASSERT_TRUE(Probe(Folder("d", {"holiday.jpg"}), 0, &chosen));
  EXPECT_FALSE(Probe(Folder("e", {"holiday.jpg", "beach.jpg"}), 0, &chosen));
  // The probe of folder "d" left holiday.jpg here, so an empty string shows that a failed probe
  // clears the path.
  EXPECT_TRUE(chosen.empty());
  // The picture shown now is never chosen again.
  const fs::path g = Folder("g", {"front.png"});
  EXPECT_FALSE(Probe(g, 1, &chosen, nullptr, nullptr, W(g / "front.png")));
}

TEST_F(FolderCoverProbeTest, ArtistTargetsFallBackToParentFoldersNamedAfterTheArtist) {
  // Neither CD1 nor "Best Of" holds a picture, so the search has to climb two levels to the folder
  // that bears the artist's name.
  const fs::path track = Folder("Moonrise Band/Best Of/CD1", {});
  ztest::WriteFile(dir_ / "Moonrise Band" / "folder.jpg", picture_);
  const CoverIdentityTarget artist{CoverIdentityKind::Artist, u"Moonrise Band", u""};
  std::u16string chosen;
  ASSERT_TRUE(Probe(track, 0, &chosen, nullptr, &artist));
  EXPECT_EQ(chosen, W(dir_ / "Moonrise Band" / "folder.jpg"));
  EXPECT_FALSE(Probe(track, 0, &chosen));  // no target, no fallback
}

TEST_F(FolderCoverProbeTest, RemoteFoldersTryOnlyTheKnownNames) {
  // "cover art.png" is not among the known names. On a local folder a cycle other than 0 would
  // list the files; the count of 13 below shows that the remote one is not listed.
  const fs::path f = Folder("share/x", {"front.jpg", "cover art.png"});
  zfs::FakeVolumes volumes;
  volumes.AddRule({W(dir_ / "share"), true, false, false, 0, false, true, true});
  zfs::Volumes::SetInstance(&volumes);
  std::u16string chosen;
  int count = 0;
  ASSERT_TRUE(Probe(f, -1, &chosen, &count));  // -1 mod 13 starts at the last name
  EXPECT_EQ(Name(chosen), "front.jpg");
  EXPECT_EQ(count, 13);
  zfs::Volumes::SetInstance(nullptr);
}

TEST_F(FolderCoverProbeTest, CatalogueBindingsAreCheckedBeforeUse) {
  const fs::path f = Folder("Moonrise", {"cover.jpg"});
  const std::u16string picture = W(f / "cover.jpg");
  DecodedCover cover;
  ASSERT_TRUE(Probe(f, 0, nullptr));
  ASSERT_TRUE(DecodeCoverImage(reinterpret_cast<const uint8_t*>(picture_.data()), picture_.size(),
                               cover, 0));
  service_.BindLocalFile(1, "al2:moonrise", picture, cover, 850, 95);
  DecodedCover out;
  CoverCatalogRow row;
  ASSERT_TRUE(service_.TryCatalogBinding(1, "al2:moonrise", 0, out, &row, nullptr));
  EXPECT_EQ(row.sourceUri, WideToUtf8(picture));

  // A binding whose picture has changed since is forgotten.
  fs::last_write_time(f / "cover.jpg",
                      fs::last_write_time(f / "cover.jpg") + std::chrono::hours(1));
  EXPECT_FALSE(service_.TryCatalogBinding(1, "al2:moonrise", 0, out, &row, nullptr));
  // The failed check removed the row itself, so a later lookup does not meet the outdated binding
  // again.
  EXPECT_FALSE(service_.Catalog().Lookup(1, "al2:moonrise", row));

  // A binding whose cache file vanished falls back to the source and loses its anchor.
  service_.BindCatalogAsset(1, "al2:x", 2, CatalogPathKey(picture), WideToUtf8(picture),
                            W(dir_ / "gone.img"), cover, 500, 85, false);
  ASSERT_TRUE(service_.TryCatalogBinding(1, "al2:x", 0, out, &row, nullptr));
  // Reads the row afresh: the call above succeeded from the source picture, and the cleared anchor
  // has to be in the catalogue, not just in the returned copy.
  ASSERT_TRUE(service_.Catalog().Lookup(1, "al2:x", row));
  EXPECT_EQ(row.cacheAnchor, "");
}

}  // namespace

}  // namespace folder_cover_probe_test
