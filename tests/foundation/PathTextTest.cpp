#include "foundation/PathText.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/text/Utf.h"

namespace {

// The normal form agrees with the standard library's on POSIX paths.
TEST(PathText, LexicallyNormalMatchesTheStandardLibrary) {
  // clang-format off
  const char* kCases[] = {
      "", ".", "./", "..", "../", "/", "//a", "/..", "/../../x", "/a/./b/../c", "a/b/..", "a/..",
      "a/.", "a/./", "a//b///c", "../a/..", "a/../..", "../../a/b", "/a/b/", "/a/b/../..",
      "/d/lists/../b.mp3", "/a/b/../../../../etc/x", "x/..//", "/./a", "a/b/c/../../d",
      "/音乐/./歌.flac"};
  // clang-format on
  for (const char* c : kCases) {
    const std::string expected = std::filesystem::path(c).lexically_normal().string();
    EXPECT_EQ(WideToUtf8(LexicallyNormalPath(Utf8ToWide(c))), expected) << '"' << c << '"';
  }
}

}  // namespace
