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

// A local path splits at its last '/' only: a backslash is part of a name on this system, and the
// Windows-form helper still turns it into a separator for stored paths.
TEST(PathText, LocalPathsSplitAtSlashesOnly) {
  struct Case {
    std::u16string path, folder, name;
  };
  const Case kCases[] = {
      {u"/music/AC\\DC.flac", u"/music", u"AC\\DC.flac"},
      {u"/music/AC/DC.flac", u"/music/AC", u"DC.flac"},
      {u"/a.flac", u"/", u"a.flac"},
      {u"a\\b.flac", u"", u"a\\b.flac"},
      {u"/music/", u"/music", u""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LocalFolderOf(c.path), c.folder) << WideToUtf8(c.path);
    EXPECT_EQ(LocalNameOf(c.path), c.name) << WideToUtf8(c.path);
  }
  EXPECT_EQ(ToForwardSlashes(u"C:\\Music\\a.flac"), u"C:/Music/a.flac");
}

}  // namespace
