// The compact path set holds each file once by the one path rule (letter case and '\' count on
// Linux), whatever the paths hold (surrogates without their partner, paths longer than a block),
// keeps every member findable through the table's growth, and is empty after Clear.

#include "foundation/CompactPathSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/PathText.h"
#include "lib/text/Utf.h"

namespace {

using namespace std::string_literals;

TEST(CompactPathSetTest, OneMemberForEachFileByThePathRule) {
  struct Case {
    std::u16string path;
    bool added;  // not named by a member before
  };
  const std::vector<Case> cases = {
      {u"/music/A.flac", true},
      {u"/music/A.flac", false},
      {u"/music/a.flac", !SamePath(u"/music/a.flac", u"/music/A.flac")},
      {u"/music/AC\\DC.flac", true},
      {u"/music/AC/DC.flac", true},
      {u"/m/a\xD800.flac", true},  // a high surrogate alone
      {u"/m/a\xDC80.flac", true},  // a name's byte that was not UTF-8
      {u"/m/a\xDC80.flac", false},
      {std::u16string(400000, u'語'), true},
      {u""s, true},
  };
  CompactPathSet set;
  std::vector<std::u16string> members;
  for (const Case& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.path.substr(0, 40)));
    EXPECT_EQ(set.Insert(c.path), c.added);
    if (c.added) members.push_back(c.path);
    EXPECT_TRUE(set.Contains(c.path));
  }
  EXPECT_EQ(set.Paths(), members);
  EXPECT_FALSE(set.Contains(u"/music/B.flac"));
  EXPECT_FALSE(set.Contains(u"/m/a\xDC81.flac"));
  EXPECT_FALSE(set.Contains(std::u16string(399999, u'語')));
}

TEST(CompactPathSetTest, EveryMemberStaysFoundAsTheTableGrowsAndNoneAfterClear) {
  CompactPathSet set;
  const auto path = [](size_t i) { return u"/music/" + Utf8ToWide(std::to_string(i)) + u".flac"; };
  constexpr size_t kPaths = 100000;
  for (size_t i = 0; i < kPaths; ++i) ASSERT_TRUE(set.Insert(path(i)));
  EXPECT_EQ(set.size(), kPaths);
  for (size_t i = 0; i < kPaths; ++i) {
    ASSERT_TRUE(set.Contains(path(i))) << i;
    ASSERT_FALSE(set.Insert(path(i))) << i;
    ASSERT_FALSE(set.Contains(path(i + kPaths))) << i;
  }
  set.Clear();
  EXPECT_TRUE(set.empty());
  EXPECT_FALSE(set.Contains(path(0)));
  EXPECT_TRUE(set.Insert(path(0)));
  EXPECT_EQ(set.Paths(), std::vector<std::u16string>{path(0)});
}

}  // namespace
