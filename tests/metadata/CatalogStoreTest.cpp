/*
 * Checks that the hash map keeps its entries findable while it grows, that its keys live in the
 * arena and not in the caller's string, and that a repeated key changes nothing.
 */
#include "metadata/CatalogStore.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/text/Utf.h"

namespace {

TEST(CatalogStore, FindsEveryKeyAcrossGrowthAndKeysOutliveTheirSource) {
  TextArena arena;
  TextHashMap<int> map;
  // No Reserve call comes first, so the map has to grow repeatedly while it is filled.
  constexpr int kKeys = 20000;
  for (int i = 0; i < kKeys; ++i) {
    std::u16string key = Utf8ToWide("key " + std::to_string(i));
    const auto [value, inserted] = map.TryEmplace(key, arena, i);
    ASSERT_TRUE(inserted);
    EXPECT_EQ(*value, i);
    key.assign(key.size(), u'x');  // the map holds its own copy
  }
  EXPECT_EQ(map.Size(), static_cast<size_t>(kKeys));
  for (int i = 0; i < kKeys; ++i) {
    const int* v = map.Find(Utf8ToWide("key " + std::to_string(i)));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i);
  }
  EXPECT_EQ(map.Find(u"key -1"), nullptr);
  EXPECT_EQ(map.Find(u""), nullptr);
  // The key is already present, so the stored 7 is returned and 99 is discarded.
  const auto [again, inserted] = map.TryEmplace(u"key 7", arena, 99);
  EXPECT_FALSE(inserted);
  EXPECT_EQ(*again, 7);

  TextHashMap<int> reserved;
  reserved.Reserve(100);
  // A lookup must also miss cleanly in a table that has room but no entries.
  EXPECT_EQ(reserved.Find(u"a"), nullptr);
  reserved.TryEmplace(u"a", arena, 1);
  EXPECT_EQ(*reserved.Find(u"a"), 1);
  EXPECT_EQ(arena.Store(std::u16string(100000, u'z')).size(), 100000u);  // larger than a block
}

}  // namespace
