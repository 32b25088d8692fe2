#include "foundation/Fnv1a.h"

#include <gtest/gtest.h>

namespace {

TEST(Fnv1a64, MatchesThePublishedValues) {
  struct Case {
    std::string_view in;
    uint64_t hash;
  };
  static const Case kCases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"foobar", 0x85944171f73967e8ULL},
  };
  for (const auto& c : kCases) EXPECT_EQ(Fnv1a64(c.in), c.hash) << c.in;
}

TEST(Fnv1a64, HashesUtf16AsItsLittleEndianBytes) {
  EXPECT_EQ(Fnv1a64(std::u16string_view(u"a\u4e2d")), Fnv1a64(std::string_view("a\0\x2d\x4e", 4)));
  // Units on both sides of 0x100 (the short path takes units with a zero high byte).
  EXPECT_EQ(Fnv1a64(std::u16string_view(u"\u00ff\u0100\u01ff")),
            Fnv1a64(std::string_view("\xff\0\0\x01\xff\x01", 6)));
  EXPECT_EQ(Fnv1a64(std::u16string_view()), kFnv1a64OffsetBasis);
}

}  // namespace
