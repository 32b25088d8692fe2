// Row cover lookup through a cover source backed by a map.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "windows/ListCoverSource.h"

namespace {

// The cache as a map of (key, size) to image; subject keys built from the query's texts.
class MapCoverSource final : public ListCoverSource {
 public:
  // RequestListCover never adds to this map. Entries come from a test or from LoadUserListCover,
  // so a requested size stays missing unless a test stores it.
  std::map<std::pair<std::string, int32_t>, std::shared_ptr<PixelImage>> cache;
  std::map<std::string, std::shared_ptr<PixelImage>> userCovers;  // by cover key
  // Keys are kept without a size, so requesting one size marks the subject as pending at every
  // size.
  std::set<std::string> pendingOrSettled;
  std::vector<std::pair<std::string, int32_t>> requests;
  // Counts failed loads too, since it is raised before the lookup.
  int userLoads = 0;

  std::shared_ptr<PixelImage> FindListCover(const std::string& key, int32_t bucket) override {
    const auto it = cache.find({key, bucket});
    return it == cache.end() ? nullptr : it->second;
  }
  std::shared_ptr<PixelImage> FindListCoverAnySize(const std::string& key,
                                                   int32_t bucket) override {
    if (auto exact = FindListCover(key, bucket)) return exact;
    // The map sorts by key and then size, so the first match is the smallest cached size: with 64
    // and 256 stored, a miss at 128 returns the 64 image.
    for (const auto& [k, image] : cache) {
      if (k.first == key) return image;
    }
    return nullptr;
  }
  bool LoadUserListCover(const std::string& coverKey, int32_t bucket) override {
    ++userLoads;
    const auto it = userCovers.find(coverKey);
    if (it == userCovers.end()) return false;
    // Stored under the key and size the next FindListCover asks for, so a second paint needs no
    // load. The "u:" prefix keeps user covers apart from the "a2:" and "al2:" subject keys.
    cache[{"u:" + coverKey, bucket}] = it->second;
    return true;
  }
  std::string SubjectKey(const PaneCoverQuery& q) override {
    // Without an artist there is no key, even if an album is set.
    if (q.artist.empty()) return {};
    std::string key = q.album.empty() ? "a2:" : "al2:";
    // Narrows each code unit to one char, which is enough for the ASCII names used here.
    key += std::string(q.artist.begin(), q.artist.end());
    if (!q.album.empty()) key += "|" + std::string(q.album.begin(), q.album.end());
    return key;
  }
  void RequestListCover(zwin::WindowHandle, int32_t, const PaneCoverQuery& q, int32_t bucket,
                        bool) override {
    // Repeats are recorded as well, so a test can count every request made.
    requests.push_back({SubjectKey(q), bucket});
    pendingOrSettled.insert(SubjectKey(q));
  }
  bool IsPendingOrSettled(const std::string& key) override { return pendingOrSettled.count(key); }
};

std::shared_ptr<PixelImage> Image() { return std::make_shared<PixelImage>(); }

PaneCoverQuery AlbumQuery() {
  PaneCoverQuery q;
  q.kind = PaneCoverQuery::kAlbum;
  q.artist = u"X";
  q.album = u"Y";
  return q;
}

constexpr zwin::WindowHandle kWindow = 7;
constexpr int32_t kMessage = 0x8001;

// Upper limits are inclusive and sit at three quarters of the bucket: 48 still gives 64, while 49
// moves on to 128. Negative edges fall into the smallest bucket.
TEST(ListRowCover, EdgesPickTheCacheBuckets) {
  const std::pair<int32_t, int32_t> kCases[] = {{-5, 64},  {48, 64},   {49, 128}, {96, 128},
                                                {97, 256}, {192, 256}, {193, 512}};
  for (const auto& [edge, bucket] : kCases) EXPECT_EQ(ListCoverBucket(edge), bucket) << edge;
}

TEST(ListRowCover, AUserCoverShortCircuitsTheSubjectLookup) {
  MapCoverSource source;
  auto mine = Image();
  source.userCovers["row-1"] = mine;
  PaneCoverQuery q = AlbumQuery();
  q.coverKey = "row-1";
  std::vector<std::string> keys;
  EXPECT_EQ(ListRowCoverImage(&source, kWindow, kMessage, q, 40, false, false, &keys), mine);
  EXPECT_EQ(keys, (std::vector<std::string>{"u:row-1"}));
  EXPECT_TRUE(source.requests.empty());
  EXPECT_EQ(ListRowCoverImage(&source, kWindow, kMessage, q, 40, false, false, &keys), mine);
  EXPECT_EQ(source.userLoads, 1);  // the second paint finds it cached
}

TEST(ListRowCover, AnySizeDrawsWhatIsCachedWhileTheExactSizeIsRequested) {
  MapCoverSource source;
  auto big = Image();
  source.cache[{"al2:X|Y", 256}] = big;
  std::vector<std::string> keys;
  // Edge 60 maps to bucket 128, which is not cached, so the 256 image is drawn while 128 is
  // requested.
  EXPECT_EQ(ListRowCoverImage(&source, kWindow, kMessage, AlbumQuery(), 60, true, true, &keys),
            big);
  EXPECT_EQ(source.requests, (std::vector<std::pair<std::string, int32_t>>{{"al2:X|Y", 128}}));
  EXPECT_EQ(keys, (std::vector<std::string>{"al2:X|Y"}));
  // Without the any-size flag the exact size misses: it is requested again (the service
  // de-duplicates) and the cached size stands in meanwhile.
  EXPECT_EQ(ListRowCoverImage(&source, kWindow, kMessage, AlbumQuery(), 60, false, false, &keys),
            big);
  EXPECT_EQ(source.requests.size(), 2u);
}

// The calls share one source and their order matters: the request made by the second call is what
// blocks the fallback in the third.
TEST(ListRowCover, ArtistFallbackOnlyWithoutANotifyWindowForNewKeys) {
  MapCoverSource source;
  auto artist = Image();
  source.cache[{"a2:X", 64}] = artist;
  std::vector<std::string> keys;
  // With window 0 nothing is requested and the album key is not pending, so the lookup goes on to
  // the artist key.
  EXPECT_EQ(ListRowCoverImage(&source, 0, 0, AlbumQuery(), 40, false, false, &keys), artist);
  EXPECT_EQ(keys, (std::vector<std::string>{"al2:X|Y", "a2:X"}));
  EXPECT_EQ(ListRowCoverImage(&source, kWindow, kMessage, AlbumQuery(), 40, false, false, &keys),
            nullptr);  // requested: now pending, no fallback
  EXPECT_EQ(ListRowCoverImage(&source, 0, 0, AlbumQuery(), 40, false, false, &keys), nullptr);
  PaneCoverQuery nothing;
  EXPECT_EQ(ListRowCoverImage(&source, kWindow, kMessage, nothing, 40, false, false, &keys),
            nullptr);
  // The list held keys from earlier calls, so this also shows that a call replaces its contents.
  EXPECT_TRUE(keys.empty());
  // Only the album query with a window made a request; the window 0 calls and the query without an
  // artist added none.
  EXPECT_EQ(source.requests.size(), 1u);
  EXPECT_EQ(ListRowCoverImage(nullptr, kWindow, kMessage, AlbumQuery(), 40, false, false, &keys),
            nullptr);
}

}  // namespace
