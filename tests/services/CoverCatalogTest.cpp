#include "services/CoverCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/RuntimeLog.h"
#include "lib/text/Utf.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

class CoverCatalogTest : public ::testing::Test {
 protected:
  std::u16string DbPath() const { return Utf8ToWide((dir_ / "cover_catalog.db").string()); }
  CoverCatalog& Catalog() { return catalog_; }

  static CoverAsset Asset(int type, const std::string& key, const std::string& anchor = {}) {
    CoverAsset a;
    a.sourceType = type;
    a.sourceKey = key;
    a.cacheAnchor = anchor;
    return a;
  }
  static CoverBinding Binding(const std::string& subject, int priority, int confidence = 100,
                              bool user = false) {
    CoverBinding b;
    b.subjectType = 1;
    b.subjectKey = subject;
    b.priority = priority;
    b.confidence = confidence;
    b.userAssigned = user;
    return b;
  }

  ztest::TempDir dir_;
  int64_t now_ = 1'700'000'000;
  CoverCatalog catalog_{DbPath(), [this] { return now_; }};
};

TEST_F(CoverCatalogTest, LookupOrdersUserThenPriorityConfidenceTimeAndId) {
  struct Case {
    const char* name;
    CoverBinding first;
    CoverBinding second;
    int64_t secondLater;  // seconds between the two remembers
    const char* winner;
  };
  const Case cases[] = {
      {"user beats priority", Binding("s1", 1000), Binding("s1", 0, 100, true), 0, "b"},
      {"priority", Binding("s2", 500), Binding("s2", 900), 0, "b"},
      {"confidence", Binding("s3", 500, 90), Binding("s3", 500, 60), 0, "a"},
      {"later update", Binding("s4", 500), Binding("s4", 500), 5, "b"},
      {"equal time: higher id", Binding("s5", 500), Binding("s5", 500), 0, "b"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Catalog().Remember(Asset(2, std::string(c.first.subjectKey) + "a"), c.first));
    now_ += c.secondLater;
    ASSERT_TRUE(Catalog().Remember(Asset(2, std::string(c.second.subjectKey) + "b"), c.second));
    CoverCatalogRow row;
    ASSERT_TRUE(Catalog().Lookup(1, c.first.subjectKey, row)) << c.name;
    EXPECT_EQ(row.sourceKey, c.first.subjectKey + c.winner) << c.name;
    ASSERT_TRUE(Catalog().Lookup(1, c.first.subjectKey, row, 1)) << c.name;
    EXPECT_FALSE(Catalog().Lookup(1, c.first.subjectKey, row, 2)) << c.name;
  }
}

TEST_F(CoverCatalogTest, UpsertKeepsWhatTheNewCallLeavesEmpty) {
  CoverAsset a = Asset(3, "http://x/a.jpg", "/cache/a");
  a.width = 600;
  a.height = 600;
  a.sourceUri = "http://x/a.jpg";
  ASSERT_TRUE(Catalog().Remember(a, Binding("al2:x", 700)));
  CoverCatalogRow first;
  ASSERT_TRUE(Catalog().Lookup(1, "al2:x", first));

  CoverAsset again = Asset(3, "http://x/a.jpg");  // no anchor, no size, no uri
  ASSERT_TRUE(Catalog().Remember(again, Binding("al2:x", 710)));
  CoverCatalogRow row;
  ASSERT_TRUE(Catalog().Lookup(1, "al2:x", row));
  EXPECT_EQ(row.assetId, first.assetId);
  EXPECT_EQ(row.cacheAnchor, "/cache/a");
  EXPECT_EQ(row.width, 600);
  EXPECT_EQ(row.sourceUri, "");  // always replaced
  EXPECT_EQ(row.priority, 710);

  again.cacheAnchor = "/cache/b";
  ASSERT_TRUE(Catalog().Remember(again, Binding("al2:x", 710)));
  ASSERT_TRUE(Catalog().Lookup(1, "al2:x", row));
  EXPECT_EQ(row.cacheAnchor, "/cache/b");
}

TEST_F(CoverCatalogTest, ForgettingRefusesBadArgumentsAndCleansOrphans) {
  EXPECT_FALSE(Catalog().Remember(Asset(2, ""), Binding("s", 1)));
  EXPECT_FALSE(Catalog().Remember(Asset(2, "k"), Binding("", 1)));
  ASSERT_TRUE(Catalog().Remember(Asset(2, "k"), Binding("s", 1)));
  CoverCatalogRow row;
  EXPECT_FALSE(Catalog().Lookup(1, "", row));
  ASSERT_TRUE(Catalog().Lookup(1, "s", row));
  EXPECT_FALSE(Catalog().ForgetBinding(1, "s", 0));
  ASSERT_TRUE(Catalog().ForgetBinding(1, "s", row.assetId));
  EXPECT_FALSE(Catalog().Lookup(1, "s", row));
  // The orphaned asset went too: a new binding of the same source gets a new id.
  ASSERT_TRUE(Catalog().Remember(Asset(2, "k"), Binding("t", 1)));
  CoverCatalogRow again;
  ASSERT_TRUE(Catalog().Lookup(1, "t", again));
  EXPECT_GT(again.assetId, row.assetId);

  ASSERT_TRUE(Catalog().ForgetAsset(2, "k"));
  EXPECT_FALSE(Catalog().Lookup(1, "t", again));  // bindings cascade
}

// Anchors are the ".img" paths of cache entries, as the cache writes them: the entry's JPEG or DDS
// file replaces the extension.
TEST_F(CoverCatalogTest, MaintenanceAfterTheCacheFolderWentDropsListImagesAndClearsAnchors) {
  const fs::path cache = dir_ / "cover_cache";
  fs::create_directories(cache);
  ztest::WriteFile(cache / "kept.jpg", "x");
  ztest::WriteFile(cache / "url" / "0123456789abcdef.dds", "x");
  const std::string kept = (cache / "kept.img").string();
  const std::string keptDds = (cache / "url" / "0123456789abcdef.img").string();
  ASSERT_TRUE(Catalog().Remember(Asset(2, "present", kept), Binding("a", 1)));
  ASSERT_TRUE(Catalog().Remember(Asset(3, "http://y", keptDds), Binding("e", 1)));
  ASSERT_TRUE(Catalog().Remember(Asset(4, "list:1", (cache / "l1.img").string()), Binding("b", 1)));
  CoverAsset withUri = Asset(4, "list:2", (cache / "l2.img").string());
  withUri.sourceUri = "/music/l2.jpg";
  ASSERT_TRUE(Catalog().Remember(withUri, Binding("c", 1)));
  ASSERT_TRUE(Catalog().Remember(Asset(3, "http://x", (cache / "url" / "u.img").string()),
                                 Binding("d", 1)));

  ztest::ScopedEnv logs("LOCALAPPDATA", dir_.Str().c_str());
  ASSERT_TRUE(RuntimeLog::Instance().Start());
  EXPECT_EQ(Catalog().Maintain(), 3u);
  const std::u16string logPath = RuntimeLog::Instance().LogPath();
  RuntimeLog::Instance().Stop();
  EXPECT_NE(ztest::ReadFile(WideToUtf8(logPath)).find("CoverCatalog maintenance invalidated=3"),
            std::string::npos);

  CoverCatalogRow row;
  ASSERT_TRUE(Catalog().Lookup(1, "a", row));
  EXPECT_EQ(row.cacheAnchor, kept);  // its ".jpg" sibling is there
  ASSERT_TRUE(Catalog().Lookup(1, "e", row));
  EXPECT_EQ(row.cacheAnchor, keptDds);  // its ".dds" sibling is there
  EXPECT_FALSE(Catalog().Lookup(1, "b", row));
  ASSERT_TRUE(Catalog().Lookup(1, "c", row));
  EXPECT_EQ(row.cacheAnchor, "");
  ASSERT_TRUE(Catalog().Lookup(1, "d", row));
  EXPECT_EQ(row.cacheAnchor, "");
  EXPECT_EQ(Catalog().Maintain(), 0u);
}

// A file that is no database would refuse every lookup and user cover for ever: it is kept aside
// and a new catalogue starts.
TEST_F(CoverCatalogTest, ADamagedFileIsKeptAsideAndANewCatalogueStarts) {
  const fs::path db = dir_ / "cover_catalog.db";
  ztest::WriteFile(db, std::string(4096, 'x'));
  ASSERT_TRUE(Catalog().Remember(Asset(0, "row"), Binding("u:row", 1000, 100, true)));
  CoverCatalogRow row;
  ASSERT_TRUE(Catalog().Lookup(1, "u:row", row));
  EXPECT_EQ(ztest::ReadFile(dir_ / "cover_catalog.db.bad"), std::string(4096, 'x'));
  Catalog().Close();
  CoverCatalog again(DbPath(), [this] { return now_; });
  EXPECT_TRUE(again.Lookup(1, "u:row", row));  // the new file keeps what was remembered
}

TEST_F(CoverCatalogTest, TwoConnectionsShareTheFileAndAShutCatalogueTouchesNothing) {
  CoverCatalog other(DbPath(), [this] { return now_; });
  ASSERT_TRUE(Catalog().Remember(Asset(2, "k"), Binding("s", 1)));
  CoverCatalogRow row;
  ASSERT_TRUE(other.Lookup(1, "s", row));
  ASSERT_TRUE(other.Remember(Asset(2, "k2"), Binding("s", 5)));
  ASSERT_TRUE(Catalog().Lookup(1, "s", row));
  EXPECT_EQ(row.sourceKey, "k2");
  other.Close();

  Catalog().Shut();
  fs::remove(dir_ / "cover_catalog.db");
  EXPECT_FALSE(Catalog().Lookup(1, "s", row));
  EXPECT_FALSE(Catalog().Remember(Asset(2, "k"), Binding("s", 1)));
  EXPECT_FALSE(fs::exists(dir_ / "cover_catalog.db"));
}

// A track without a cover looks the catalogue up: with nothing remembered yet, no file (nor its
// folder) is made for that; the first remembered cover makes it.
TEST_F(CoverCatalogTest, ReadsAndRemovalsMakeNoFileTheFirstRememberDoes) {
  const fs::path db = dir_ / "nested" / "cover_catalog.db";
  CoverCatalog catalog(Utf8ToWide(db.string()), [this] { return now_; });
  CoverCatalogRow row;
  EXPECT_FALSE(catalog.Lookup(1, "s", row));
  EXPECT_FALSE(catalog.ForgetBinding(1, "s", 1));
  EXPECT_FALSE(catalog.ForgetSubject(1, "s"));
  EXPECT_FALSE(catalog.ForgetAsset(2, "k"));
  EXPECT_FALSE(catalog.ClearCacheAnchor(1));
  EXPECT_EQ(catalog.Maintain(), 0u);
  EXPECT_FALSE(fs::exists(db.parent_path()));

  ASSERT_TRUE(catalog.Remember(Asset(2, "k"), Binding("s", 1)));
  EXPECT_TRUE(fs::exists(db));
  ASSERT_TRUE(catalog.Lookup(1, "s", row));
  EXPECT_EQ(row.sourceKey, "k");
  // A file made by another connection after a lookup found none is read at the next lookup.
  CoverCatalog late(DbPath(), [this] { return now_; });
  EXPECT_FALSE(late.Lookup(1, "t", row));
  ASSERT_TRUE(Catalog().Remember(Asset(2, "k"), Binding("t", 1)));
  EXPECT_TRUE(late.Lookup(1, "t", row));
}

// The key is the lexically normal path as the one path rule keys it: letter case counts on Linux.
TEST(CatalogPathKeyTest, NormalisesAndKeepsLetterCase) {
  EXPECT_EQ(CatalogPathKey(u""), "");
  EXPECT_EQ(CatalogPathKey(u"/Music/./A/../Ölé/X.FLAC"), "/Music/Ölé/X.FLAC");
  EXPECT_EQ(CatalogPathKey(u"/m//a\\B"), "/m/a\\B");  // "\" is not a separator here
  EXPECT_NE(CatalogPathKey(u"/m/A.flac"), CatalogPathKey(u"/m/a.flac"));
}

}  // namespace
