/*
 * Runs the cover cache against real files in a temporary data directory. The fixture redirects
 * LOCALAPPDATA, starts the runtime log and hands the tests a cache context. The tests then write
 * JPEG, DDS and legacy ".img" entries, shift their modification times and load them back. What was
 * loaded shows in the size and pixel format of the result, and why a file was refused shows in the
 * log text, so several tests check both.
 */
#include "services/CoverDiskCache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "foundation/AppDataDir.h"
#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "support/ImageFixtures.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class CoverDiskCacheTest : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so env_ already points LOCALAPPDATA at dir_ when the log
  // starts.
  void SetUp() override { ASSERT_TRUE(RuntimeLog::Instance().Start()); }
  void TearDown() override { RuntimeLog::Instance().Stop(); }

  // Takes the path while the log is still running, then stops the log before reading the file and
  // starts it again so later steps can log. Each caller looks for a different reason, so the
  // checks hold whether or not a restart keeps the earlier lines.
  std::string Log() {
    const std::u16string path = RuntimeLog::Instance().LogPath();
    RuntimeLog::Instance().Stop();
    std::string text = ztest::ReadFile(WideToUtf8(path));
    RuntimeLog::Instance().Start();
    return text;
  }
  fs::path CacheDir() { return fs::path(WideToUtf8(CoverCacheDir())); }
  static std::string Jpeg(int w, int h) {
    return ztest::EncodeJpeg(ztest::MakePhotograph(w, h, 7), ztest::JpegVariant::Rgb);
  }
  static DecodedCover Decode(const std::string& bytes) {
    DecodedCover c;
    // EXPECT and not ASSERT, because ASSERT macros need a function that returns void.
    EXPECT_TRUE(
        DecodeCoverImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), c, 0));
    return c;
  }
  // Moves a file's modification time by the given seconds from now.
  static void Age(const fs::path& p, int seconds) {
    // A negative offset makes the file older. The tests use 100 and 200 seconds, far more than the
    // time granularity of a file system.
    fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
  }

  // Order matters: env_ is initialised from dir_, so dir_ must be declared first, and it is then
  // also destroyed after env_ and service_.
  ztest::TempDir dir_;
  ztest::ScopedEnv env_{"LOCALAPPDATA", dir_.Str().c_str()};
  CoverCacheContext service_;
};

TEST_F(CoverDiskCacheTest, KeysAndNames) {
  EXPECT_EQ(CoverCacheKey("  Hello \t  WORLD  "), CoverCacheKey("hello world"));
  EXPECT_EQ(CoverCacheKey(""), "cbf29ce484222325");
  EXPECT_EQ(CoverCacheKey("Ü"), CoverCacheKey("Ü"));
  EXPECT_NE(CoverCacheKey("Ü"), CoverCacheKey("ü"));  // only ASCII letters fold
  // The slash, the colon and the space each become one underscore, hence the two in a row before
  // "Live".
  EXPECT_EQ(fs::path(WideToUtf8(UserCoverPath("AC/DC: Live"))).filename(), "AC_DC__Live.img");
  EXPECT_EQ(UserCoverPath(""), u"");
  EXPECT_EQ(CoverLodDdsPath(u"/c/k/0.img", 256), u"/c/k/0.256.dds");
  // Size 0 names no reduced level, so there is no path for it.
  EXPECT_EQ(CoverLodDdsPath(u"/c/k/0.img", 0), u"");
  EXPECT_EQ(CoverJpegPath(u""), u"");
  EXPECT_TRUE(SubjectCachePath("x").ends_with(Utf8ToWide(CoverCacheKey("x") + ".img")));
  EXPECT_NE(UrlCachePath("http://a/b").find(u"/url/"), std::u16string::npos);
}

TEST_F(CoverDiskCacheTest, PreferredIndexAndCandidateCount) {
  const std::string key = CoverCacheKey("album");
  // A negative index is not stored at all; a negative one already in the file reads back as 0
  // further down.
  WritePreferredIndex(key, -1);
  EXPECT_FALSE(fs::exists(CacheDir() / key / "preferred"));
  WritePreferredIndex(key, 3);
  EXPECT_EQ(ReadPreferredIndex(key), 3);
  ztest::WriteFile(CacheDir() / key / "preferred", "-4\n");
  EXPECT_EQ(ReadPreferredIndex(key), 0);
  EXPECT_EQ(ReadPreferredIndex(""), 0);

  // Index 0 counts through its ".img" file. Index 1 is absent, so the count ends at 1 and "2.jpg"
  // is not reached.
  ztest::WriteFile(CacheDir() / key / "0.img", "x");
  ztest::WriteFile(CacheDir() / key / "2.jpg", "x");
  EXPECT_EQ(CountCachedImages("album"), 1);  // stops at the first gap
  EXPECT_EQ(CountCachedImages("nothing"), 0);
  // Here there is no folder of numbered pictures, only one file named by the key itself, and that
  // counts as one.
  ztest::WriteFile(CacheDir() / (CoverCacheKey("single") + ".jpg"), "x");
  EXPECT_EQ(CountCachedImages("single"), 1);
}

TEST_F(CoverDiskCacheTest, WithoutADataDirectoryTheCacheIsOff) {
  // These override the fixture's LOCALAPPDATA for this test only. All three are blanked so that no
  // directory can come from the environment the tests happen to run in.
  ztest::ScopedEnv a("LOCALAPPDATA", "");
  ztest::ScopedEnv b("XDG_DATA_HOME", "");
  ztest::ScopedEnv c("HOME", "");
  EXPECT_EQ(CoverCacheDir(), u"");
  EXPECT_EQ(SubjectCachePath("x"), u"");
  EXPECT_EQ(UserCoverPath("x"), u"");
  DecodedCover cover = Decode(Jpeg(8, 8));
  EXPECT_FALSE(WriteCoverCacheFile(service_, SubjectCachePath("x"), cover, 0));
  DecodedCover out;
  EXPECT_FALSE(LoadCachedImageAt(service_, "x", 0, out, 0));
}

TEST_F(CoverDiskCacheTest, JpegFormatLoadsTheJpegWithoutTouchingDds) {
  // Format 1 is JPEG, the same number ClearCoverCacheByFormat takes for ".jpg" files.
  service_.diskCacheFormat = 1;
  const std::u16string entry = SubjectCachePath("s");
  ASSERT_TRUE(WriteCoverCacheFile(service_, entry, Decode(Jpeg(40, 20)), -1));
  EXPECT_TRUE(fs::exists(WideToUtf8(CoverJpegPath(entry))));
  EXPECT_FALSE(fs::exists(WideToUtf8(CoverDdsPath(entry))));
  // A planted trap: if the load tried this file, the refusal could show up as a "CoverArt" log
  // line, which the last check rules out. The Bgra format also shows that the pixels did not come
  // from a DDS.
  ztest::WriteFile(WideToUtf8(CoverDdsPath(entry)), "not a dds");
  DecodedCover out;
  ASSERT_TRUE(LoadCachedCover(service_, entry, 10, out));
  EXPECT_EQ(out.image->format, PixelImageFormat::Bgra);
  // 40x20 reduced to a longest side of 10 gives 10x5.
  EXPECT_EQ(out.width, 10);
  EXPECT_EQ(out.height, 5);
  EXPECT_EQ(Log().find("CoverArt"), std::string::npos);
}

TEST_F(CoverDiskCacheTest, StaleDdsFilesAreRefusedAndRebuilt) {
  const std::u16string entry = SubjectCachePath("t");
  const fs::path img = WideToUtf8(entry);
  const fs::path master = WideToUtf8(CoverDdsPath(entry));
  const fs::path level = WideToUtf8(CoverLodDdsPath(entry, 64));
  // Writes the full-size master and a reduced level of 64, the two files whose ages are played
  // against each other below.
  ASSERT_TRUE(WriteDdsCacheFiles(entry, Decode(Jpeg(128, 128)), 64));

  // A level older than its master: refused, rebuilt from the master, then served as written.
  Age(level, -100);
  DecodedCover out;
  ASSERT_TRUE(LoadCachedCover(service_, entry, 64, out));
  EXPECT_NE(Log().find("reason=master-newer"), std::string::npos);
  EXPECT_GE(fs::last_write_time(level), fs::last_write_time(master));
  // The second load finds the level rebuilt by the first one, so it comes back block-compressed
  // and 64 wide.
  ASSERT_TRUE(LoadCachedCover(service_, entry, 64, out));
  EXPECT_EQ(out.image->format, PixelImageFormat::Bc7);
  EXPECT_EQ(out.width, 64);

  // A master older than the legacy picture: refused, decoded from the picture, DDS rewritten.
  ztest::WriteFile(img, Jpeg(32, 32));
  Age(master, -200);
  ASSERT_TRUE(LoadCachedCover(service_, entry, 0, out));
  EXPECT_NE(Log().find("reason=legacy-newer"), std::string::npos);
  // The master was 128 wide and the new picture is 32, so this width proves which of them was
  // decoded.
  EXPECT_EQ(out.width, 32);
  EXPECT_EQ(out.image->format, PixelImageFormat::Bc7);
  EXPECT_GE(fs::last_write_time(master), fs::last_write_time(img));

  // A level whose picture and master are gone.
  fs::remove(img);
  fs::remove(master);
  EXPECT_FALSE(LoadCachedCover(service_, entry, 64, out));
  EXPECT_NE(Log().find("reason=orphan-lod"), std::string::npos);
}

TEST_F(CoverDiskCacheTest, ClearingByFormatDeletesOnlyThatExtension) {
  const fs::path cache = CacheDir();
  // "b.JPG" checks that the extension matches in either letter case, "k/c.jpg" that subfolders are
  // cleared too.
  for (const char* name : {"a.jpg", "b.JPG", "k/c.jpg", "d.dds", "e.img"})
    ztest::WriteFile(cache / name, "x");
  ASSERT_TRUE(ClearCoverCacheByFormat(1));
  EXPECT_FALSE(fs::exists(cache / "a.jpg"));
  EXPECT_FALSE(fs::exists(cache / "b.JPG"));
  EXPECT_FALSE(fs::exists(cache / "k/c.jpg"));
  EXPECT_TRUE(fs::exists(cache / "d.dds"));
  EXPECT_TRUE(fs::exists(cache / "e.img"));
  ASSERT_TRUE(ClearCoverCacheAll());
  // Clearing everything empties the cache directory but leaves the directory itself in place.
  EXPECT_TRUE(fs::is_directory(cache));
  EXPECT_TRUE(fs::is_empty(cache));
}

}  // namespace
