#include "foundation/PathText.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/text/Utf.h"

namespace {

// The normal form agrees with the standard library's on POSIX paths, for a path given as a view
// and for one given away (returned as it is when already normal).
TEST(PathText, LexicallyNormalMatchesTheStandardLibrary) {
  // clang-format off
  const char* kCases[] = {
      "", ".", "./", "..", "../", "/", "//a", "/..", "/../../x", "/a/./b/../c", "a/b/..", "a/..",
      "a/.", "a/./", "a//b///c", "../a/..", "a/../..", "../../a/b", "/a/b/", "/a/b/../..",
      "/d/lists/../b.mp3", "/a/b/../../../../etc/x", "x/..//", "/./a", "a/b/c/../../d",
      "/音乐/./歌.flac", "a", "a/", "/a/b.mp3", ".a/..b/...", "/a/.b/"};
  // clang-format on
  for (const char* c : kCases) {
    const std::string expected = std::filesystem::path(c).lexically_normal().string();
    const std::u16string path = Utf8ToWide(c);
    EXPECT_EQ(WideToUtf8(LexicallyNormalPath(std::u16string_view(path))), expected) << '"' << c;
    EXPECT_EQ(WideToUtf8(LexicallyNormalPath(std::u16string(path))), expected) << '"' << c;
  }
}

// One rule says whether two paths name one file: on Linux it compares exactly, so names that
// differ in letter case, or in a '\' against a '/', are two files; the key agrees with the rule.
TEST(PathText, SamePathComparesExactly) {
  struct Case {
    std::u16string a, b;
    bool same;
  };
  const Case kCases[] = {
      {u"/m/A.flac", u"/m/A.flac", true},
      {u"/m/A.flac", u"/m/a.flac", false},
      {u"/m/AC\\DC.flac", u"/m/AC/DC.flac", false},
      {u"/m/a\\..\\b.flac", u"/m/b.flac", false},
      {u"/m/\\\\server\\share.flac", u"/m///server/share.flac", false},
      {u"/m/\u00C9t\u00E9.flac", u"/m/\u00E9t\u00E9.flac", false},
      {u"", u"", true},
  };
  static_assert(kCaseSensitivePaths);
  for (const Case& c : kCases) {
    EXPECT_EQ(SamePath(c.a, c.b), c.same) << WideToUtf8(c.a) << " | " << WideToUtf8(c.b);
    EXPECT_EQ(PathKey(c.a) == PathKey(c.b), c.same) << WideToUtf8(c.a);
    std::u16string units;
    for (const char16_t unit : c.a) units += PathKeyUnit(unit);
    EXPECT_EQ(units, PathKey(c.a));
  }
}

}  // namespace
